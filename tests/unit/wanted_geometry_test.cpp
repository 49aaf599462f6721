/*
 * Plays scripted window histories against WantedGeometry, which holds the position and size the
 * program asked for and judges each configure as Ignore, Reapply or Report. Every case gets a
 * fresh object and feeds it its steps in order, so an expected answer depends on the steps before
 * it. Small builder functions make the steps, and text turns a returned wish into the string a Map
 * step compares. Time is a number passed in with the step, so the settle's end is tested exactly
 * and without waiting.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/wanted_geometry.h"

namespace fennimar {
namespace {

using V = ConfigureVerdict;
// Times near the settle's end are written relative to this, so the table follows a change of its
// length as long as the small times such as 1 and 2 stay inside it.
constexpr std::int64_t kSettle = WantedGeometry::kSettleUs;

// One thing the host tells the owner, and what it must answer. A map expects the wish to
// apply as "x,y wxh" ("-" for a part not asked, "" for nothing to apply).
struct Step {
    // The kind decides which fields count: Position uses p, Size_ uses s, Both uses the two, Map
    // uses at and applies, Unmap uses at, and Configure uses p, s, at and verdict.
    enum Kind { Position, Size_, Both, Map, Unmap, Configure } kind;
    Point p{};
    PhysicalSize s{};
    std::int64_t at = 0;
    std::string applies{};
    V verdict = V::Report;
};
// These builders fill Step by position, so reordering its fields would break them.
Step pos(int x, int y) { return {Step::Position, {x, y}}; }
Step size(int w, int h) { return {Step::Size_, {}, PhysicalSize{w, h}}; }
Step both(int x, int y, int w, int h) { return {Step::Both, {x, y}, PhysicalSize{w, h}}; }
Step map(std::int64_t at, std::string applies) {
    return {Step::Map, {}, {}, at, std::move(applies)};
}
// The time stays 0 even when the steps around it are later.
Step unmap() { return {Step::Unmap}; }
Step seen(int x, int y, int w, int h, std::int64_t at, V verdict) {
    return {Step::Configure, {x, y}, PhysicalSize{w, h}, at, {}, verdict};
}

// No wish gives an empty string, while a wish with only a position gives "7,8 -", so the two
// cannot be confused.
std::string text(const std::optional<GeometryWish>& wish) {
    if (!wish) return "";
    const std::string p = wish->position ? std::to_string(wish->position->x) + "," +
                                               std::to_string(wish->position->y)
                                         : "-";
    const std::string s = wish->size ? std::to_string(wish->size->width) + "x" +
                                           std::to_string(wish->size->height)
                                     : "-";
    return p + " " + s;
}

struct Case {
    const char* name;
    bool resizable;
    std::vector<Step> steps;
};

// The settle starts at the map, and its end is exclusive: mapped at 0, a configure off the wish is
// Reapply at kSettle - 1 and Report at kSettle. Mapped at kSettle * 5, it ends at kSettle * 6. An
// ask made while mapped starts no settle, so there a configure off the wish is reported at time 2.
const std::vector<Case> kCases = {
    {"unmapped: the manager's configures are ignored, the wish applies whole on map",
     false,
     {size(300, 200), pos(10, 20), seen(0, 0, 300, 200, 0, V::Ignore), map(5, "10,20 300x200"),
      seen(10, 20, 300, 200, 6, V::Report)}},
    {"unmapped: the last ask wins, part by part",
     false,
     {both(1, 2, 100, 50), pos(5, 6), size(120, 60), map(0, "5,6 120x60")}},
    {"unmapped: one part asked applies that part only",
     true,
     {pos(7, 8), map(0, "7,8 -")}},
    {"nothing asked: nothing to apply, every configure is reported",
     false,
     {seen(3, 3, 10, 10, 0, V::Report), map(0, ""), seen(4, 4, 10, 10, 1, V::Report), unmap(),
      seen(5, 5, 10, 10, 2, V::Report), map(3, ""), seen(6, 6, 10, 10, 4, V::Report)}},
    {"settling: a configure off the wish is the manager's correction until the settle ends",
     false,
     {both(100, 100, 400, 300), map(0, "100,100 400x300"),
      seen(90, 100, 400, 300, 1, V::Reapply), seen(100, 100, 420, 300, kSettle - 1, V::Reapply),
      seen(100, 100, 400, 300, kSettle - 1, V::Report), seen(50, 60, 400, 300, kSettle, V::Report)}},
    {"settling: only the parts asked must match",
     false,
     {pos(100, 100), map(0, "100,100 -"), seen(100, 100, 999, 999, 1, V::Report),
      seen(101, 100, 999, 999, 2, V::Reapply)}},
    {"resizable: no settle, a configure off the wish is the user's",
     true,
     {both(100, 100, 400, 300), map(0, "100,100 400x300"), seen(0, 0, 400, 300, 1, V::Report)}},
    {"mapped: an ask is applied at once; hidden and shown again, the last wish applies again",
     false,
     {map(0, ""), pos(10, 10), seen(10, 10, 1, 1, 1, V::Report), seen(30, 10, 1, 1, 2, V::Report),
      unmap(), seen(0, 0, 1, 1, 3, V::Ignore), map(kSettle * 5, "10,10 -"),
      seen(30, 10, 1, 1, kSettle * 5 + 1, V::Reapply), seen(10, 10, 1, 1, kSettle * 5 + 2, V::Report)}},
    {"unmapped again: a new ask waits for the next map and settles from there",
     false,
     {map(0, ""), unmap(), size(50, 40), seen(0, 0, 10, 10, 1, V::Ignore),
      map(kSettle * 5, "- 50x40"), seen(0, 0, 10, 10, kSettle * 5 + 1, V::Reapply),
      seen(0, 0, 10, 10, kSettle * 6, V::Report)}},
    {"unmapped before the map: an unmap does not end the placing",
     false,
     {pos(1, 1), unmap(), seen(0, 0, 1, 1, 0, V::Ignore), map(0, "1,1 -")}},
};

TEST(WantedGeometry, Table) {
    for (const Case& c : kCases) {
        WantedGeometry g(c.resizable);
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            const Step& s = c.steps[i];
            // All cases share one loop, so a failure needs the case name and step index to be
            // found.
            SCOPED_TRACE(std::string(c.name) + ", step " + std::to_string(i));
            switch (s.kind) {
                case Step::Position: g.want_position(s.p); break;
                case Step::Size_: g.want_size(s.s); break;
                // want takes the size first, the reverse of the order in both.
                case Step::Both: g.want(s.s, s.p); break;
                case Step::Map:
                    // This call both changes the state and returns the wish, so it must run only
                    // once per step.
                    EXPECT_EQ(text(g.mapped(true, s.at)), s.applies);
                    EXPECT_TRUE(g.is_mapped());
                    break;
                case Step::Unmap:
                    // Unmapping must never return something to apply.
                    EXPECT_EQ(text(g.mapped(false, s.at)), "");
                    EXPECT_FALSE(g.is_mapped());
                    break;
                case Step::Configure: EXPECT_EQ(g.configured(s.p, s.s, s.at), s.verdict); break;
            }
        }
    }
}

}  // namespace
}  // namespace fennimar

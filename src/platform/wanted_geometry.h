#pragma once
// The size and place the program last asked for one window (physical pixels), and what a host
// does with the window system's answers. A window manager places and sizes a newly mapped
// window itself (openbox pushes it inside the work area, and may map it at a size asked before
// the last one): what was asked while the window was unmapped, or before it was unmapped (hidden,
// then shown again), is applied again, whole and as last asked, once it is mapped. Until then
// configure events are the manager's, not moves; for
// a short while after it (a window the user cannot resize) one that disagrees with the wish is
// the manager's correction and is answered by asking again. Anything else is the window as it
// is, to report. No toolkit here: the host passes the clock and what it saw.

#include <cstdint>
#include <optional>

#include "runtime/shell.h"

namespace fennimar {

// The parts of a window's geometry that were asked for.
struct GeometryWish {
    std::optional<Point> position;
    std::optional<PhysicalSize> size;
};

enum class ConfigureVerdict {
    Ignore,   // not placed yet: the manager's own, neither answered nor reported
    Reapply,  // the manager's correction while settling: ask for the wish again
    Report,   // the window as it is (the wish met, or the user's move): report it
};

class WantedGeometry {
  public:
    // How long after a map the manager's own geometry is answered by the program's.
    static constexpr std::int64_t kSettleUs = 1'000'000;

    // Only the geometry of a window the user cannot resize is the program's alone.
    explicit WantedGeometry(bool user_resizable) : user_resizable_(user_resizable) {}

    void want_position(Point p);
    void want_size(PhysicalSize s);
    void want(PhysicalSize s, Point p);

    // The window system mapped (on) or unmapped the window at now_us (a monotonic clock).
    // Returns the wish to apply, when there is one and the window was unmapped since it was
    // last applied.
    std::optional<GeometryWish> mapped(bool on, std::int64_t now_us);
    // What a configure event showing the window at (p, s) means at now_us.
    ConfigureVerdict configured(Point p, PhysicalSize s, std::int64_t now_us) const;

    const GeometryWish& wish() const { return wish_; }
    bool is_mapped() const { return mapped_; }

  private:
    void asked();
    bool met_by(Point p, PhysicalSize s) const;

    bool user_resizable_;
    GeometryWish wish_;
    bool mapped_ = false;
    bool placing_ = false;  // a wish waits for the next map
    std::int64_t settle_until_ = 0;
};

}  // namespace fennimar

/*
 * Decides status moves by looking up a fixed table and builds the refusal text from the two
 * labels. The enum values serve directly as table indexes, so a change to GoalStatus needs
 * matching changes to the table and the label switch.
 */
#include "goals/goal_status_rules.h"

#include <cstddef>

namespace fennimar {
namespace {

// Rows: stored status; columns: requested status; in declaration order of GoalStatus.
constexpr bool kAllowed[4][4] = {
    /* active    */ {false, true, true, true},
    /* paused    */ {true, false, true, true},
    /* completed */ {true, false, false, true},
    /* archived  */ {true, false, false, false},
};

std::size_t index_of(GoalStatus s) {
    return static_cast<std::size_t>(s);
}

}  // namespace

const char* goal_status_label(GoalStatus status) {
    switch (status) {
        case GoalStatus::Active:
            return "进行中";
        case GoalStatus::Paused:
            return "挂起";
        case GoalStatus::Completed:
            return "已完成";
        case GoalStatus::Archived:
            return "已归档";
    }
    return "";
}

bool goal_status_transition_allowed(GoalStatus from, GoalStatus to) {
    // Completed to paused reads row 2, column 1, which is false. Archived, row 3, leads back to
    // active only.
    return kAllowed[index_of(from)][index_of(to)];
}

std::string goal_status_refusal(GoalStatus from, GoalStatus to) {
    return std::string("不允许从「") + goal_status_label(from) + "」迁移到「" +
           goal_status_label(to) + "」";
}

}  // namespace fennimar

/*
 * Builds the tooltip text, adding the number only when it is positive.
 */
#include "tray/tooltip.h"

namespace fennimar {

std::string tray_tooltip_text(std::int64_t unread) {
    if (unread <= 0) return "Fennimar";
    return "Fennimar · " + std::to_string(unread) + " 条提醒待关注";
}

}  // namespace fennimar

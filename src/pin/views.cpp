/*
 * Turns the pin answers into JSON, and PinMode into text and back through one table of mode texts.
 */
#include "pin/views.h"

#include <cmath>

#include "common/enum_text.h"

namespace fennimar {
namespace {

// In enumerator order. These texts are also stored in Db: after a rename here, a mode saved under
// the old text loads as expanded.
constexpr EnumTexts<4> kPinMode{"expanded", "collapsed", "docked_left", "docked_right"};

}  // namespace

FM_ENUM_TEXT(PinMode, kPinMode, pin_mode_parse)

Json to_json(const PinState& v) {
    Json o = Json::object();
    o["mode"] = to_text(v.mode);
    o["peeking"] = v.peeking;
    o["dock_monitor"] = json_or_null(v.dock_monitor);
    o["dock_y_ratio"] = std::isfinite(v.dock_y_ratio) ? Json(v.dock_y_ratio) : Json(nullptr);
    o["drag_session_id"] = v.drag_session_id;
    return o;
}

Json to_json(const PinGoal& v) {
    Json o = Json::object();
    o["id"] = v.id;
    o["title"] = v.title;
    o["status"] = v.status;
    o["open_todos"] = v.open_todos;
    return o;
}

}  // namespace fennimar

/*
 * Keeps one text table per enum, listed in enumerator order, for both writing and parsing its
 * values.
 */
#include "ipc/arg_enums.h"

#include "common/enum_text.h"

namespace fennimar {
namespace {

constexpr EnumTexts<2> kDockSide{"left", "right"};
constexpr EnumTexts<2> kDragSource{"card", "dock"};

}  // namespace

FM_ENUM_TEXT(DockSide, kDockSide, dock_side_parse)
FM_ENUM_TEXT(DragSource, kDragSource, drag_source_parse)

}  // namespace fennimar

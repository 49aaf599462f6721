#pragma once
// What a small window's page paints opaque: its card, and any menu or calendar that hangs beyond
// it, as rounded rectangles in logical px from the window's top left. A window that cannot be
// transparent shows only this outline, so the desktop shows around its card.

#include <string_view>
#include <vector>

#include "runtime/shell.h"

namespace fennimar {

// The message handler the page reports through.
inline constexpr char kOutlineHandler[] = "fmoutline";

// A user script for the page's top frame, run at document start: it reports the outline as
// text whenever it changes (nothing while the card is still empty, i.e. not drawn yet).
extern const char kOutlineScript[];

// The page's text: "x y width height radius" per rectangle, separated by ";". A malformed
// rectangle is left out.
std::vector<RoundedRect> card_outline_parse(std::string_view text);

}  // namespace fennimar

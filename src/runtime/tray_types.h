#pragma once
// The notification-area icon as the shell reports it: its clicks and its picture.

#include <cstdint>
#include <vector>

namespace fennimar {

enum class TrayEventKind { Click, DoubleClick, Enter, Move, Leave };
enum class TrayButton { Left, Right, Middle };
enum class TrayButtonState { Up, Down };

struct TrayEvent {
    TrayEventKind kind = TrayEventKind::Click;
    TrayButton button = TrayButton::Left;
    TrayButtonState state = TrayButtonState::Up;
    double x = 0;  // cursor position, physical pixels
    double y = 0;
};

struct TrayIconImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;  // width * height * 4 bytes, row by row, not premultiplied
};

}  // namespace fennimar

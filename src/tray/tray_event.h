#pragma once
// What a notification-area icon event asks of the program.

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

enum class TrayAction { None, ShowMain, ToggleMenu };

// Only releases count, so the presses of a double click and the double click itself do nothing.
TrayAction tray_event_action(const TrayEvent& event);

}  // namespace fennimar

#pragma once
// What closing a window does. Decided fresh at every close from the window's label and, for the
// main window, the close-to-tray setting read at that moment.

#include <optional>
#include <string_view>

namespace fennimar {

enum class CloseAction {
    Quit,     // let the close through and end the program with status 0
    Hide,     // refuse the close, hide the window
    HidePin,  // refuse the close, hide the pin window, end any drag and remember it hidden
};

// close_to_tray: the setting for the main window, or nullopt when it could not be read (which
// keeps the program running: losing the tray icon is better than quitting by surprise).
CloseAction close_request_action(std::string_view label, std::optional<bool> close_to_tray);

}  // namespace fennimar

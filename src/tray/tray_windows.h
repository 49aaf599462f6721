#pragma once
// The native side of the notification-area icon, the tray menu window and the quick-capture
// window: when they show and hide, where the menu opens, what each page is sent.

#include <cstdint>
#include <string_view>

#include "runtime/managed_state.h"
#include "common/result.h"
#include "runtime/shell.h"
#include "tray/tray_event.h"

namespace fennimar {

inline constexpr std::string_view kTrayIconId = "main-tray";

// Registers TrayAnchor and builds the icon, which reports its clicks to tray_event_handle.
Result<void> tray_build(Shell& shell, ManagedState& state);
void tray_event_handle(Shell& shell, const ManagedState& state, const TrayEvent& event);
// Any thread.
void tray_tooltip_update(Shell& shell, std::int64_t unread);

// Asks the main page to come forward: it renders the goal list, then reveals its window.
void main_shown_emit(Shell& shell);

// Right click: hides a visible menu; otherwise remembers the click and sends the page its data.
void tray_menu_toggle(Shell& shell, const ManagedState& state, double x, double y);
// The page's size report (logical px): sizes, places, shows and focuses the menu beside the
// remembered click; nothing without one. The first failing window operation's text.
Result<void> tray_menu_place(Shell& shell, const ManagedState& state, double width, double height);
void tray_menu_hide(Shell& shell);
void tray_open_main(Shell& shell);
void tray_open_settings(Shell& shell);

void quick_capture_open(Shell& shell, std::int64_t goal_id);
Result<void> quick_capture_hide(Shell& shell);

// True when the pin window is visible; a failed question counts as hidden.
bool pin_is_visible(Shell& shell);

}  // namespace fennimar

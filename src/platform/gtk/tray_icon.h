#pragma once
// The notification-area icon of the desktop program: a StatusNotifierItem while a panel's
// watcher takes it, GTK's status icon (XEmbed) while none does. A desktop without either simply
// shows no icon; the program runs on and a second launch still brings the main window.

#include <functional>
#include <memory>
#include <string>

#include "platform/status_notifier.h"
#include "runtime/tray_types.h"

namespace fennimar {

class TrayIcon {
  public:
    // Must be built on the main thread after gtk_init; callbacks come on the main thread.
    TrayIcon(std::string id, std::string title, TrayIconImage image, std::string tooltip,
             std::function<void(const TrayEvent&)> on_event);
    ~TrayIcon();
    TrayIcon(const TrayIcon&) = delete;
    TrayIcon& operator=(const TrayIcon&) = delete;

    void set_tooltip(const std::string& text);  // main thread

    struct Fallback;

  private:
    void use_fallback(bool on);
    std::function<void(const TrayEvent&)> on_event_;
    std::string tooltip_;
    TrayIconImage image_;
    std::unique_ptr<StatusNotifierItem> item_;
    std::unique_ptr<Fallback> fallback_;
};

}  // namespace fennimar

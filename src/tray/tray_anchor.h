#pragma once
// Where the last right click on the notification-area icon asked for the tray menu, kept until
// the menu page has reported its size and the menu is placed there (once).

#include <mutex>
#include <optional>
#include <utility>

namespace fennimar {

class TrayAnchor {
  public:
    void store(double x, double y) {
        std::lock_guard lock(mutex_);
        point_ = std::pair{x, y};
    }
    // Reads and clears: one right click places the menu at most once.
    std::optional<std::pair<double, double>> take() {
        std::lock_guard lock(mutex_);
        return std::exchange(point_, std::nullopt);
    }

  private:
    std::mutex mutex_;
    std::optional<std::pair<double, double>> point_;
};

}  // namespace fennimar

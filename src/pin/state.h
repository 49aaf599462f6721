#pragma once
// The pin window's shared records and its persisted state: the drag-session slot, the session
// counter, the docked strip, the expected own move and the card height, each behind its own
// lock (never two at once, never with Db), and the small operations every other pin module uses.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>

#include "db/db.h"
#include "ipc/arg_enums.h"
#include "pin/geometry.h"
#include "pin/views.h"
#include "common/tasks.h"
#include "pin/window_system.h"
#include "runtime/main_thread.h"

namespace fennimar {

struct DockPreview {
    std::uint64_t session_id = 0;
    bool active = false;
    std::optional<DockSide> side;
    double progress = 0.0;
};
Json to_json(const DockPreview& v);

// One drag of the pin window.
struct DragSession {
    std::optional<std::string> monitor_key;
    std::uint64_t id = 0;
    Point start;
    Point current;
    Point grab;
    Size card;
    double ratio = 0.5;
    CardInsets insets;
    std::optional<Point> press;
    bool dock_origin = false;
    bool from_dock = false;
    bool still_click = false;
    std::optional<DockSide> side;
    PinMode start_mode = PinMode::Expanded;
};

// What the click-through watcher needs of the docked strip (height in logical px).
struct DockStrip {
    double height = 0;
    std::optional<DockSide> side;
};

bool pin_mode_docked(PinMode m);
std::optional<DockSide> pin_mode_side(PinMode m);
PinMode pin_mode_docked_on(DockSide s);

class DragFollower;

// Everything the pin logic reaches: the window, the pointer, the clock, Db and the shared
// records. One per process, shared with the pin threads.
struct PinApp : std::enable_shared_from_this<PinApp> {
    PinWindowSystem* window = nullptr;
    PinPointer* pointer = nullptr;
    Db* db = nullptr;  // null: nothing is read or stored
    // The one way onto the main thread, from the watcher and the followers.
    MainThread* main = nullptr;
    // Where the watcher runs (and the followers, through start_follower); stopped at shut-down.
    Tasks* tasks = nullptr;
    PinClock now = [] { return std::chrono::steady_clock::now(); };
    // Starts a drag-follow task; false when it could not be started.
    std::function<bool(std::shared_ptr<DragFollower>)> start_follower;

    // --- shared records ---
    std::atomic<std::uint64_t> session_counter{0};
    std::atomic<bool> watcher_started{false};

    void drag_session_set(std::optional<DragSession> s);
    std::optional<DragSession> drag_session_take();
    std::optional<DragSession> drag_session_get();
    // Whether any session is current, without copying it (the watcher asks every round).
    bool drag_session_active();
    bool drag_session_is_current(std::uint64_t id);
    std::optional<DragSession> drag_session_take_if(std::uint64_t id);

    void dock_strip_set(double height, std::optional<DockSide> side);
    DockStrip dock_strip_get();
    // Waits until the strip has a side, or until a stop is requested.
    void dock_strip_wait(std::stop_token stop);

    // A programmatic move to (x, y) is expected for 800 ms.
    void move_expect(Point p);
    // True (and consumed) for the first Moved event within 1 px of the expected move.
    bool move_is_echo(Point p);

    void card_height_set(double h);
    std::optional<double> card_height();

  private:
    std::mutex session_mutex_;
    std::optional<DragSession> session_;
    std::mutex strip_mutex_;
    std::condition_variable_any strip_changed_;
    DockStrip strip_;
    std::mutex expect_mutex_;
    std::optional<std::pair<Point, std::chrono::steady_clock::time_point>> expected_;
    std::mutex height_mutex_;
    std::optional<double> card_height_;
};

// Persisted state (defaults when Db is missing or a read fails).
PinState pin_state_load(PinApp& app);
// Stores mode, dock monitor and ratio; a card mode also leaves docked behaviour.
void pin_state_save(PinApp& app, const PinState& state);
// "pin-window-state-changed", then "pin-state-changed", with the stored state.
void pin_state_broadcast(PinApp& app);
void dock_preview_emit(PinApp& app, const DockPreview& p);
bool pin_visible_config_get(PinApp& app);
void pin_visible_config_set(PinApp& app, bool visible);
void pin_position_save(PinApp& app, Point p);
// Saved card corner, when both keys parse exactly.
std::optional<Point> pin_position_load(PinApp& app);
bool pin_is_visible(PinApp& app);
void pin_card_show(PinApp& app);
// Leaves docked behaviour: no strip, the whole window takes clicks again.
void pin_card_mode_apply(PinApp& app);
// Hides the window, ends any drag and remembers it hidden.
void pin_hide(PinApp& app);

// The ratio as stored: shortest decimal that reads back the same, no exponent.
std::string ratio_text(double r);

}  // namespace fennimar

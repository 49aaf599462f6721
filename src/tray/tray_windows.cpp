/*
 * Drives the windows behind the notification-area icon through the shell. Opening the menu takes
 * two steps: a right click stores its position in the shared TrayAnchor and sends the page its
 * data, and the page's later size report makes tray_menu_place take that position, then size, move
 * and show the window. The main window is never shown from here, only asked by event to act.
 * Windows the configuration does not declare are skipped without an error.
 */
#include "tray/tray_windows.h"

#include <cstdio>
#include <memory>

#include "common/json.h"
#include "runtime/app_config.h"
#include "db/db.h"
#include "db/goal_repo.h"
#include "tray/icon_image.h"
#include "tray/placement.h"
#include "tray/tooltip.h"
#include "tray/tray_anchor.h"

namespace fennimar {
namespace {

constexpr std::string_view kMain = "main";
constexpr std::string_view kTrayMenu = "tray-menu";
constexpr std::string_view kQuickCapture = "quick-capture";
constexpr std::size_t kMenuGoals = 7;

// Asks the configuration, not the shell, so true does not mean that the window is open or visible.
bool window_exists(std::string_view label) {
    for (const auto& w : app_config().windows) {
        if (w.label == label) return true;
    }
    return false;
}

// The active top-level goals, latest activity first; empty when the database cannot answer.
Json menu_goals(const ManagedState& state) {
    auto goals = Json::array();
    Db* db = state.get<Db>();
    if (!db) return goals;
    // The guard lives until the return, so the connection stays locked while the query runs and
    // the rows are copied.
    auto guard = db->lock();
    if (!guard) return goals;
    auto rows = goal_repo_list_active_top(guard->conn(), kMenuGoals);
    if (!rows) {
        std::fprintf(stderr, "托盘目标查询失败: %s\n", db_error_display(rows.error()).c_str());
        return goals;
    }
    for (const auto& g : *rows) goals.push_back({{"id", g.id}, {"title", g.title}});
    return goals;
}

// The monitor holding the point, as its left, top and width.
std::optional<MonitorEdges> monitor_at(Shell& shell, double x, double y) {
    for (const auto& m : shell.monitors()) {
        const Rect& b = m.bounds;
        // The bounds are half-open, so a click on a shared border belongs to one monitor only:
        // with two 1920 wide side by side, x = 1920 lies on the second.
        if (x >= b.x && x < double(b.x) + b.width && y >= b.y && y < double(b.y) + b.height) {
            return MonitorEdges{double(b.x), double(b.y), double(b.width)};
        }
    }
    return std::nullopt;
}

}  // namespace

bool pin_is_visible(Shell& shell) {
    return shell.is_visible("pin").value_or(false);
}

void main_shown_emit(Shell& shell) {
    shell.emit_to(kMain, "main-shown", nullptr);
}

Result<void> tray_build(Shell& shell, ManagedState& state) {
    // Registered before the icon exists, so that the first click already finds an anchor. The
    // icon's callback keeps references to shell and state, and both must outlive the icon.
    state.manage<TrayAnchor>(std::make_shared<TrayAnchor>());
    return shell.tray_create(
        kTrayIconId, app_icon_image(), tray_tooltip_text(0),
        [&shell, &state](const TrayEvent& e) { tray_event_handle(shell, state, e); });
}

void tray_event_handle(Shell& shell, const ManagedState& state, const TrayEvent& event) {
    switch (tray_event_action(event)) {
        case TrayAction::ShowMain:
            main_shown_emit(shell);
            break;
        case TrayAction::ToggleMenu:
            tray_menu_toggle(shell, state, event.x, event.y);
            break;
        case TrayAction::None:
            break;
    }
}

void tray_tooltip_update(Shell& shell, std::int64_t unread) {
    shell.tray_set_tooltip(kTrayIconId, tray_tooltip_text(unread));
}

void tray_menu_toggle(Shell& shell, const ManagedState& state, double x, double y) {
    if (!window_exists(kTrayMenu)) return;
    if (shell.is_visible(kTrayMenu).value_or(false)) {
        // Returns before anything is stored, so the click that closes the menu leaves no position
        // behind to reopen it.
        shell.hide(kTrayMenu);
        return;
    }
    TrayAnchor* anchor = state.get<TrayAnchor>();
    // Must come before the event is sent: the page answers it with its size, and tray_menu_place
    // does nothing if no click is stored by then.
    if (anchor) anchor->store(x, y);
    Json payload = {{"goals", menu_goals(state)}, {"pin_visible", pin_is_visible(shell)}};
    // Shown only once the page has drawn this and reported its size (tray_menu_place).
    shell.emit_to(kTrayMenu, "tray-open", payload);
}

Result<void> tray_menu_place(Shell& shell, const ManagedState& state, double width, double height) {
    if (!window_exists(kTrayMenu)) return {};
    TrayAnchor* anchor = state.get<TrayAnchor>();
    // Taken before any window operation, so a failure below uses the click up too and the next
    // attempt needs a new right click.
    auto click = anchor ? anchor->take() : std::nullopt;
    if (!click) return {};  // a report no right click asked for changes nothing
    auto [x, y] = *click;
    double scale = shell.scale_factor(kTrayMenu).value_or(1.0);
    // For a click at (1000, 800), a page of 200 x 300 and scale 1.5, left is 1000 - 300 + 27 = 727
    // and top is 800 - 6 - 450 + 36 = 380. Without a monitor under the click the result is not
    // kept within any edges.
    PhysicalPoint at = tray_menu_position(x, y, width, height, scale, monitor_at(shell, x, y));
    // The size is passed in logical pixels, the position below in physical ones. Both are set
    // before the window is shown, so that it does not appear at its old place or size.
    if (!shell.set_size(kTrayMenu, LogicalSize{round_to_i32(width), round_to_i32(height)})) {
        return fail(std::string("托盘菜单窗口调整大小失败"));
    }
    if (!shell.set_position(kTrayMenu, {at.x, at.y})) {
        return fail(std::string("托盘菜单窗口移动失败"));
    }
    if (!shell.show(kTrayMenu)) return fail(std::string("托盘菜单窗口显示失败"));
    if (!shell.focus(kTrayMenu)) return fail(std::string("托盘菜单窗口聚焦失败"));
    return {};
}

void tray_menu_hide(Shell& shell) {
    if (window_exists(kTrayMenu)) shell.hide(kTrayMenu);
}

void tray_open_main(Shell& shell) {
    tray_menu_hide(shell);
    main_shown_emit(shell);
}

void tray_open_settings(Shell& shell) {
    tray_menu_hide(shell);
    shell.emit_to(kMain, "nav-settings", nullptr);
}

void quick_capture_open(Shell& shell, std::int64_t goal_id) {
    // Hides the menu even when no quick-capture window is configured.
    tray_menu_hide(shell);
    if (!window_exists(kQuickCapture)) return;
    // The page resets itself for the goal before it is seen.
    shell.emit_to(kQuickCapture, "qc-open", goal_id);
    shell.show(kQuickCapture);
    shell.focus(kQuickCapture);
}

Result<void> quick_capture_hide(Shell& shell) {
    // A window that is not configured counts as hidden, so this is a success.
    if (!window_exists(kQuickCapture)) return {};
    if (!shell.hide(kQuickCapture)) return fail(std::string("快速记录窗口隐藏失败"));
    return {};
}

}  // namespace fennimar

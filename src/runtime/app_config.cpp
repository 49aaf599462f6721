#include "runtime/app_config.h"

#include <array>

namespace fennimar {
namespace {

// In creation order. The three small windows are transparent cards placed by their own code.
constexpr std::array<WindowSpec, 4> kWindows = {{
    {.label = "main",
     .page = "index.html",
     .title = "Fennimar",
     .width = 960,
     .height = 700,
     .min_width = 720,
     .min_height = 520,
     .centered = false,
     .resizable = true,
     .visible = true,
     .decorations = false,
     .transparent = false,
     .shadow = true,
     .always_on_top = false,
     .skip_taskbar = false,
     .focus = true},
    {.label = "quick-capture",
     .page = "quick-capture.html",
     .title = "快速记录进展",
     .width = 452,
     .height = 240,
     .centered = true,
     .transparent = true,
     .always_on_top = true,
     .skip_taskbar = true},
    {.label = "tray-menu",
     .page = "tray-menu.html",
     .title = "Fennimar 菜单",
     .width = 264,
     .height = 320,
     .transparent = true,
     .always_on_top = true,
     .skip_taskbar = true},
    {.label = "pin",
     .page = "pin.html",
     .title = "Fennimar Pin",
     .width = 308,
     .height = 360,
     .transparent = true,
     .always_on_top = true,
     .skip_taskbar = true},
}};

// What pages may do to their own window: the read-only queries plus the operations the title
// bars, quick capture and the pin card need. Showing, hiding, focusing, moving, always-on-top
// and click-through stay with the native side.
constexpr std::array<std::string_view, 12> kGrantedShellOps = {
    "window.close",           "window.minimize",       "window.maximize",   "window.unmaximize",
    "window.toggle_maximize", "window.start_dragging", "window.set_size",   "window.is_maximized",
    "window.is_visible",      "window.scale_factor",   "window.inner_size", "window.outer_position",
};

constexpr AppConfig kConfig = {
    .product_name = "Fennimar",
    .version = "0.3.3",
    .identifier = "com.fennimar.app",
    .description = "Fennimar — 轻量长期目标周进展追踪",
    .program_name = "fennimar",
    .windows = kWindows,
    .granted_shell_ops = kGrantedShellOps,
};

}  // namespace

const AppConfig& app_config() {
    return kConfig;
}

}  // namespace fennimar

#include "app/shell_facilities.h"

#include <cstdio>
#include <memory>

#include "app/app_setup.h"
#include "app/launch_args.h"
#include "runtime/shell_handle.h"
#include "platform/autostart.h"
#include "platform/notifications.h"
#include "platform/single_instance.h"
#include "tray/tray_windows.h"

namespace fennimar {

Result<Launch> app_facilities_register(Shell& shell, ManagedState& state,
                                       const std::string& data_key) {
    state.manage<ShellHandle>(std::make_shared<ShellHandle>(ShellHandle{&shell}));
    auto claim = instance_claim(instance_dir(), instance_name(data_key), this_launch());
    if (!claim) {
        // Better a second instance than none: the data stays safe under SQLite's own locking.
        std::fprintf(stderr, "单实例检查失败: %s\n", claim.error().c_str());
    } else if (std::holds_alternative<HandedOver>(*claim)) {
        return Launch::HandedOver;
    } else {
        auto listener = std::move(std::get<std::unique_ptr<InstanceListener>>(*claim));
        // The later launch's arguments and folder change nothing here: it only asks for the
        // main window, which the main page reveals once it has drawn the goal list.
        listener->start(
            [&shell](Handover) { shell.post([&shell] { main_shown_emit(shell); }); });
        state.manage<InstanceListener>(std::shared_ptr<InstanceListener>(std::move(listener)));
    }

    auto autostart = XdgAutostart::for_running_executable({std::string(kAutostartArg)});
    if (!autostart) return fail("运行程序失败: " + autostart.error());
    state.manage<StartAtLogin>(std::make_shared<XdgAutostart>(std::move(*autostart)));
    state.manage<Notifier>(std::shared_ptr<Notifier>(desktop_notifier_create("Fennimar")));
    return Launch::Runs;
}

void app_hooks_install(ShellHooks& hooks, ManagedState& state) {
    hooks.setup = [&state](Shell& shell) {
        auto done = app_setup(shell, state);
        // What the set-up step registered is all there will be: page calls may come now.
        state.seal();
        return done;
    };
    hooks.window_event = [&state](Shell& shell, const WindowEvent& event) {
        window_event_handle(shell, state, event);
    };
}

}  // namespace fennimar

/*
 * Recognises a start at login by its command-line flag.
 */
#include "app/launch_args.h"

#include <algorithm>

#include "platform/process_args.h"

namespace fennimar {

bool args_have_autostart_flag(std::span<const std::string> args) {
    // Whole-string match: "--autostart=1" does not count.
    return std::ranges::find(args, kAutostartArg) != args.end();
}

bool launched_via_autostart() {
    return args_have_autostart_flag(process_args());
}

}  // namespace fennimar

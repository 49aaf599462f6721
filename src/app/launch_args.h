#pragma once

#include <span>
#include <string>

namespace fennimar {

// The argument the start-at-login entry passes.
inline constexpr std::string_view kAutostartArg = "--autostart";

// True when any argument, the program path included, is exactly "--autostart".
bool args_have_autostart_flag(std::span<const std::string> args);

// The same test over this process's command line.
bool launched_via_autostart();

}  // namespace fennimar

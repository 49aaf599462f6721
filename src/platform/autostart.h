#pragma once
// Start at login: the per-user entry that starts the program when the user's session begins.

#include <filesystem>
#include <string>
#include <vector>

#include "common/result.h"

namespace fennimar {

class StartAtLogin {
  public:
    virtual ~StartAtLogin() = default;
    virtual Result<bool> is_enabled() = 0;
    virtual Result<void> enable() = 0;
    virtual Result<void> disable() = 0;
};

// An XDG autostart entry, "$XDG_CONFIG_HOME/autostart/fennimar.desktop" (~/.config when the
// variable is unset or not absolute), read and written fresh at every call, so a change made
// in the desktop's own start-up settings shows at once.
class XdgAutostart final : public StartAtLogin {
  public:
    // The entry starts the running executable with these arguments.
    static Result<XdgAutostart> for_running_executable(std::vector<std::string> args);
    XdgAutostart(std::string program, std::vector<std::string> args);

    Result<bool> is_enabled() override;
    Result<void> enable() override;
    Result<void> disable() override;

  private:
    std::string program_;
    std::vector<std::string> args_;
};

std::filesystem::path autostart_entry_path();

// The entry's text: Exec quoted by the desktop-entry rules.
Result<std::string> autostart_entry_text(const std::string& program,
                                         const std::vector<std::string>& args);

// False when the entry's main group hides it or switches it off.
bool autostart_entry_enabled(const std::string& text);

}  // namespace fennimar

#include "app/data_folder.h"

#include "common/private_dirs.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace fennimar {
namespace fs = std::filesystem;
namespace {

std::optional<std::string> env_nonempty(const char* name) {
    const char* v = std::getenv(name);
    if (v == nullptr || *v == '\0') return std::nullopt;
    return std::string(v);
}

std::optional<fs::path> home_dir() {
    if (auto h = env_nonempty("HOME")) return fs::path(*h);
    std::vector<char> buf(16384);
    passwd pw{};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found != nullptr &&
        found->pw_dir != nullptr && *found->pw_dir != '\0') {
        return fs::path(found->pw_dir);
    }
    return std::nullopt;
}

}  // namespace

fs::path local_data_dir() {
    if (auto v = env_nonempty("LOCALAPPDATA")) return fs::path(*v);
    std::vector<fs::path> candidates;
    // Relative XDG paths are invalid by the XDG rules and ignored.
    if (auto x = env_nonempty("XDG_DATA_HOME"); x && fs::path(*x).is_absolute()) {
        candidates.emplace_back(*x);
    }
    if (auto h = home_dir(); h && h->is_absolute()) candidates.push_back(*h / ".local" / "share");
    for (const auto& c : candidates) {
        if (!create_private_dirs(c)) return c;
    }
    std::error_code ec;
    fs::path tmp = fs::temp_directory_path(ec);
    return ec ? fs::path("/tmp") : tmp;
}

fs::path db_path() {
    return local_data_dir() / "Fennimar" / "fennimar.db";
}

}  // namespace fennimar

/*
 * Climbs from the end of the path to the first existing folder, then creates the missing ones
 * top-down, so a parent is there before its child.
 */
#include "common/private_dirs.h"

#include <sys/stat.h>

#include <cerrno>
#include <vector>

namespace fennimar {
namespace fs = std::filesystem;

std::error_code create_private_dirs(const fs::path& dir) {
    if (dir.empty()) return {};
    // Walk down from the first missing folder so only folders we create get mode 0700.
    std::vector<fs::path> missing;
    std::error_code ec;
    for (fs::path p = dir; !p.empty(); p = p.parent_path()) {
        if (fs::exists(p, ec)) break;
        missing.push_back(p);
        if (p == p.parent_path()) break;
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        // EEXIST is no failure: another process may have made the folder meanwhile, and "a/b/"
        // puts both "a/b" and "a/b/" in the list.
        if (::mkdir(it->c_str(), 0700) != 0 && errno != EEXIST) {
            return std::error_code(errno, std::generic_category());
        }
    }
    // mkdir also reports EEXIST for a plain file, so the end state is checked.
    if (!fs::is_directory(dir, ec)) {
        return ec ? ec : std::make_error_code(std::errc::not_a_directory);
    }
    return {};
}

}  // namespace fennimar

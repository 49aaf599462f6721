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

// Every user shares the temporary folder: anyone could have made a folder there first, or a
// link to a place of their choosing, and would then read or swap the database.
Result<fs::path, DbError> temp_data_dir() {
    std::error_code ec;
    fs::path tmp = fs::temp_directory_path(ec);
    if (ec) tmp = "/tmp";
    const uid_t uid = ::geteuid();
    const fs::path dir = tmp / ("fennimar-data-" + std::to_string(uid));
    const std::string& text = dir.native();
    if (::mkdir(text.c_str(), 0700) != 0 && errno != EEXIST) {
        const int e = errno;
        return fail(db_error_io(e, "创建数据目录失败: " + text));
    }
    struct stat st {};
    if (::lstat(text.c_str(), &st) != 0) {
        const int e = errno;
        return fail(db_error_io(e, "数据目录不可用: " + text));
    }
    if (S_ISLNK(st.st_mode)) return fail(db_error_io(ELOOP, "数据目录是符号链接: " + text));
    if (!S_ISDIR(st.st_mode) || st.st_uid != uid) {
        return fail(db_error_io(EPERM, "数据目录不属于当前用户: " + text));
    }
    // Ours, but opened to others since it was made: close it again.
    if ((st.st_mode & 077) != 0 && ::chmod(text.c_str(), 0700) != 0) {
        const int e = errno;
        return fail(db_error_io(e, "数据目录不可用: " + text));
    }
    return dir;
}

}  // namespace

Result<fs::path, DbError> local_data_dir() {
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
    return temp_data_dir();
}

Result<fs::path, DbError> db_path() {
    return FM_TRY(local_data_dir()) / "Fennimar" / "fennimar.db";
}

}  // namespace fennimar

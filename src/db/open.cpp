#include "db/open.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <string>

#include "common/utf8.h"
#include "db/migrations.h"
#include "common/private_dirs.h"

namespace fennimar {
namespace {

// SQLite makes a new database file 0644 and gives its -wal, -shm and journal files the mode of
// the main file: made 0600 first, all of them stay with their owner. An existing file keeps its
// mode, and whatever fails here SQLite reports when it opens the file.
void create_owner_only(const std::string& text) {
    if (text.starts_with("file:")) return;  // a URI names its file inside
    const int fd = ::open(text.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) ::close(fd);
}

}  // namespace

Result<Connection, DbError> db_open(const std::filesystem::path& path) {
    if (path.has_parent_path()) {
        if (std::error_code ec = create_private_dirs(path.parent_path())) {
            return fail(db_error_io(
                ec.value(), ec.message() + " (os error " + std::to_string(ec.value()) + ")"));
        }
    }

    const std::string& text = path.native();
    if (text.find('\0') != std::string::npos || !utf8_valid(text)) {
        return fail(db_error_access("path is not valid Unicode or contains NUL"));
    }

    create_owner_only(text);
    sqlite3* raw = nullptr;
    int rc = sqlite3_open_v2(
        text.c_str(), &raw,
        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX,
        nullptr);
    Connection conn(raw);  // closes on every early return below
    if (rc != SQLITE_OK) {
        if (raw == nullptr) return fail(db_error_sqlite(rc, sqlite3_errstr(rc)));
        return fail(conn.last_error());
    }

    // Before the first read: another process may hold the file locked for a moment, and the
    // reads below wait for it as the writes do.
    if (sqlite3_busy_timeout(conn.raw(), 5000) != SQLITE_OK) {
        return fail(conn.last_error());
    }
    // The first read, so a file that is no database fails here, as SQLite's error.
    (void)FM_TRY(db_schema_version(conn));
    FM_TRY_VOID(conn.execute("PRAGMA foreign_keys = ON"));
    // Migrate in the file's own journal mode, before WAL: journal_mode=WAL rewrites the header,
    // and a file that is refused (a newer version, or an update that fails and rolls back)
    // must stay exactly as it was.
    FM_TRY_VOID(db_migrate(conn));
    {
        Statement st = FM_TRY(conn.prepare("PRAGMA journal_mode=WAL"));
        if (!FM_TRY(st.step())) return fail(db_error_no_rows());
        (void)FM_TRY(st.column_text(0));  // a file that stays in another mode is not an error
    }
    FM_TRY_VOID(conn.execute("PRAGMA synchronous = NORMAL"));
    return conn;
}

}  // namespace fennimar

/*
 * Opens a database in a temporary folder and hands out its lock; a failed open or a refused lock
 * prints to stderr and aborts the whole test program, so callers get a usable guard without
 * checking.
 */
#include "support/test_db.h"

#include <cstdio>
#include <cstdlib>

#include "db/open.h"

namespace fennimar::test {

TestDb::TestDb() {
    auto conn = db_open(path());
    if (!conn) {
        std::fprintf(stderr, "test database: %s\n", db_error_debug(conn.error()).c_str());
        std::abort();
    }
    db_ = std::make_unique<Db>(std::move(*conn));
}

DbGuard TestDb::lock() {
    auto g = db_->lock();
    if (!g) {
        std::fprintf(stderr, "test database: Db is poisoned\n");
        std::abort();
    }
    return std::move(*g);
}

bool is_sync_id(std::string_view s) {
    if (s.size() != 36) return false;
    for (size_t i = 0; i < s.size(); ++i) {
        bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        char c = s[i];
        // Rejects both a missing hyphen at 8, 13, 18 or 23 and a stray one elsewhere.
        if (dash != (c == '-')) return false;
        if (!dash && !((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return s[14] == '4' && std::string_view("89ab").find(s[19]) != std::string_view::npos;
}

}  // namespace fennimar::test

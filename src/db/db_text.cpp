/*
 * Turns a refused Db lock into the unavailable text commands answer with.
 */
#include "db/db_text.h"

namespace fennimar {

Result<DbGuard, std::string> db_lock(Db& db) {
    auto guard = db.lock();
    if (!guard) return fail(std::string(kDbUnavailable));
    return std::move(*guard);
}

}  // namespace fennimar

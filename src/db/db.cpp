#include "db/db.h"

#include <utility>

namespace fennimar {

DbGuard::DbGuard(Db& db, std::unique_lock<std::mutex> lock, Connection& conn)
    : db_(&db),
      lock_(std::move(lock)),
      conn_(&conn),
      uncaught_at_entry_(std::uncaught_exceptions()) {}

DbGuard::DbGuard(DbGuard&& o) noexcept
    : db_(std::exchange(o.db_, nullptr)),
      lock_(std::move(o.lock_)),
      conn_(o.conn_),
      uncaught_at_entry_(o.uncaught_at_entry_) {}

DbGuard::~DbGuard() {
    // Unwinding through a holder means its operation stopped half-way; the connection may sit
    // inside a transaction nobody will finish, so no one may use it again.
    if (db_ != nullptr && std::uncaught_exceptions() > uncaught_at_entry_) {
        db_->poisoned_.store(true);
    }
}

std::optional<DbGuard> Db::lock() {
    std::unique_lock<std::mutex> lk(mutex_);
    if (poisoned_.load() || !conn_.is_open()) return std::nullopt;
    return DbGuard(*this, std::move(lk), conn_);
}

void Db::close() {
    std::lock_guard<std::mutex> lk(mutex_);
    conn_.close();
}

}  // namespace fennimar

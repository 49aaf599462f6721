#pragma once
// Db: the managed state that owns the process's one connection behind one mutex.

#include <atomic>
#include <exception>
#include <mutex>
#include <optional>

#include "db/sqlite.h"

namespace fennimar {

class Db;

// A held Db lock. An exception that escapes the guard's scope poisons Db for good.
class DbGuard {
  public:
    DbGuard(DbGuard&& o) noexcept;
    DbGuard& operator=(DbGuard&&) = delete;
    ~DbGuard();

    Connection& conn() const { return *conn_; }
    Connection* operator->() const { return conn_; }

  private:
    friend class Db;
    DbGuard(Db& db, std::unique_lock<std::mutex> lock, Connection& conn);

    Db* db_;
    std::unique_lock<std::mutex> lock_;
    Connection* conn_;
    int uncaught_at_entry_;
};

class Db {
  public:
    explicit Db(Connection conn) : conn_(std::move(conn)) {}
    Db(const Db&) = delete;
    Db& operator=(const Db&) = delete;

    // Waits for the lock (no time-out); none when Db is poisoned or already closed.
    std::optional<DbGuard> lock();
    bool poisoned() const { return poisoned_.load(); }
    // Shut-down: closes the connection under the lock; every later lock() gives none.
    void close();

  private:
    friend class DbGuard;
    std::mutex mutex_;
    Connection conn_;
    std::atomic<bool> poisoned_{false};
};

}  // namespace fennimar

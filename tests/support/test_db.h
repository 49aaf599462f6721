#pragma once
// A real, migrated database file in its own temporary folder, wrapped in Db.

#include <filesystem>
#include <memory>
#include <string_view>

#include "db/db.h"
#include "support/temp_dir.h"

namespace fennimar::test {

class TestDb {
  public:
    TestDb();  // aborts the test program when the file cannot be opened
    Db& db() { return *db_; }
    // The lock; fails the test when Db is poisoned.
    DbGuard lock();
    std::filesystem::path path() const { return dir_.path() / "fennimar.db"; }

  private:
    TempDir dir_;
    std::unique_ptr<Db> db_;
};

// Lower-case hyphenated UUID version 4: 8-4-4-4-12 hex digits, "4" and one of "89ab" in place.
bool is_sync_id(std::string_view s);

}  // namespace fennimar::test

#pragma once
// Goal-tracking command tests: a real database, recorded events and recorded summary jobs.

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "goals/command_context.h"
#include "runtime/summary_jobs.h"
#include "support/recording_emitter.h"
#include "support/temp_dir.h"
#include "support/test_db.h"

namespace fennimar::test {

// Jobs may be started from any thread.
class RecordingSummaryJobs : public SummaryJobs {
  public:
    void start(std::int64_t goal_id) override {
        std::lock_guard lock(mutex_);
        started_.push_back(goal_id);
    }
    // The goals whose job was started, in order.
    std::vector<std::int64_t> started() const {
        std::lock_guard lock(mutex_);
        return started_;
    }

  private:
    mutable std::mutex mutex_;
    std::vector<std::int64_t> started_;
};

struct CommandFixture {
    TestDb tdb;
    RecordingEmitter events;
    RecordingSummaryJobs jobs;
    CommandCtx ctx{tdb.db(), events, jobs};

    // Number of "data-changed" events sent to every window with a null payload.
    int data_changed() const;
    // SELECT COUNT(*) over a table or a filtered table ("goal WHERE deleted_at IS NULL").
    std::int64_t count(const std::string& from);
    // One text column of one row, "" for NULL or no row.
    std::string text(const std::string& sql);
    void exec(const std::string& sql);
};

// Ends a holder of the lock by an exception, which poisons Db for good.
void poison(Db& db);

// Sets TZ and re-reads the zone rules; restores both when dropped.
class ScopedTz {
  public:
    explicit ScopedTz(const std::string& rule);
    ~ScopedTz();
    ScopedTz(const ScopedTz&) = delete;
    ScopedTz& operator=(const ScopedTz&) = delete;

  private:
    std::optional<ScopedEnv> env_;
};

}  // namespace fennimar::test

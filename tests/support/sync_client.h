#pragma once
// One client of the sync server for tests: a real database file, an in-memory credential
// store, the sync state and a thread-safe record of the events, with emits run at once.

#include <mutex>
#include <string>
#include <vector>

#include "common/tasks.h"
#include "platform/credentials_memory.h"
#include "support/test_db.h"
#include "sync/merge.h"
#include "sync/sync_app.h"

namespace fennimar::test {

class LockedEmitter : public Emitter {
  public:
    void emit_all(std::string_view event, const Json& payload) override;
    void emit_to(std::string_view label, std::string_view event,
                 const Json& payload) override;
    // Events by name, payloads as compact text, in emit order.
    std::vector<std::string> payloads(std::string_view event);
    std::vector<std::string> names();
    void clear();

  private:
    std::mutex mu_;
    std::vector<std::pair<std::string, std::string>> events_;
};

// Runs posted closures at once on the posting thread, one at a time.
class InlineMain : public MainThread {
  public:
    void post(std::move_only_function<void()> fn) override;

  private:
    std::mutex mu_;
};

struct SyncClient {
    TestDb tdb;
    MemoryCredentialStore creds;
    SyncCtx ctx;
    LockedEmitter events;
    InlineMain main;
    Tasks tasks;

    explicit SyncClient(const std::string& base_url = "");
    SyncApp app() { return SyncApp{tdb.db(), ctx, &creds, events, main, tasks}; }

    void exec(const std::string& sql);
    std::string text(const std::string& sql);  // first column of the first row, "" for none/NULL
    std::int64_t count(const std::string& from);
    // Rows written as a local command writes them (dirty, new sync id, now).
    std::int64_t add_goal(const std::string& title, std::optional<std::int64_t> parent = {});
    std::int64_t add_todo(std::int64_t goal, const std::string& text);
    std::int64_t add_progress(std::int64_t goal, const std::string& text);
    // One pulled page applied as a sync run applies it; a failure fails the test.
    MergeCounts merge(const std::vector<RemoteRecord>& page);
};

}  // namespace fennimar::test

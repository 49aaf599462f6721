// Pull and merge of one large page (10,000 to-dos under 100 goals) beside the bare inserts of
// the same rows in one transaction: the yardstick for the merge's own cost. Target: within 2x.

#include <stdlib.h>

#include <filesystem>
#include <string>

#include <benchmark/benchmark.h>

#include "db/open.h"
#include "sync/merge.h"
#include "sync/pull_answer.h"
#include "sync/wire_records.h"

namespace fennimar {
namespace {

// 100 goals and 9,900 to-dos make the 10,000 records of the page, 99 to-dos to a goal.
constexpr int kGoals = 100;
constexpr int kTodos = 9900;

// A new, empty database for each pass, so that the rows are always inserts and never meet records
// from the pass before.
struct BenchDb {
    BenchDb() {
        std::string pattern = (std::filesystem::temp_directory_path() / "fennimar-bench-XXXXXX");
        dir = mkdtemp(pattern.data());
        conn = std::move(db_open(dir / "fennimar.db").value());
    }
    ~BenchDb() {
        // The connection is closed before the folder holding its file is deleted.
        conn.close();
        std::filesystem::remove_all(dir);
    }
    std::filesystem::path dir;
    Connection conn;
};

// The answer as the server sends it: a JSON text.
std::string page_text() {
    WireJson records = WireJson::array();
    // Goals come before the to-dos that name them. Their updated_at carries an offset: 10:00 at
    // +08:00 is 02:00 UTC, the same instant the to-dos give with a Z.
    for (int g = 0; g < kGoals; ++g)
        records.push_back({{"id", "goal-" + std::to_string(g)},
                           {"kind", "goal"},
                           {"updated_at", "2024-05-01T10:00:00.000+08:00"},
                           {"deleted", false},
                           {"payload",
                            {{"title", "目标 " + std::to_string(g)},
                             {"status", "active"},
                             {"ai_summary_status", "none"},
                             {"created_at", "2024-05-01T02:00:00Z"},
                             {"last_activity_at", "2024-05-01T02:00:00Z"},
                             {"parent", nullptr}}}});
    for (int t = 0; t < kTodos; ++t)
        records.push_back({{"id", "todo-" + std::to_string(t)},
                           {"kind", "todo"},
                           {"updated_at", "2024-05-01T02:00:00Z"},
                           {"deleted", false},
                           {"payload",
                            {{"goal", "goal-" + std::to_string(t % kGoals)},
                             {"text", "待办事项 " + std::to_string(t)},
                             {"status", "open"},
                             {"done_at", nullptr},
                             {"created_at", "2024-05-01T02:00:00Z"}}}});
    const WireJson data{{"records", records}, {"next_since", 10000}, {"has_more", false}};
    return WireJson{{"ok", true}, {"data", data}}.dump();
}

void BM_PullAndMerge10k(benchmark::State& state) {
    // The text is built once, outside the loop, so only reading and merging it are timed.
    const std::string text = page_text();
    for (auto _ : state) {
        state.PauseTiming();
        // Held by pointer so that it can be destroyed while the clock is paused; a plain local
        // would be closed and deleted at the end of the pass, with the clock running.
        auto db = std::make_unique<BenchDb>();
        state.ResumeTiming();
        auto answer = pull_answer_read(text);
        // Each layer is checked because the merge call below dereferences all of them to reach the
        // list.
        if (!answer || !answer->records || !*answer->records) {
            state.SkipWithError("read failed");
            break;
        }
        auto counts = sync_remote_apply(db->conn, **answer->records);
        // A merge that inserted fewer than the 10,000 records would look fast, so any other count
        // is reported as an error.
        if (!counts || counts->inserted != kGoals + kTodos) state.SkipWithError("merge failed");
        state.PauseTiming();
        db.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_PullAndMerge10k)->Unit(benchmark::kMillisecond);

void BM_BareInsert10k(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        auto db = std::make_unique<BenchDb>();
        state.ResumeTiming();
        // One transaction for all rows, so the time holds a single commit rather than 10,000.
        auto tx = Transaction::begin(db->conn);
        {
            auto goal = db->conn.prepare(
                "INSERT INTO goal (sync_id, title, status, last_activity_at, created_at, "
                "updated_at, ai_summary_status, dirty) VALUES (?1, ?2, 'active', ?3, ?3, ?3, "
                "'none', 0)");
            // The new table hands out ids 1 to 100 in this order, and the to-do loop relies on
            // that when it computes goal_id.
            for (int g = 0; g < kGoals; ++g) {
                (void)goal->bind_all("goal-" + std::to_string(g), "目标 " + std::to_string(g),
                                     "2024-05-01T02:00:00Z");
                (void)goal->run();
                goal->reset();
            }
            auto todo = db->conn.prepare(
                "INSERT INTO todo (sync_id, goal_id, text, status, created_at, updated_at, dirty) "
                "VALUES (?1, ?2, ?3, 'open', ?4, ?4, 0)");
            // t % 100 + 1 gives to-do 0 goal 1, to-do 99 goal 100 and to-do 100 goal 1 again, the
            // same share-out as in page_text().
            for (int t = 0; t < kTodos; ++t) {
                (void)todo->bind_all("todo-" + std::to_string(t), std::int64_t{t % kGoals + 1},
                                     "待办事项 " + std::to_string(t), "2024-05-01T02:00:00Z");
                (void)todo->run();
                // Makes the statement ready for the next row's values, so one prepared statement
                // serves all 9,900.
                todo->reset();
            }
        }
        (void)tx->commit();
        // The commit is inside the measured time; closing the database and deleting its folder are
        // not.
        state.PauseTiming();
        db.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_BareInsert10k)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace fennimar

// The goal list with statistics, one goal's progress list and the sidebar state, each beside
// the bare SQL of the same query on the same connection, over a database of a heavy user:
// 1,000 top-level goals with 3 sub-goals each, 100,000 progress notes and 20,000 to-dos.

#include <sqlite3.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include <benchmark/benchmark.h>

#include "goals/goal_queries.h"
#include "goals/progress_commands.h"
#include "common/allocator.h"
#include "db/db.h"
#include "db/goal_repo.h"
#include "db/open.h"
#include "db/progress_repo.h"
#include "db/sync_id.h"

namespace fennimar {
namespace {

// The commands run under the program's heap settings.
const bool kAllocatorTuned = (tune_allocator(), true);

// Together these make 1000 * (1 + 3) = 4,000 goals: ids 1 to 1000 are top-level, 1001 to 4000 are
// sub-goals. fill() spreads its rows by remainders of these counts, so changing one also changes
// how many notes and to-dos a goal gets.
constexpr int kTopGoals = 1000;
constexpr int kSubGoalsEach = 3;
constexpr int kGoals = kTopGoals * (1 + kSubGoalsEach);
constexpr int kEntries = 100000;
constexpr int kTodos = 20000;
// The goal whose progress list is read: a long-running one with many notes.
constexpr std::int64_t kBusyGoal = 1;
// These are the first 2,000 notes written; the spread of the rest gives goal 1 another 24. Every
// 20th note is marked deleted, which takes 100 of the first 2,000 and all of those 24, so 1,900
// live notes remain for the progress query.
constexpr int kBusyGoalEntries = 2000;

void die(const std::string& what) {
    std::fprintf(stderr, "goals_bench: %s\n", what.c_str());
    std::exit(1);
}

// The step's name goes before the database's own message, and the run ends there: timings over a
// half-filled database would mean nothing.
void check(const Result<void, DbError>& r, const char* what) {
    if (!r) die(std::string(what) + ": " + db_error_display(r.error()));
}

// Turns two counters into a valid 2024 time. Months have 28 days here, so no date falls outside
// its month, and the two parts wrap separately: seconds beyond a day do not move the date on.
// stamp(30, 3700) is 2024-02-03T01:01:40Z. Both arguments must be zero or more.
std::string stamp(int day, int second) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "2024-%02d-%02dT%02d:%02d:%02dZ", 1 + day / 28 % 12,
                  1 + day % 28, second / 3600 % 24, second / 60 % 60, second % 60);
    return buf;
}

// Writes all rows in one transaction, since a commit per row would make the set-up far slower.
// Goals go first because notes and to-dos refer to their ids. Apart from the sync ids, the values
// follow from the loop counters or are fixed, so each run measures the same data.
void fill(Connection& conn) {
    check(conn.execute_batch("BEGIN"), "begin");
    {
        Statement st = conn.prepare(
                               "INSERT INTO goal (id, title, description, status, parent_id, "
                               "last_activity_at, created_at, updated_at, sync_id) "
                               "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?6, ?6, ?7)")
                           .value();
        const char* statuses[] = {"active", "active", "paused", "completed", "archived"};
        // Ids are given explicitly so that parents and owners can be computed from them. The
        // status follows i % 5, which makes 400 of the 1,000 top-level goals active and 200 each
        // paused, completed and archived.
        for (int i = 1; i <= kGoals; ++i) {
            const bool top = i <= kTopGoals;
            // SQLite refuses new bindings on a statement that was stepped and not reset, so the
            // reset must come before the bind. On the first pass it has nothing to do.
            st.reset();
            // Sub-goal 1001 gets parent (1001 - 1) % 1000 + 1 = 1, as do 2001 and 3001, so each
            // top-level goal has three, and a parent's row is written before its children's.
            check(st.bind_all(std::int64_t{i}, "目标 " + std::to_string(i),
                              std::string("一个需要长期坚持的目标的说明"),
                              std::string(statuses[i % 5]),
                              top ? std::optional<std::int64_t>()
                                  : std::optional<std::int64_t>((i - 1) % kTopGoals + 1),
                              stamp(i % 300, i * 37), sync_id_new()),
                  "bind goal");
            check(st.run(), "insert goal");
        }
    }
    {
        Statement st = conn.prepare(
                               "INSERT INTO progress_entry (goal_id, raw_text, source, "
                               "created_at, updated_at, deleted_at, sync_id) "
                               "VALUES (?1, ?2, 'main_window', ?3, ?3, ?4, ?5)")
                           .value();
        for (int i = 0; i < kEntries; ++i) {
            // 7919 shares no factor with 4000, so the product visits all 4,000 goals before one
            // repeats, and each gets 24 or 25 of the remaining 98,000 notes. The largest product
            // is about 792 million, which still fits a 32-bit int.
            const std::int64_t goal = i < kBusyGoalEntries ? kBusyGoal : 1 + (i * 7919) % kGoals;
            const std::string when = stamp(i % 336, i * 13);
            st.reset();
            check(st.bind_all(
                      goal,
                      "今天完成了第 " + std::to_string(i) +
                          " 次练习,读了两章书,记下了几个要点和明天要做的事情。",
                      when,
                      i % 20 == 0 ? std::optional<std::string>(when) : std::optional<std::string>(),
                      sync_id_new()),
                  "bind entry");
            check(st.run(), "insert entry");
        }
    }
    {
        Statement st = conn.prepare(
                               "INSERT INTO todo (goal_id, text, status, created_at, "
                               "updated_at, sync_id) VALUES (?1, ?2, ?3, ?4, ?4, ?5)")
                           .value();
        for (int i = 0; i < kTodos; ++i) {
            st.reset();
            // 31 shares no factor with 4000 either, so the 20,000 to-dos fall evenly, five to a
            // goal.
            check(st.bind_all(std::int64_t{1 + (i * 31) % kGoals}, "待办事项 " + std::to_string(i),
                              std::string(i % 3 == 0 ? "done" : "open"), stamp(i % 336, i),
                              sync_id_new()),
                  "bind todo");
            check(st.run(), "insert todo");
        }
    }
    // One of the two digests is not dismissed, so the sidebar's count finds one row. The COMMIT
    // closes the transaction begun at the top and must stay last.
    check(conn.execute_batch(
              "INSERT INTO digest (generated_at, status, created_at) VALUES "
              "('2024-03-04T01:00:00Z', 'shown', '2024-03-04T01:00:00Z'), "
              "('2024-03-11T01:00:00Z', 'dismissed', '2024-03-11T01:00:00Z'); COMMIT;"),
          "digests");
}

struct Fixture {
    std::filesystem::path dir;
    std::unique_ptr<Db> db;

    explicit Fixture(const char* extra_sql) {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "fennimar-bench-XXXXXX").string();
        // mkdtemp replaces the X's in the string it is given, so the folder's name can be taken
        // from pattern only after the call.
        if (mkdtemp(pattern.data()) == nullptr) die("mkdtemp");
        dir = pattern;
        auto conn = db_open(dir / "fennimar.db");
        if (!conn) die(db_error_display(conn.error()));
        fill(*conn);
        // Adding the index once the rows are in avoids updating it through 100,000 inserts. Null
        // leaves the schema as it is.
        if (extra_sql != nullptr) check(conn->execute_batch(extra_sql), "extra index");
        db = std::make_unique<Db>(std::move(*conn));
    }
    ~Fixture() {
        // The database is released before its folder is deleted. The error_code form keeps a
        // failed delete from throwing out of the destructor.
        db.reset();
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
};

// The database as the schema leaves it.
Fixture& fixture() {
    // Filled on the first call and kept until exit. The benchmark library may call a function
    // several times to settle its iteration count, and all those calls share this one database.
    static Fixture f(nullptr);
    return f;
}

// The same data with one more index: the live entries of a goal by time. Not part of the
// schema; measured to show what the goal list would gain from it.
constexpr const char* kLiveEntryIndex =
    "CREATE INDEX idx_progress_entry_live_goal_created ON progress_entry (goal_id, created_at) "
    "WHERE deleted_at IS NULL";

Fixture& indexed_fixture() {
    static Fixture f(kLiveEntryIndex);
    return f;
}

// Steps a statement to its end and touches every column the way a reader must.
void run_bare(Connection& conn, const std::string& sql, std::int64_t param,
              benchmark::State& state) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(conn.raw(), sql.c_str(), -1, &st, nullptr) != SQLITE_OK) {
        state.SkipWithError(sqlite3_errmsg(conn.raw()));
        return;
    }
    // 0 means the query has no parameter. That is free to use as a mark because goal ids start at
    // 1.
    if (param != 0) sqlite3_bind_int64(st, 1, param);
    std::size_t bytes = 0;
    while (sqlite3_step(st) == SQLITE_ROW) {
        const int n = sqlite3_column_count(st);
        for (int i = 0; i < n; ++i) {
            if (sqlite3_column_type(st, i) == SQLITE_TEXT) {
                // The sum is no real size: it mixes text lengths with integer values, and a NULL
                // adds 0. It only gives the column reads a result that the compiler cannot drop.
                bytes += static_cast<std::size_t>(sqlite3_column_bytes(st, i));
            } else {
                bytes += static_cast<std::size_t>(sqlite3_column_int64(st, i));
            }
        }
    }
    sqlite3_finalize(st);
    benchmark::DoNotOptimize(bytes);
}

// Uses the repository's own column lists, so a column added there is read here too. With the
// filled data it yields the 1,000 top-level goals.
std::string goal_list_sql() {
    return std::string("SELECT ") + GOAL_COLUMNS + ", " + GOAL_STATS_COLUMNS +
           " FROM goal\nWHERE deleted_at IS NULL AND parent_id IS NULL\n"
           "ORDER BY last_activity_at DESC, id DESC";
}

void goal_list_command(benchmark::State& state, Db& db) {
    std::size_t n = 0;
    for (auto _ : state) {
        auto list = goal_list(db, std::nullopt);
        if (!list) state.SkipWithError(list.error().c_str());
        n = list->size();
        benchmark::DoNotOptimize(list);
    }
    state.counters["rows"] = static_cast<double>(n);
}

void goal_list_bare(benchmark::State& state, Db& db) {
    const std::string sql = goal_list_sql();
    for (auto _ : state) {
        // Locking inside the loop puts the lock's cost into each pass, along with preparing the
        // statement in run_bare.
        auto guard = db.lock();
        run_bare(guard->conn(), sql, 0, state);
    }
}

void BM_GoalList_Command(benchmark::State& state) {
    goal_list_command(state, *fixture().db);
}
void BM_GoalList_BareSql(benchmark::State& state) {
    goal_list_bare(state, *fixture().db);
}
void BM_GoalList_Command_LiveIndex(benchmark::State& state) {
    goal_list_command(state, *indexed_fixture().db);
}
void BM_GoalList_BareSql_LiveIndex(benchmark::State& state) {
    goal_list_bare(state, *indexed_fixture().db);
}

void BM_ProgressList_Command(benchmark::State& state) {
    // Fetched before the loop, so filling the database is never part of the measured time.
    Db& db = *fixture().db;
    std::size_t n = 0;
    for (auto _ : state) {
        auto list = progress_list(db, kBusyGoal);
        if (!list) state.SkipWithError(list.error().c_str());
        n = list->size();
        benchmark::DoNotOptimize(list);
    }
    state.counters["rows"] = static_cast<double>(n);
}

void BM_ProgressList_BareSql(benchmark::State& state) {
    Db& db = *fixture().db;
    const std::string sql = std::string("SELECT ") + PROGRESS_ENTRY_COLUMNS +
                            " FROM progress_entry\nWHERE goal_id = ?1 AND deleted_at IS NULL\n"
                            "ORDER BY created_at DESC, id DESC";
    for (auto _ : state) {
        auto guard = db.lock();
        run_bare(guard->conn(), sql, kBusyGoal, state);
    }
}

// The repository call alone under the lock: what of the command's time is the records it builds.
void BM_ProgressList_RepositoryOnly(benchmark::State& state) {
    Db& db = *fixture().db;
    for (auto _ : state) {
        auto guard = db.lock();
        auto list = progress_repo_list_by_goal(guard->conn(), kBusyGoal);
        if (!list) state.SkipWithError(db_error_display(list.error()).c_str());
        benchmark::DoNotOptimize(list);
    }
}

void BM_SidebarState_Command(benchmark::State& state) {
    Db& db = *fixture().db;
    for (auto _ : state) {
        auto s = sidebar_state(db);
        if (!s) state.SkipWithError(s.error().c_str());
        benchmark::DoNotOptimize(s);
    }
}

void BM_SidebarState_BareSql(benchmark::State& state) {
    Db& db = *fixture().db;
    for (auto _ : state) {
        auto guard = db.lock();
        // Both queries run under one lock and count as one pass: four status groups, then the
        // single digest count.
        run_bare(guard->conn(),
                 "SELECT status, COUNT(*) FROM goal\n"
                 "WHERE deleted_at IS NULL AND parent_id IS NULL GROUP BY status",
                 0, state);
        run_bare(guard->conn(), "SELECT COUNT(*) FROM digest WHERE status != 'dismissed'", 0,
                 state);
    }
}

BENCHMARK(BM_GoalList_Command)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GoalList_BareSql)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProgressList_Command)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ProgressList_BareSql)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ProgressList_RepositoryOnly)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SidebarState_Command)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SidebarState_BareSql)->Unit(benchmark::kMicrosecond);
// Registered last, so in the default order the second database is built only when these two are
// reached, and not at all if a filter leaves them out.
BENCHMARK(BM_GoalList_Command_LiveIndex)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GoalList_BareSql_LiveIndex)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace fennimar

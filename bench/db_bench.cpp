// Cost of the data store's everyday operations on a real file: one committed write (WAL,
// synchronous NORMAL) and one settings read, each with its statement prepared anew.

#include <stdlib.h>

#include <filesystem>

#include <benchmark/benchmark.h>

#include "db/open.h"
#include "db/settings.h"
#include "reminders/settings.h"

namespace fennimar {
namespace {

struct BenchDb {
    BenchDb() {
        std::string pattern = (std::filesystem::temp_directory_path() / "fennimar-bench-XXXXXX");
        dir = mkdtemp(pattern.data());
        conn = FM_MUST(db_open(dir / "fennimar.db"));
    }
    ~BenchDb() {
        conn.close();
        std::filesystem::remove_all(dir);
    }
    std::filesystem::path dir;
    Connection conn;
};

void BM_CommitOneGoal(benchmark::State& state) {
    BenchDb db;
    for (auto _ : state) {
        auto r = db.conn.execute(
            "INSERT INTO goal (title, last_activity_at, created_at, updated_at) "
            "VALUES (?1, ?2, ?2, ?2)",
            "学英语", "2024-03-01T08:05:09Z");
        if (!r) state.SkipWithError("insert failed");
    }
}
BENCHMARK(BM_CommitOneGoal);

void BM_ConfigGet(benchmark::State& state) {
    BenchDb db;
    FM_MUST(config_write(db.conn, config_key::kReminderHour, "9"));
    for (auto _ : state) {
        benchmark::DoNotOptimize(config_get_u32(db.conn, config_key::kReminderHour, 9, 23));
    }
}
BENCHMARK(BM_ConfigGet);

}  // namespace
}  // namespace fennimar

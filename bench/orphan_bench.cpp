// Merges of pages whose to-dos wait for a goal that never comes: 120 pages of 500 such orphans,
// then one page of 500 ordinary records (a goal and its to-dos). A merge costs what its page
// brings, so the last pages cost what the first did however many orphans wait.
// Target: the mean of the last 10 orphan pages within 1.5x that of the first 10.

#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <numeric>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "db/open.h"
#include "sync/merge.h"
#include "sync/wire_records.h"

namespace fennimar {
namespace {

constexpr int kPages = 120;
constexpr int kPerPage = 500;

RemoteRecord todo(const std::string& id, const std::string& goal) {
    return RemoteRecord{id, "todo",
                        WireJson{{"goal", goal},
                                 {"text", "待办事项 " + id},
                                 {"status", "open"},
                                 {"done_at", nullptr},
                                 {"created_at", "2024-05-01T02:00:00Z"}},
                        "2024-05-01T02:00:00Z", false};
}

std::vector<RemoteRecord> orphan_page(int page) {
    std::vector<RemoteRecord> records;
    for (int i = 0; i < kPerPage; ++i)
        records.push_back(todo("o-" + std::to_string(page) + "-" + std::to_string(i), "never"));
    return records;
}

std::vector<RemoteRecord> ordinary_page() {
    std::vector<RemoteRecord> records{RemoteRecord{
        "goal-1", "goal", WireJson{{"title", "目标"}, {"status", "active"}, {"parent", nullptr}},
        "2024-05-01T02:00:00Z", false}};
    for (int i = 1; i < kPerPage; ++i) records.push_back(todo("t-" + std::to_string(i), "goal-1"));
    return records;
}

double mean_ms(const std::vector<double>& v, std::size_t from, std::size_t n) {
    return std::accumulate(v.begin() + static_cast<std::ptrdiff_t>(from),
                           v.begin() + static_cast<std::ptrdiff_t>(from + n), 0.0) /
           n;
}

void BM_OrphanPages(benchmark::State& state) {
    std::vector<std::vector<RemoteRecord>> pages;
    for (int p = 0; p < kPages; ++p) pages.push_back(orphan_page(p));
    const std::vector<RemoteRecord> ordinary = ordinary_page();
    for (auto _ : state) {
        std::string pattern = (std::filesystem::temp_directory_path() / "fennimar-bench-XXXXXX");
        const std::filesystem::path dir = mkdtemp(pattern.data());
        Connection conn = std::move(db_open(dir / "fennimar.db").value());
        std::vector<double> ms;
        auto timed = [&](const std::vector<RemoteRecord>& page) {
            const auto start = std::chrono::steady_clock::now();
            auto counts = sync_remote_apply(conn, page);
            ms.push_back(
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                    .count());
            return counts.has_value();
        };
        for (const auto& page : pages) {
            if (!timed(page)) state.SkipWithError("merge failed");
        }
        if (!timed(ordinary)) state.SkipWithError("merge failed");
        const double first = mean_ms(ms, 0, 10), last = mean_ms(ms, kPages - 10, 10);
        state.counters["first10_ms"] = first;
        state.counters["last10_ms"] = last;
        state.counters["last_over_first"] = last / first;
        state.counters["ordinary_ms"] = ms.back();
        conn.close();
        std::filesystem::remove_all(dir);
    }
}
BENCHMARK(BM_OrphanPages)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace fennimar

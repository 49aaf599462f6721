#pragma once
// The managed report state: a request counter and the one running weekly report.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

#include "common/tasks.h"

namespace fennimar {

struct RunningReport {
    std::uint64_t req_id = 0;
    TaskHandle task;
    // Set on the main thread by the cancel; events of the report still queued for the main
    // thread look at it there and are dropped.
    std::shared_ptr<std::atomic<bool>> cancelled = std::make_shared<std::atomic<bool>>(false);
};

struct ReportCtx {
    // Advanced once per accepted or refused request, outside the mutex: a refused request still
    // uses up its id, and the first report gets 1.
    std::atomic<std::uint64_t> counter{0};
    // Held only for a few steps on the slot, never across a request, an emit or a wait.
    std::mutex mu;
    std::optional<RunningReport> running;
};

}  // namespace fennimar

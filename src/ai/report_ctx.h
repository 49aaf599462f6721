#pragma once
// The managed report state: a request counter and the one running weekly report.

#include <cstdint>
#include <mutex>
#include <optional>
#include <stop_token>

namespace fennimar {

struct RunningReport {
    uint64_t req_id = 0;
    std::stop_source stop;
};

struct ReportCtx {
    std::mutex mu;
    uint64_t last_req_id = 0;  // the first report gets request id 1
    std::optional<RunningReport> running;
};

}  // namespace fennimar

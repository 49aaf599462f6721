#pragma once
// The background goal-summary job, as the progress commands start it. The AI assistance
// provides the real one; until it is registered nothing is started. The interface sits here so
// that goal tracking can start a job without including the AI assistance.

#include <cstdint>

namespace fennimar {

class SummaryJobs {
  public:
    virtual ~SummaryJobs() = default;
    // Starts the job for this goal, detached: the caller neither waits nor learns its outcome.
    virtual void start(std::int64_t goal_id) = 0;
};

// Starts nothing.
class NoSummaryJobs final : public SummaryJobs {
  public:
    void start(std::int64_t) override {}
};

}  // namespace fennimar

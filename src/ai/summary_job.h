#pragma once
// The goal-summary job as the progress commands start it: one detached task per written entry.

#include <cstdint>

#include "common/tasks.h"
#include "runtime/emitter.h"
#include "runtime/main_thread.h"
#include "runtime/managed_state.h"
#include "runtime/summary_jobs.h"

namespace fennimar {

class GoalSummaryJobs final : public SummaryJobs {
  public:
    // Db and the credential store are looked up in `state` when a job runs.
    GoalSummaryJobs(ManagedState& state, Emitter& events, MainThread& main, Tasks& tasks)
        : state_(state), events_(events), main_(main), tasks_(tasks) {}

    void start(std::int64_t goal_id) override;

  private:
    ManagedState& state_;
    Emitter& events_;
    MainThread& main_;
    Tasks& tasks_;
};

}  // namespace fennimar

/*
 * Hands goal summaries to background tasks, which look their services up only once they are
 * running.
 */
#include "ai/summary_job.h"

#include "ai/model_commands.h"

namespace fennimar {

void GoalSummaryJobs::start(std::int64_t goal_id) {
    tasks_.spawn("goal summary", [this, goal_id](std::stop_token stop) {
        Db* db = state_.get<Db>();
        const HttpClient* http = state_.get<HttpClient>();
        // Ends silently without either one; the credential store is not checked here and may be
        // null.
        if (db == nullptr || http == nullptr) return;
        const AiServices ai{*db, state_.get<CredentialStore>(), *http, events_, main_};
        goal_summary_job(ai, goal_id, stop);
    });
}

}  // namespace fennimar

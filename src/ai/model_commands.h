#pragma once
// The model-backed work: the default client, the provider tests, the three goal commands and the
// background goal-summary job. Each runs on a task thread; Db is held for short reads and writes
// only, never across the credential read or the model request.

#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "ai/chat_client.h"
#include "ai/views.h"
#include "common/result.h"
#include "db/db.h"
#include "db/records.h"
#include "runtime/credentials.h"
#include "runtime/emitter.h"
#include "runtime/main_thread.h"

namespace fennimar {

// What the model commands and the job reach. Events from a task go through the main thread.
struct AiServices {
    Db& db;
    CredentialStore* credentials;  // null: every key read fails
    const HttpClient& http;        // the program's one client
    Emitter& events;
    MainThread& main;
};

// The client of the default enabled provider with its stored key, or the text that says why
// there is none. Its requests go through `http`.
Result<LlmClient, std::string> llm_client_default(Db& db, CredentialStore* credentials, const HttpClient& http);

Result<void, std::string> provider_test(const AiServices& ai, std::int64_t id, std::stop_token stop = {});
Result<void, std::string> provider_test_config(const HttpClient& http, const std::string& base_url,
                                               const std::string& model, const std::string& api_key,
                                               std::stop_token stop = {});

// A candidate summary of the goal (and, for a top-level goal, of its sub-goals); stores nothing.
Result<std::string, std::string> goal_summarize(const AiServices& ai, std::int64_t goal_id, std::stop_token stop = {});
// A free text split into a note and at most 10 to-dos; stores nothing.
Result<ParsedCapture, std::string> progress_parse(const AiServices& ai, const std::string& text,
                                                  const std::optional<std::vector<std::string>>& existing_todos,
                                                  std::stop_token stop = {});
// Condenses one entry into its summary: pending while the request runs, then done or failed.
Result<ProgressEntry, std::string> progress_distill(const AiServices& ai, std::int64_t entry_id,
                                                   std::stop_token stop = {});

// Refreshes the goal's AI summary from the default model; answers no one, fails silently.
void goal_summary_job(const AiServices& ai, std::int64_t goal_id, std::stop_token stop = {});

}  // namespace fennimar

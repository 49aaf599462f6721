/*
 * Carries out the work that needs a model. The usual path copies the needed rows out under a
 * scoped database lock, releases it, builds a client from the default provider and its stored key,
 * sends a prompt, and then returns the reply or locks again to store it. The two functions that
 * store a result mark their row pending before the request and done or failed afterwards, and post
 * a change event after each step. Commands hand failures back as display text, while the
 * background job simply returns.
 */
#include "ai/model_commands.h"

#include "ai/ai_command_context.h"
#include "ai/prompts.h"
#include "ai/provider_repo.h"
#include "common/text_trim.h"
#include "db/goal_repo.h"
#include "db/progress_repo.h"
#include "common/utf8.h"
#include "db/text_limits.h"

namespace fennimar {
namespace {

constexpr const char* kNoDefaultProvider = "请先在「设置 · 大模型」中配置并启用一个默认模型";
constexpr const char* kProviderMissing = "模型配置不存在";
constexpr const char* kEntryMissing = "进展不存在";
constexpr const char* kNoProgress = "该目标还没有进展,无法生成总结";
constexpr const char* kParseBlank = "请先输入要解析的内容";

// The stored key of a provider, or the text of why it cannot be had.
Result<std::string, std::string> provider_key(CredentialStore* credentials, const std::string& entry) {
    if (credentials == nullptr) return fail(credential_error_text(credential_store_missing()));
    auto key = credential_get(*credentials, entry);
    if (!key) return fail(credential_error_text(key.error()));
    // The key sits two levels deep: the outer result fails when the store cannot be read, and the
    // inner optional is empty when the read worked but no key is there.
    if (!*key) return fail(llm_error_display(llm_error(LlmErrorVariant::MissingApiKey)));
    return std::move(**key);
}

// Takes a row already copied out of the database. Both callers close their lock scope first, so
// the key is read with no lock held.
Result<LlmClient, std::string> client_of(const ProviderConfig& row, CredentialStore* credentials,
                                         const HttpClient& http) {
    const std::string key = FM_TRY(provider_key(credentials, row.api_key_ref));
    auto client = llm_client_new(http, row.base_url, row.model, key);
    if (!client) return fail(llm_error_display(client.error()));
    return std::move(*client);
}

// Reduces an error to its display text, so a stop comes back as a failure with an empty string.
// Code that has to recognise the stop calls llm_chat directly, as progress_distill and
// goal_summary_job do.
Result<std::string, std::string> chat_text(const LlmClient& client, const ChatRequest& request,
                                           std::stop_token stop) {
    auto reply = llm_chat(client, request, stop);
    if (!reply) return fail(llm_error_display(reply.error()));
    return std::move(reply->text);
}

// What goal_summary_job copies out under the lock, so that its request can run without it.
struct GoalTexts {
    Goal goal;
    std::vector<std::string> texts;
};

}  // namespace

Result<LlmClient, std::string> llm_client_default(Db& db, CredentialStore* credentials, const HttpClient& http) {
    // Declared outside the block so that the row outlives the guard, which unlocks at the closing
    // brace.
    std::optional<ProviderConfig> row;
    {
        DbGuard guard = FM_TRY(db_lock(db));
        row = FM_TRY(db_text(provider_repo_get_default(guard.conn())));
    }
    if (!row) return fail(std::string(kNoDefaultProvider));
    return client_of(*row, credentials, http);
}

// Pings a saved provider chosen by id. Its default and enabled flags are not looked at here, so it
// need not be the one the other commands use.
Result<void, std::string> provider_test(const AiServices& ai, std::int64_t id, std::stop_token stop) {
    std::optional<ProviderConfig> row;
    {
        DbGuard guard = FM_TRY(db_lock(ai.db));
        row = FM_TRY(db_text(provider_repo_get(guard.conn(), id)));
    }
    if (!row) return fail(std::string(kProviderMissing));
    const LlmClient client = FM_TRY(client_of(*row, ai.credentials, ai.http));
    if (auto pong = llm_ping(client, stop); !pong) return fail(llm_error_display(pong.error()));
    return {};
}

// Pings with the values it is given and reads neither the database nor the key store, so settings
// can be tried before they are saved.
Result<void, std::string> provider_test_config(const HttpClient& http, const std::string& base_url,
                                               const std::string& model, const std::string& api_key,
                                               std::stop_token stop) {
    auto client = llm_client_new(http, base_url, model, api_key);
    if (!client) return fail(llm_error_display(client.error()));
    if (auto pong = llm_ping(*client, stop); !pong) return fail(llm_error_display(pong.error()));
    return {};
}

Result<std::string, std::string> goal_summarize(const AiServices& ai, std::int64_t goal_id, std::stop_token stop) {
    Goal goal;
    std::vector<std::string> texts;
    std::vector<SubgoalSection> sections;
    {
        DbGuard guard = FM_TRY(db_lock(ai.db));
        Connection& conn = guard.conn();
        goal = FM_TRY(ai_goal_require(conn, goal_id));
        texts = FM_TRY(goal_progress_oldest_first(conn, goal_id));
        if (!goal.parent_id) {
            const auto subgoals = FM_TRY(db_text(goal_repo_list_subgoals(conn, goal_id)));
            for (const auto& sub : subgoals) {
                auto sub_texts = FM_TRY(goal_progress_oldest_first(conn, sub.goal.id));
                // Sub-goals without entries are skipped, which keeps the rule that a section's
                // texts are never empty. Otherwise prompt_numbered_list would put its no-progress
                // line under their titles.
                if (!sub_texts.empty()) sections.push_back({sub.goal.title, std::move(sub_texts)});
            }
        }
    }
    // Before the provider is looked up: a goal without progress says so even with no model.
    if (texts.empty() && sections.empty()) return fail(std::string(kNoProgress));
    // Locks the database itself; the guard of the block above is already released here.
    const LlmClient client = FM_TRY(llm_client_default(ai.db, ai.credentials, ai.http));
    const std::string reply =
        FM_TRY(chat_text(client, prompt_goal_summary(goal.title, goal.description, texts, sections), stop));
    // Cut as the stored summaries are, so that adopting what the page shows always fits.
    return first_chars(text_trim(reply), kSummaryMaxChars);
}

Result<ParsedCapture, std::string> progress_parse(const AiServices& ai, const std::string& text,
                                                  const std::optional<std::vector<std::string>>& existing_todos,
                                                  std::stop_token stop) {
    const std::string trimmed = text_trim(text);
    // Checked before the provider lookup, so blank input gets its own message even when no model
    // is set up, and no request is sent.
    if (trimmed.empty()) return fail(std::string(kParseBlank));
    // A missing list and an empty one both end as an empty vector, for which the prompt leaves out
    // its section of existing to-dos.
    const std::vector<std::string> existing =
        existing_todos ? todo_texts_clean(*existing_todos) : std::vector<std::string>();
    const LlmClient client = FM_TRY(llm_client_default(ai.db, ai.credentials, ai.http));
    const std::string reply = FM_TRY(chat_text(client, prompt_progress_parse(trimmed, existing), stop));
    ParsedCapture parsed = FM_TRY(capture_reply_parse(reply));
    parsed.progress = text_trim(parsed.progress);
    // The prompt already asks for no more than kParseTodoLimit to-dos, but a model need not obey,
    // so the limit is applied again to what it sent.
    parsed.todos = todo_texts_clean_limited(std::move(parsed.todos), kParseTodoLimit);
    return parsed;
}

Result<ProgressEntry, std::string> progress_distill(const AiServices& ai, std::int64_t entry_id,
                                                   std::stop_token stop) {
    ProgressEntry entry;
    Goal goal;
    {
        DbGuard guard = FM_TRY(db_lock(ai.db));
        auto row = FM_TRY(db_text(progress_repo_get(guard.conn(), entry_id)));
        // A row with deleted_at set counts as missing, so a deleted entry is never sent to the
        // model.
        if (!row || row->deleted_at) return fail(std::string(kEntryMissing));
        entry = std::move(*row);
        goal = FM_TRY(ai_goal_require(guard.conn(), entry.goal_id));
    }
    // Built before the entry is marked pending: with no default provider or no key the command
    // returns here and the stored summary status is unchanged.
    const LlmClient client = FM_TRY(llm_client_default(ai.db, ai.credentials, ai.http));
    {
        DbGuard guard = FM_TRY(db_lock(ai.db));
        FM_TRY_VOID(db_text(
            progress_repo_set_summary(guard.conn(), entry_id, SummaryStatus::Pending, std::nullopt, time_now())));
    }
    // Posted once the guard is gone, so whoever reads the entry in response finds the pending
    // status and does not wait for this block.
    ai_data_changed_post(ai.events, ai.main);

    auto reply = llm_chat(client, prompt_entry_distill(goal.title, goal.description, {entry.raw_text}), stop);
    // Stopped, the program is ending: the entry is left as a quit leaves it.
    if (!reply && reply.error().stopped()) return fail(std::string());
    if (!reply) {
        {
            DbGuard guard = FM_TRY(db_lock(ai.db));
            // The model's failure is the answer; a second failure here has no better one.
            ignore(progress_repo_set_summary(guard.conn(), entry_id, SummaryStatus::Failed, std::nullopt, time_now()));
        }
        ai_data_changed_post(ai.events, ai.main);
        return fail(llm_error_display(reply.error()));
    }
    ProgressEntry updated;
    {
        DbGuard guard = FM_TRY(db_lock(ai.db));
        FM_TRY_VOID(db_text(
            progress_repo_set_summary(guard.conn(), entry_id, SummaryStatus::Done,
                                      first_chars(reply->text, kSummaryMaxChars), time_now())));
        // Read back so that the caller gets the row as stored. No lock was held during the
        // request, so the entry may have gone in the meantime.
        auto again = FM_TRY(db_text(progress_repo_get(guard.conn(), entry_id)));
        if (!again) return fail(std::string(kEntryMissing));
        updated = std::move(*again);
    }
    ai_data_changed_post(ai.events, ai.main);
    return updated;
}

void goal_summary_job(const AiServices& ai, std::int64_t goal_id, std::stop_token stop) {
    // Comes first, so that without a usable provider the job ends before it has touched the goal
    // or posted an event.
    auto client = llm_client_default(ai.db, ai.credentials, ai.http);
    if (!client) return;
    GoalTexts read;
    {
        auto guard = db_lock(ai.db);
        if (!guard) return;
        auto goal = ai_goal_require(guard->conn(), goal_id);
        if (!goal) return;
        auto texts = goal_progress_oldest_first(guard->conn(), goal_id);
        if (!texts) return;
        read = GoalTexts{std::move(*goal), std::move(*texts)};
    }
    // With no entries the goal keeps its summary and status as they are. Only the goal's own texts
    // count here; those of sub-goals are not read, unlike in goal_summarize.
    if (read.texts.empty()) return;
    {
        auto guard = db_lock(ai.db);
        if (!guard) return;
        // A background job with nobody to answer: the summary itself is still written below.
        ignore(goal_repo_set_ai_summary_status(guard->conn(), goal_id, SummaryStatus::Pending, time_now()));
    }
    ai_data_changed_post(ai.events, ai.main);

    const Goal& g = read.goal;
    // A stored summary is merged only if something is left after trimming. A missing one, or one
    // of blanks alone, leads to a summary written from scratch, with no sub-goal sections.
    const bool merge = g.ai_summary && !text_trim(*g.ai_summary).empty();
    const ChatRequest request = merge ? prompt_summary_merge(g.title, g.description, *g.ai_summary, read.texts)
                                      : prompt_goal_summary(g.title, g.description, read.texts, {});
    auto reply = llm_chat(*client, request, stop);
    if (!reply && reply.error().stopped()) return;  // as in progress_distill
    if (!reply) {
        {
            auto guard = db_lock(ai.db);
            if (!guard) return;
            // A background job with nobody to answer.
            ignore(goal_repo_set_ai_summary_status(guard->conn(), goal_id, SummaryStatus::Failed, time_now()));
        }
        ai_data_changed_post(ai.events, ai.main);
        return;
    }
    {
        auto guard = db_lock(ai.db);
        if (!guard) return;
        const auto written = goal_repo_set_ai_summary(guard->conn(), goal_id,
                                                      first_chars(text_trim(reply->text), kSummaryMaxChars),
                                                      SummaryStatus::Done, time_now());
        // A failed write changed nothing, so no event is posted.
        if (!written) return;
    }
    ai_data_changed_post(ai.events, ai.main);
}

}  // namespace fennimar

/*
 * Connects the AI command names to the functions that do the work. The lambdas read their
 * arguments from the Call by key, gather the context the function takes and turn its result into
 * an Answer with answer_from. State named in bind's template arguments arrives as a reference,
 * while the credential store, HTTP client and emitter are fetched from the call's app. Commands
 * that reach a model service go through with_http, which answers with an error when no client is
 * registered.
 */
#include "ai/ai_bindings.h"

#include "ai/model_commands.h"
#include "ai/provider_commands.h"
#include "ai/report_commands.h"
#include "db/db.h"

namespace fennimar {
namespace {

// May be null when no store is registered. The pointer is passed on unchecked, so the functions
// that receive it have to deal with null.
CredentialStore* credentials_of(const Call& call) {
    return call.app().state.get<CredentialStore>();
}

ProviderCtx provider_ctx(const Call& call, Db& db) {
    return ProviderCtx{db, call.app().emitter, credentials_of(call)};
}

// Runs `body` with the program's one HTTP client, which start-up registers before any window.
template <class F>
Answer with_http(const Call& call, F&& body) {
    const HttpClient* http = call.app().state.get<HttpClient>();
    // A missing client becomes an ordinary error answer and `body` is not called, so arguments
    // read inside `body` are not read either.
    if (http == nullptr) return Answer::error(llm_error_display(llm_error(LlmErrorVariant::InvalidConfig, "HTTP 客户端不可用")));
    return body(*http);
}

AiServices services_of(Call& c, Db& db, const HttpClient& http) {
    return AiServices{db, credentials_of(c), http, c.app().emitter, c.app().main};
}

}  // namespace

void register_ai_commands(CommandRegistry& r) {
    r.bind<Db>("provider_list", [](Call& c, Db& db) { return answer_from(provider_list(db, credentials_of(c))); });
    r.bind<Db>("provider_create", [](Call& c, Db& db) {
        return answer_from(provider_create(provider_ctx(c, db), c.text("name"), c.text("providerType"),
                                           c.text("baseUrl"), c.text("model"), c.text("apiKey"),
                                           c.boolean("isDefault")));
    });
    // There is no providerType argument, so this command cannot change the type. apiKey may be
    // null here, where provider_create reads it as a plain text.
    r.bind<Db>("provider_update", [](Call& c, Db& db) {
        return answer_from(provider_update(provider_ctx(c, db), c.i64("id"), c.text("name"), c.text("baseUrl"),
                                           c.text("model"), c.text_or_null("apiKey"), c.boolean("enabled")));
    });
    r.bind<Db>("provider_set_default", [](Call& c, Db& db) {
        return answer_from(provider_set_default(provider_ctx(c, db), c.i64("id")));
    });
    r.bind<Db>("provider_delete", [](Call& c, Db& db) {
        return answer_from(provider_delete(provider_ctx(c, db), c.i64("id")));
    });

    r.bind<Db>("provider_test", [](Call& c, Db& db) {
        // The lambda may capture by reference because with_http calls it before returning.
        return with_http(c, [&](const HttpClient& http) {
            return answer_from(provider_test(services_of(c, db, http), c.i64("id"), c.stop_token()));
        });
    });
    // The settings come from the call itself, so neither the database nor the credential store is
    // used.
    r.bind("provider_test_config", [](Call& c) {
        return with_http(c, [&](const HttpClient& http) {
            return answer_from(
                provider_test_config(http, c.text("baseUrl"), c.text("model"), c.text("apiKey"), c.stop_token()));
        });
    });
    r.bind<Db>("goal_summarize", [](Call& c, Db& db) {
        return with_http(c, [&](const HttpClient& http) {
            return answer_from(goal_summarize(services_of(c, db, http), c.i64("goalId"), c.stop_token()));
        });
    });
    r.bind<Db>("progress_parse", [](Call& c, Db& db) {
        return with_http(c, [&](const HttpClient& http) {
            return answer_from(progress_parse(services_of(c, db, http), c.text("text"), c.texts_or_null("existingTodos"),
                                              c.stop_token()));
        });
    });
    r.bind<Db>("progress_distill", [](Call& c, Db& db) {
        return with_http(c, [&](const HttpClient& http) {
            return answer_from(progress_distill(services_of(c, db, http), c.i64("entryId"), c.stop_token()));
        });
    });

    r.bind<Db, ReportCtx>("report_generate", [](Call& c, Db& db, ReportCtx& ctx) {
        // Read before the client is looked up, unlike in the commands above.
        const ReportRequest request{c.i64s("goalIds"),      c.text("startUtc"), c.text("endUtc"),
                                    c.text("dateRangeLabel"), c.text("mode"),     c.text("style")};
        return with_http(c, [&](const HttpClient& http) {
            // No stop token goes in, unlike the other model commands. Cancelling goes through
            // report_cancel, which binds the same ReportCtx state and names the run by reqId.
            const ReportDeps deps{db, credentials_of(c), http, ctx, c.app().emitter, c.app().main, c.app().tasks};
            return answer_from(report_generate(deps, request));
        });
    });
    r.bind<ReportCtx>("report_cancel", [](Call& c, ReportCtx& ctx) { return answer_from(report_cancel(ctx, c.u64("reqId"))); });
    r.bind<Db>("report_style_get", [](Call&, Db& db) { return answer_from(report_style_get(db)); });
    r.bind<Db>("report_style_set", [](Call& c, Db& db) { return answer_from(report_style_set(db, c.text("style"))); });
}

}  // namespace fennimar

#include "ai/ai_bindings.h"

#include "ai/model_commands.h"
#include "ai/provider_commands.h"
#include "ai/report_commands.h"
#include "db/db.h"

namespace fennimar {
namespace {

CredentialStore* credentials_of(const Call& call) {
    return call.app().state.get<CredentialStore>();
}

ProviderCtx provider_ctx(const Call& call, Db& db) {
    return ProviderCtx{db, call.app().emitter, credentials_of(call)};
}

}  // namespace

void register_ai_commands(CommandRegistry& r) {
    r.bind<Db>("provider_list", [](Call& c, Db& db) { return answer_from(provider_list(db, credentials_of(c))); });
    r.bind<Db>("provider_create", [](Call& c, Db& db) {
        return answer_from(provider_create(provider_ctx(c, db), c.text("name"), c.text("providerType"),
                                           c.text("baseUrl"), c.text("model"), c.text("apiKey"),
                                           c.boolean("isDefault")));
    });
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
        return answer_from(provider_test(db, credentials_of(c), c.i64("id"), c.stop_token()));
    });
    r.bind("provider_test_config", [](Call& c) {
        return answer_from(provider_test_config(c.text("baseUrl"), c.text("model"), c.text("apiKey"), c.stop_token()));
    });
    r.bind<Db>("goal_summarize", [](Call& c, Db& db) {
        return answer_from(goal_summarize(db, credentials_of(c), c.i64("goalId"), c.stop_token()));
    });
    r.bind<Db>("progress_parse", [](Call& c, Db& db) {
        return answer_from(progress_parse(db, credentials_of(c), c.text("text"), c.texts_or_null("existingTodos"), c.stop_token()));
    });
    r.bind<Db>("progress_distill", [](Call& c, Db& db) {
        const AiServices ai{db, credentials_of(c), c.app().emitter, c.app().main};
        return answer_from(progress_distill(ai, c.i64("entryId"), c.stop_token()));
    });

    r.bind<Db, ReportCtx>("report_generate", [](Call& c, Db& db, ReportCtx& ctx) {
        const ReportDeps deps{db, credentials_of(c), ctx, c.app().emitter, c.app().main, c.app().tasks};
        ReportRequest request;
        request.goal_ids = c.i64s("goalIds");
        request.start_utc = c.text("startUtc");
        request.end_utc = c.text("endUtc");
        request.date_range_label = c.text("dateRangeLabel");
        request.mode = c.text("mode");
        request.style = c.text("style");
        return answer_from(report_generate(deps, request));
    });
    r.bind<ReportCtx>("report_cancel", [](Call& c, ReportCtx& ctx) { return answer_from(report_cancel(ctx, c.u64("reqId"))); });
    r.bind<Db>("report_style_get", [](Call&, Db& db) { return answer_from(report_style_get(db)); });
    r.bind<Db>("report_style_set", [](Call& c, Db& db) { return answer_from(report_style_set(db, c.text("style"))); });
}

}  // namespace fennimar

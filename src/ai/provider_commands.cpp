/*
 * Manages the configured model providers: listing, creating, editing, deleting and choosing the
 * default. The settings live in the provider_config table and the key in the credential store,
 * under an entry name that the row keeps in api_key_ref, so the order of the two writes matters
 * whenever both change. Each changing command does its database work under one lock and emits a
 * change event after releasing it. What goes back to the page is a view with a masked hint in
 * place of the key.
 */
#include "ai/provider_commands.h"

#include "ai/ai_command_context.h"
#include "ai/chat_client.h"
#include "ai/provider_repo.h"
#include "common/text_trim.h"
#include "common/utf8.h"

namespace fennimar {
namespace {

constexpr const char* kFieldsBlank = "名称、Base URL、模型名均不能为空";
constexpr const char* kKeyBlank = "API key 不能为空";
constexpr const char* kProviderMissing = "模型配置不存在";
constexpr const char* kProviderLost = "刚创建的模型配置丢失";

// Gives a null store the same error type as a failed read, so callers have one failure path.
Result<std::optional<std::string>, CredentialError> read_key(CredentialStore* store,
                                                             std::string_view entry) {
    if (store == nullptr) return fail(credential_store_missing());
    return credential_get(*store, entry);
}

Result<void, std::string> write_key(CredentialStore* store, std::string_view entry, std::string_view key) {
    if (store == nullptr) return fail(credential_error_text(credential_store_missing()));
    auto written = credential_set(*store, entry, key);
    if (!written) return fail(credential_error_text(written.error()));
    return {};
}

// Undoes an insert whose key could not be stored: the row goes and the rows that were default
// before are default again, so a failed creation leaves the table as it found it.
void undo_insert(Connection& conn, std::int64_t id, const std::vector<std::int64_t>& previous_defaults) {
    // The delete and the restored flags belong together, so they share one transaction; an early
    // return leaves it uncommitted.
    auto tx = Transaction::begin(conn);
    if (!tx) return;
    if (!conn.execute("DELETE FROM provider_config WHERE id = ?1", id)) return;
    for (std::int64_t prev : previous_defaults) {
        if (!conn.execute("UPDATE provider_config SET is_default = 1 WHERE id = ?1", prev)) return;
    }
    // Best effort: the caller answers with the failure that called for the undo.
    ignore(tx->commit());
}

// Returns a list, not a single id, so that undo_insert can restore the flag on every row that had
// it.
Result<std::vector<std::int64_t>, DbError> default_ids(Connection& conn) {
    Statement st = FM_TRY(conn.prepare("SELECT id FROM provider_config WHERE is_default = 1"));
    std::vector<std::int64_t> ids;
    while (FM_TRY(st.step())) ids.push_back(FM_TRY(st.column_i64(0)));
    return ids;
}

}  // namespace

// Id 7 gives "provider-7". Because the name needs the id, provider_create can form it only after
// the insert.
std::string provider_key_entry(std::int64_t id) {
    return "provider-" + std::to_string(id);
}

// Counts characters, not bytes. "sk-abcd1234" has 11, so the hint is eight dots followed by
// "1234"; an empty key gives an empty hint.
std::optional<std::string> provider_key_hint(std::string_view key) {
    const std::size_t n = utf8_char_count(key);
    if (n == 0) return std::string();
    // For so short a key the last four characters would be the whole key, so only dots are shown.
    if (n <= 4) return std::string("••••");
    // The last four characters: walk back over four lead bytes.
    std::size_t start = key.size();
    for (int seen = 0; seen < 4 && start > 0;) {
        --start;
        // UTF-8 continuation bytes look like 10xxxxxx, so the mask turns them into 0x80 and they
        // are not counted. The walk stops on the first byte of a character and never cuts one in
        // half.
        if ((static_cast<unsigned char>(key[start]) & 0xC0) != 0x80) ++seen;
    }
    return "••••••••" + std::string(key.substr(start));
}

ProviderView provider_view_build(const ProviderConfig& row, CredentialStore* credentials) {
    ProviderView v;
    v.id = row.id;
    v.name = row.name;
    v.provider_type = row.provider_type;
    v.base_url = row.base_url;
    v.model = row.model;
    v.is_default = row.is_default;
    v.enabled = row.enabled;
    auto key = read_key(credentials, row.api_key_ref);
    // A failed read or a missing key just leaves the hint unset, so one unreadable key does not
    // make the whole list fail.
    if (key && *key) v.key_hint = provider_key_hint(**key);
    return v;
}

Result<std::vector<ProviderView>, std::string> provider_list(Db& db, CredentialStore* credentials) {
    DbGuard guard = FM_TRY(db_lock(db));
    const auto rows = FM_TRY(db_text(provider_repo_list(guard.conn())));
    std::vector<ProviderView> views;
    views.reserve(rows.size());
    for (const auto& row : rows) views.push_back(provider_view_build(row, credentials));
    return views;
}

Result<ProviderView, std::string> provider_create(const ProviderCtx& ctx, const std::string& name,
                                                  const std::string& provider_type,
                                                  const std::string& base_url, const std::string& model,
                                                  const std::string& api_key, bool is_default) {
    std::string n = text_trim(name);
    std::string url = text_trim(base_url);
    std::string m = text_trim(model);
    const std::string key = text_trim(api_key);
    if (n.empty() || url.empty() || m.empty()) return fail(std::string(kFieldsBlank));
    if (key.empty()) return fail(std::string(kKeyBlank));
    // The last of the input checks, all of which come before the first write, so refused input
    // leaves neither a row nor a key behind.
    if (auto problem = llm_settings_problem(url, key)) return fail(std::move(*problem));

    ProviderConfig stored;
    {
        DbGuard guard = FM_TRY(db_lock(ctx.db));
        Connection& conn = guard.conn();
        std::vector<std::int64_t> previous_defaults;
        // Has to be read before the insert, since undo_insert needs the flags as they were without
        // the new row.
        if (is_default) previous_defaults = FM_TRY(db_text(default_ids(conn)));
        // The key reference starts empty because the entry name depends on the id that the insert
        // hands out. The name, URL and model are moved from here and must not be used below.
        const NewProviderConfig row{std::move(n), provider_type, std::move(url), std::move(m), "", is_default};
        const ProviderConfig inserted = FM_TRY(db_text(provider_repo_insert(conn, row, time_now())));
        const std::string entry = provider_key_entry(inserted.id);
        if (auto written = write_key(ctx.credentials, entry, key); !written) {
            undo_insert(conn, inserted.id, previous_defaults);
            return fail(written.error());
        }
        // Runs only after the key is stored, so the row does not name an entry that could not be
        // written.
        FM_TRY_VOID(db_text(provider_repo_set_key_ref(conn, inserted.id, entry)));
        // `inserted` was read before the reference was set. The view needs the current row,
        // because it looks up the key through api_key_ref.
        auto again = FM_TRY(db_text(provider_repo_get(conn, inserted.id)));
        if (!again) return fail(std::string(kProviderLost));
        stored = std::move(*again);
    }
    ai_data_changed_emit(ctx.events);
    return provider_view_build(stored, ctx.credentials);
}

Result<void, std::string> provider_update(const ProviderCtx& ctx, std::int64_t id, const std::string& name,
                                          const std::string& base_url, const std::string& model,
                                          const std::optional<std::string>& api_key, bool enabled) {
    const std::string n = text_trim(name);
    const std::string url = text_trim(base_url);
    const std::string m = text_trim(model);
    if (n.empty() || url.empty() || m.empty()) return fail(std::string(kFieldsBlank));
    std::optional<std::string> new_key;
    // No key and a key of blanks alone both mean that the stored key is kept.
    if (api_key) {
        std::string k = text_trim(*api_key);
        if (!k.empty()) new_key = std::move(k);
    }
    if (auto problem = llm_settings_problem(url, new_key.value_or(std::string()))) return fail(std::move(*problem));
    {
        DbGuard guard = FM_TRY(db_lock(ctx.db));
        Connection& conn = guard.conn();
        const auto row = FM_TRY(db_text(provider_repo_get(conn, id)));
        if (!row) return fail(std::string(kProviderMissing));
        // Goes before the row update, so a failed key write returns with the old settings still in
        // the row.
        if (new_key) FM_TRY_VOID(write_key(ctx.credentials, row->api_key_ref, *new_key));
        // Disabling a provider also takes the default flag from it, in the same statement, so it
        // cannot be left both disabled and default. Enabling it again does not bring the flag
        // back.
        FM_TRY_VOID(db_text(conn.execute(
            "UPDATE provider_config SET name = ?2, base_url = ?3, model = ?4, api_key_ref = ?5, enabled = ?6,\n"
            "is_default = CASE WHEN ?6 THEN is_default ELSE 0 END WHERE id = ?1",
            id, n, url, m, row->api_key_ref, enabled)));
    }
    ai_data_changed_emit(ctx.events);
    return {};
}

Result<void, std::string> provider_set_default(const ProviderCtx& ctx, std::int64_t id) {
    {
        DbGuard guard = FM_TRY(db_lock(ctx.db));
        const auto row = FM_TRY(db_text(provider_repo_get(guard.conn(), id)));
        // Looked up first so that an unknown id gets a message; an SQL update that matches no row
        // is no error by itself.
        if (!row) return fail(std::string(kProviderMissing));
        FM_TRY_VOID(db_text(provider_repo_set_default(guard.conn(), id)));
    }
    ai_data_changed_emit(ctx.events);
    return {};
}

Result<void, std::string> provider_delete(const ProviderCtx& ctx, std::int64_t id) {
    {
        DbGuard guard = FM_TRY(db_lock(ctx.db));
        Connection& conn = guard.conn();
        const auto row = FM_TRY(db_text(provider_repo_get(conn, id)));
        // An unknown id is not an error: there is no key to remove, the delete matches nothing and
        // the command still succeeds.
        if (row) {
            if (ctx.credentials == nullptr) return fail(credential_error_text(credential_store_missing()));
            // The key goes before the row. If removing it fails, the row and its reference are
            // still there and the delete can be tried again; the other order would lose the entry
            // name.
            auto removed = credential_delete(*ctx.credentials, row->api_key_ref);
            if (!removed) return fail(credential_error_text(removed.error()));
        }
        FM_TRY_VOID(db_text(conn.execute("DELETE FROM provider_config WHERE id = ?1", id)));
    }
    ai_data_changed_emit(ctx.events);
    return {};
}

}  // namespace fennimar

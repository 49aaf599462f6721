/*
 * Runs the SQL behind provider rows and turns results into ProviderConfig values. The reads share
 * one column list and one row mapper, so the two must change together. Writes that touch the
 * default flag run in a transaction, while the key reference is changed by a single statement. A
 * failed step returns early with its DbError; the single-row reads report an absent row as an
 * empty optional instead.
 */
#include "ai/provider_repo.h"

namespace fennimar {
namespace {

// `tail` is joined straight onto the table name, so it must start with a space. Values are bound
// as parameters, not written into it.
std::string select_providers(const char* tail) {
    return std::string("SELECT ") + PROVIDER_COLUMNS + " FROM provider_config" + tail;
}

Result<std::optional<ProviderConfig>, DbError> first_row(Statement& st) {
    if (!FM_TRY(st.step())) return std::optional<ProviderConfig>();
    return std::optional<ProviderConfig>(FM_TRY(provider_config_row_map(st)));
}

constexpr const char* kClearDefaults = "UPDATE provider_config SET is_default = 0";

}  // namespace

// Reads by position: index 0 is `id` and 8 is `created_at`, as in PROVIDER_COLUMNS. A column
// inserted in the middle of that list shifts every index after it.
Result<ProviderConfig, DbError> provider_config_row_map(const Statement& row) {
    ProviderConfig p;
    p.id = FM_TRY(row.column_i64(0));
    p.name = FM_TRY(row.column_text(1));
    p.provider_type = FM_TRY(row.column_text(2));
    p.base_url = FM_TRY(row.column_text(3));
    p.model = FM_TRY(row.column_text(4));
    p.api_key_ref = FM_TRY(row.column_text(5));
    p.is_default = FM_TRY(row.column_bool(6));
    p.enabled = FM_TRY(row.column_bool(7));
    p.created_at = FM_TRY(row.column_text(8));
    return p;
}

Result<std::optional<ProviderConfig>, DbError> provider_repo_get_default(Connection& conn) {
    Statement st = FM_TRY(conn.prepare(select_providers(" WHERE is_default = 1 AND enabled = 1 LIMIT 1")));
    return first_row(st);
}

Result<std::optional<ProviderConfig>, DbError> provider_repo_get(Connection& conn, std::int64_t id) {
    Statement st = FM_TRY(conn.prepare(select_providers(" WHERE id = ?1")));
    FM_TRY_VOID(st.bind(1, id));
    return first_row(st);
}

Result<std::vector<ProviderConfig>, DbError> provider_repo_list(Connection& conn) {
    Statement st = FM_TRY(conn.prepare(select_providers(" ORDER BY id ASC")));
    std::vector<ProviderConfig> out;
    while (FM_TRY(st.step())) out.push_back(FM_TRY(provider_config_row_map(st)));
    return out;
}

Result<ProviderConfig, DbError> provider_repo_insert(Connection& conn, const NewProviderConfig& row,
                                                     Instant now) {
    std::int64_t id = 0;
    {
        Transaction tx = FM_TRY(Transaction::begin(conn));
        if (row.is_default) FM_TRY_VOID(conn.execute(kClearDefaults));
        FM_TRY_VOID(conn.execute(
            "INSERT INTO provider_config\n"
            "(name, provider_type, base_url, model, api_key_ref, is_default, created_at)\n"
            "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)",
            row.name, row.provider_type, row.base_url, row.model, row.api_key_ref,
            static_cast<std::int64_t>(row.is_default ? 1 : 0), time_format(now)));
        // Read before any other insert can run on this connection, which would replace the value.
        // `id` lives outside the block because the read-back needs it after the commit.
        id = conn.last_insert_rowid();
        FM_TRY_VOID(tx.commit());
    }
    auto stored = FM_TRY(provider_repo_get(conn, id));
    if (!stored) return fail(db_error_corrupt("刚插入的 provider_config " + std::to_string(id) + " 不存在"));
    return std::move(*stored);
}

Result<void, DbError> provider_repo_set_default(Connection& conn, std::int64_t id) {
    Transaction tx = FM_TRY(Transaction::begin(conn));
    // The clear must come first; run after the next update, it would wipe the new default too.
    // That update also sets `enabled`, since provider_repo_get_default skips disabled rows.
    FM_TRY_VOID(conn.execute(kClearDefaults));
    FM_TRY_VOID(conn.execute("UPDATE provider_config SET is_default = 1, enabled = 1 WHERE id = ?1", id));
    return tx.commit();
}

Result<void, DbError> provider_repo_set_key_ref(Connection& conn, std::int64_t id,
                                                const std::string& api_key_ref) {
    // Arguments bind by number, not by place in the text: `id` is ?1 although ?2 appears first. An
    // id without a row changes nothing and still succeeds.
    FM_TRY_VOID(conn.execute("UPDATE provider_config SET api_key_ref = ?2 WHERE id = ?1", id, api_key_ref));
    return {};
}

}  // namespace fennimar

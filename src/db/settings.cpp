/*
 * Reads and writes the text settings in app_config. The flag and number readers all go through
 * config_get and differ only in how they treat a missing or unusable value, while a database error
 * is passed on and never replaced by the default. close_to_tray_enabled is the one function that
 * takes the Db lock itself.
 */
#include "db/settings.h"

#include "common/digits.h"

namespace fennimar {

Result<std::optional<std::string>, DbError> config_get(Connection& conn, std::string_view key) {
    Statement st = FM_TRY(conn.prepare("SELECT value FROM app_config WHERE key = ?1"));
    FM_TRY_VOID(st.bind(1, key));
    if (!FM_TRY(st.step())) return std::optional<std::string>();
    return std::optional<std::string>(FM_TRY(st.column_text(0)));
}

Result<void, DbError> config_write(Connection& conn, std::string_view key, std::string_view value) {
    FM_TRY_VOID(
        conn.execute("INSERT INTO app_config (key, value) VALUES (?1, ?2)\n"
                     "ON CONFLICT(key) DO UPDATE SET value = excluded.value",
                     key, value));
    return {};
}

Result<bool, DbError> config_get_flag(Connection& conn, std::string_view key) {
    auto value = FM_TRY(config_get(conn, key));
    return !value || *value != "0";
}

// Deleting a key without a row succeeds. Readers then fall back to their defaults, so deleting a
// switch turns it on.
Result<void, DbError> config_delete(Connection& conn, std::string_view key) {
    FM_TRY_VOID(conn.execute("DELETE FROM app_config WHERE key = ?1", key));
    return {};
}

Result<std::uint32_t, DbError> config_get_u32(Connection& conn, std::string_view key,
                                              std::uint32_t def, std::uint32_t max) {
    auto text = FM_TRY(config_get(conn, key));
    if (!text) return def;
    auto v = decimal_parse<std::uint32_t>(*text);
    // With max 100, "100" is returned as is and "101" gives def, not 100. def itself is not
    // checked against max.
    return v && *v <= max ? *v : def;
}

Result<std::int64_t, DbError> config_get_i64(Connection& conn, std::string_view key,
                                             std::int64_t def) {
    auto text = FM_TRY(config_get(conn, key));
    if (!text) return def;
    auto v = decimal_parse<std::int64_t>(*text);
    // "0" and "-5" parse but still give def.
    return v && *v >= 1 ? *v : def;
}

std::optional<bool> close_to_tray_enabled(Db& db) {
    // The guard lives to the end of the function, so the read runs under the lock.
    auto guard = db.lock();
    if (!guard) return std::nullopt;
    auto value = config_get_flag(guard->conn(), config_key::kCloseToTray);
    if (!value) return std::nullopt;
    return *value;
}

}  // namespace fennimar

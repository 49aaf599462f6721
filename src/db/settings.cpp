#include "db/settings.h"

#include "common/text_trim.h"

#include <charconv>
#include <type_traits>

namespace fennimar {
namespace {

// The whole text as a decimal number: an optional "+" (or "-" where T is signed), then digits.
template <class T>
std::optional<T> parse_decimal(std::string_view s) {
    bool plus = !s.empty() && s.front() == '+';
    if (plus) s.remove_prefix(1);
    if (s.empty()) return std::nullopt;
    bool minus = s.front() == '-';
    if (minus && (plus || std::is_unsigned_v<T>)) return std::nullopt;
    size_t first_digit = minus ? 1 : 0;
    if (first_digit >= s.size() || s[first_digit] < '0' || s[first_digit] > '9') {
        return std::nullopt;
    }
    T value{};
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return value;
}

}  // namespace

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

Result<void, std::string> config_upsert(Connection& conn, std::string_view key, std::string value) {
    if (auto r = config_write(conn, key, value); !r) return fail(db_error_display(r.error()));
    return {};
}

Result<void, DbError> config_delete(Connection& conn, std::string_view key) {
    FM_TRY_VOID(conn.execute("DELETE FROM app_config WHERE key = ?1", key));
    return {};
}

Result<std::uint32_t, DbError> config_get_u32(Connection& conn, std::string_view key,
                                              std::uint32_t def, std::uint32_t max) {
    auto text = FM_TRY(config_get(conn, key));
    if (!text) return def;
    auto v = parse_decimal<std::uint32_t>(*text);
    return v && *v <= max ? *v : def;
}

Result<std::int64_t, DbError> config_get_i64(Connection& conn, std::string_view key,
                                             std::int64_t def) {
    auto text = FM_TRY(config_get(conn, key));
    if (!text) return def;
    auto v = parse_decimal<std::int64_t>(*text);
    return v && *v >= 1 ? *v : def;
}

Result<ReminderSchedule, DbError> reminder_schedule_get(Connection& conn) {
    ReminderSchedule s;
    s.enabled = FM_TRY(config_get_flag(conn, config_key::kReminderEnabled));
    s.weekday = FM_TRY(config_get_u32(conn, config_key::kReminderWeekday, 1, 6));
    s.hour = FM_TRY(config_get_u32(conn, config_key::kReminderHour, 9, 23));
    return s;
}

std::optional<std::int64_t> pin_goal_id_parse(std::string_view piece) {
    return parse_decimal<std::int64_t>(text_trim(piece));
}

Result<std::vector<std::int64_t>, DbError> pin_goals_get(Connection& conn) {
    std::vector<std::int64_t> ids;
    auto text = FM_TRY(config_get(conn, config_key::kPinGoals));
    if (!text) return ids;
    std::string_view rest = *text;
    while (true) {
        size_t comma = rest.find(',');
        if (auto id = pin_goal_id_parse(rest.substr(0, comma))) ids.push_back(*id);
        if (comma == std::string_view::npos) break;
        rest.remove_prefix(comma + 1);
    }
    return ids;
}

Result<void, DbError> pin_goals_set(Connection& conn, std::span<const std::int64_t> ids) {
    std::string text;
    for (size_t i = 0; i < ids.size(); ++i) {
        if (i > 0) text += ',';
        text += std::to_string(ids[i]);
    }
    return config_write(conn, config_key::kPinGoals, text);
}

std::optional<bool> close_to_tray_enabled(Db& db) {
    auto guard = db.lock();
    if (!guard) return std::nullopt;
    auto value = config_get_flag(guard->conn(), config_key::kCloseToTray);
    if (!value) return std::nullopt;
    return *value;
}

}  // namespace fennimar

/*
 * Reads and writes the pinned goal ids as one comma-separated text in the config table, with no
 * transaction or lock of its own.
 */
#include "pin/settings.h"

#include <string>

#include "common/digits.h"
#include "common/text_trim.h"
#include "db/settings.h"

namespace fennimar {

std::optional<std::int64_t> pin_goal_id_parse(std::string_view piece) {
    return decimal_parse<std::int64_t>(text_trim(piece));
}

Result<std::vector<std::int64_t>, DbError> pin_goals_get(Connection& conn) {
    std::vector<std::int64_t> ids;
    auto text = FM_TRY(config_get(conn, config_key::kPinGoals));
    if (!text) return ids;
    std::string_view rest = *text;
    while (true) {
        size_t comma = rest.find(',');
        // When no comma is left, substr takes the whole rest and the loop ends after this piece.
        // "7, x,7" gives 7 and 7.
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

}  // namespace fennimar

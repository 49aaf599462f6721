/*
 * Holds the command set as one constant array and finds its entries by name or by position.
 * command_find hands out pointers into the array, and command_index turns such an entry back into
 * its position, which CommandRegistry uses as the slot of the bound body. The array is built at
 * compile time and never changes, so these pointers stay valid for the whole run and may be kept
 * by tasks. Positions are computed from addresses and not stored, so rows can be inserted or moved
 * without renumbering.
 */
#include "ipc/command_table.h"

namespace fennimar {
namespace {

using enum ArgKind;
// Shorthands for the second and third column of a row, the route and the handles.
constexpr Route S = Route::Sync;
constexpr Route A = Route::Async;
constexpr Handles N = kNoHandles;
constexpr Handles APP = kApp;
constexpr Handles DB = kDb;
// Stays a Handles constant because the header's operator| is constexpr and casts back to the enum;
// the built-in operator would give an int, which does not convert to Handles by itself.
constexpr Handles APP_DB = kApp | kDb;

// A row is name, route, handles, arguments. The argument order decides which refusal a page sees
// first: goal_set_status sent with an empty object complains about `id`, never about `status`.
// Keys must equal the payload's member names exactly, and the kind must match the accessor the
// body uses on Call. A row can hold kMaxArgs arguments, and report_generate uses all six; a
// seventh would index past arg_storage, which is no constant expression and so fails to compile.
// Names must be unique, since the lookup stops at the first match.
constexpr CommandSpec kCommands[] = {
    // Goal tracking.
    {"goal_get", S, DB, {{"id", I64}}},
    {"goal_list", S, DB, {{"status", TextOrNull}}},
    {"goal_list_with_subgoals", S, DB, {{"status", TextOrNull}}},
    {"goal_subgoals", S, DB, {{"parentId", I64}}},
    {"goal_counts", S, DB, {}},
    {"sidebar_state", S, DB, {}},
    {"goal_create",
     S,
     APP_DB,
     {{"title", Text},
      {"description", TextOrNull},
      {"dueDate", TextOrNull},
      {"parentId", I64OrNull}}},
    {"goal_update_meta",
     S,
     APP_DB,
     {{"id", I64}, {"title", Text}, {"description", TextOrNull}, {"dueDate", TextOrNull}}},
    {"goal_set_status", S, APP_DB, {{"id", I64}, {"status", Text}}},
    {"goal_delete", S, APP_DB, {{"id", I64}}},
    {"goal_summary_adopt", S, APP_DB, {{"goalId", I64}, {"summary", Text}}},
    {"progress_list", S, DB, {{"goalId", I64}}},
    {"progress_create",
     S,
     APP_DB,
     {{"goalId", I64}, {"rawText", Text}, {"source", Text}, {"entryDate", TextOrNull}}},
    {"progress_update_text", S, APP_DB, {{"id", I64}, {"rawText", Text}}},
    {"progress_delete", S, APP_DB, {{"id", I64}}},
    {"todo_list", S, DB, {{"goalId", I64}}},
    {"todo_create", S, APP_DB, {{"goalId", I64}, {"text", Text}}},
    {"todo_create_batch", S, APP_DB, {{"goalId", I64}, {"texts", TextList}}},
    {"todo_set_status", S, APP_DB, {{"id", I64}, {"done", Bool}}},
    {"todo_update_text", S, APP_DB, {{"id", I64}, {"text", Text}}},
    {"todo_delete", S, APP_DB, {{"id", I64}}},
    {"provider_list", S, DB, {}},
    {"provider_create",
     S,
     APP_DB,
     {{"name", Text},
      {"providerType", Text},
      {"baseUrl", Text},
      {"model", Text},
      {"apiKey", Text},
      {"isDefault", Bool}}},
    {"provider_update",
     S,
     APP_DB,
     {{"id", I64},
      {"name", Text},
      {"baseUrl", Text},
      {"model", Text},
      {"apiKey", TextOrNull},
      {"enabled", Bool}}},
    {"provider_set_default", S, APP_DB, {{"id", I64}}},
    {"provider_delete", S, APP_DB, {{"id", I64}}},
    {"report_generate",
     S,
     APP_DB | kReportCtx,
     {{"goalIds", I64List},
      {"startUtc", Text},
      {"endUtc", Text},
      {"dateRangeLabel", Text},
      {"mode", Text},
      {"style", Text}}},
    {"report_cancel", S, kReportCtx, {{"reqId", U64}}},
    {"report_style_get", S, DB, {}},
    {"report_style_set", S, DB, {{"style", Text}}},
    {"digest_list", S, DB, {}},
    {"digest_dismiss", S, APP_DB, {{"id", I64}}},
    {"digest_dismiss_all", S, APP_DB, {}},
    {"reminder_unread_count", S, DB, {}},
    {"reminder_settings_get", S, DB, {}},
    {"reminder_settings_set",
     S,
     APP_DB,
     {{"enabled", Bool},
      {"weekday", U32},
      {"hour", U32},
      {"idleDays", I64},
      {"dueSoonDays", I64},
      {"pausedDays", I64}}},
    {"reminder_run_now", S, APP, {}},
    {"close_to_tray_get", S, DB, {}},
    {"close_to_tray_set", S, DB, {{"enabled", Bool}}},
    {"theme_broadcast", S, APP, {{"mode", Text}}},
    // Application shell and window commands.
    {"get_autostart", S, APP, {}},
    {"set_autostart", S, APP, {{"enabled", Bool}}},
    {"launched_via_autostart", S, N, {}},
    {"reveal_main_window", S, APP, {}},
    {"app_quit", S, APP, {}},
    {"tray_menu_show", S, APP, {{"width", F64}, {"height", F64}}},
    {"tray_menu_hide", S, APP, {}},
    {"tray_open_main", S, APP, {}},
    {"tray_open_settings", S, APP, {}},
    {"quick_capture_open", S, APP, {{"goalId", I64}}},
    {"quick_capture_hide", S, APP, {}},
    // AI assistance.
    {"goal_summarize", A, DB, {{"goalId", I64}}},
    {"progress_parse", A, DB, {{"text", Text}, {"existingTodos", TextListOrNull}}},
    {"progress_distill", A, APP_DB, {{"entryId", I64}}},
    {"provider_test", A, DB, {{"id", I64}}},
    {"provider_test_config", A, N, {{"baseUrl", Text}, {"model", Text}, {"apiKey", Text}}},
    // Pin window.
    {"pin_goals", S, DB, {}},
    {"pin_selected_ids", S, DB, {}},
    {"pin_set_selection", S, APP_DB, {{"ids", I64List}}},
    {"pin_toggle", S, APP, {}},
    {"pin_hide", S, APP, {}},
    {"pin_visible_get", S, APP, {}},
    {"pin_state_get", S, APP, {}},
    {"pin_frontend_ready", S, APP, {}},
    {"pin_set_collapsed", S, APP, {{"collapsed", Bool}}},
    {"pin_set_peeking", S, APP, {{"peeking", Bool}}},
    {"pin_resize", S, APP, {{"width", F64}, {"height", F64}, {"dockOuterHeight", F64OrNull}}},
    {"pin_begin_drag", S, APP, {{"source", DragSourceOrNull}}},
    {"pin_end_drag", S, APP, {}},
    {"pin_cancel_drag", S, APP, {}},
    {"pin_undock", S, APP, {}},
    {"pin_restore_from_dock", S, APP, {}},
    {"pin_collapse_from_preview", S, APP, {}},
    {"pin_shell_commit_dock", S, APP, {{"side", DockSide}, {"outerHeight", F64}}},
    {"pin_dock_surface_ready", S, APP, {{"width", F64}, {"height", F64}}},
    {"pin_dock_resize", S, APP, {{"width", F64}, {"height", F64}}},
    {"pin_open_goal", S, APP, {{"goalId", I64}}},
    // Account and sync.
    {"auth_state", S, APP, {}},
    {"auth_send_code", A, APP, {{"phone", Text}}},
    {"auth_login_sms", A, APP, {{"phone", Text}, {"code", Text}}},
    {"auth_login_password", A, APP, {{"phone", Text}, {"password", Text}}},
    {"auth_register", A, APP, {{"phone", Text}, {"code", Text}, {"password", Text}}},
    {"auth_reset_password", A, APP, {{"phone", Text}, {"code", Text}, {"password", Text}}},
    {"auth_logout", S, APP, {}},
    {"sync_status", S, APP_DB, {}},
    {"sync_set_interval", S, APP_DB, {{"secs", I64}}},
    {"sync_now", A, APP, {}},
};

// Must change together with the rows, so a lost or doubled line stops the build. It checks the
// count alone and does not notice a misspelt or repeated name.
static_assert(std::size(kCommands) == 87);

// These bounds are written by hand and must cover the table: goal_get has 8 characters and
// pin_collapse_from_preview has 25. A command with a shorter or longer name would compile but
// never be found until they are widened.
constexpr std::size_t kShortestName = 8;
constexpr std::size_t kLongestName = 25;

}  // namespace

std::span<const CommandSpec> command_table() {
    return kCommands;
}

// The result points into the table itself, so it can be passed to command_index. An empty name
// fails the length test and gives null.
const CommandSpec* command_find(std::string_view name) {
    // The length test keeps junk names from costing more than one comparison.
    if (name.size() < kShortestName || name.size() > kLongestName) return nullptr;
    // Rows are tried in order. "goal_list" skips goal_get because the sizes differ, 9 against 8,
    // and stops at the second row.
    for (const auto& spec : kCommands) {
        if (spec.name.size() == name.size() && spec.name == name) return &spec;
    }
    return nullptr;
}

// `spec` must be an element of the table, not a copy of one, because subtracting pointers is only
// defined within one array. The entry of goal_list, the second row, gives 1.
std::size_t command_index(const CommandSpec& spec) {
    return static_cast<std::size_t>(&spec - kCommands);
}

}  // namespace fennimar

#pragma once
// Cloud sync's keys in app_config: the server, the schedule, the pull cursor and the account.

#include <string_view>

namespace fennimar::config_key {

inline constexpr std::string_view kSyncBaseUrl = "sync_base_url";
inline constexpr std::string_view kSyncIntervalSecs = "sync_interval_secs";
inline constexpr std::string_view kSyncLastServerSeq = "sync_last_server_seq";
inline constexpr std::string_view kSyncLastOkAt = "sync_last_ok_at";
inline constexpr std::string_view kAuthUserId = "auth_user_id";
inline constexpr std::string_view kAuthPhone = "auth_phone";
inline constexpr std::string_view kAuthAccessExpiresAt = "auth_access_expires_at";
// The account whose pulls moved the cursor; kept across a logout, unlike auth_user_id.
inline constexpr std::string_view kSyncCursorUserId = "sync_cursor_user_id";

}  // namespace fennimar::config_key

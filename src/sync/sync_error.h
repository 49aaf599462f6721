#pragma once
// The error of every account and sync operation: a code the callers tell apart and a detail
// text. The pages only ever see sync_error_text of it.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace fennimar {

namespace sync_code {
inline constexpr std::string_view kNetwork = "NETWORK";
inline constexpr std::string_view kInternal = "INTERNAL";
inline constexpr std::string_view kNotLoggedIn = "NOT_LOGGED_IN";
inline constexpr std::string_view kUnauthorized = "UNAUTHORIZED";
inline constexpr std::string_view kPasswordLoginFailed = "PASSWORD_LOGIN_FAILED";
// A record on the server too large to pull even alone.
inline constexpr std::string_view kRecordTooLarge = "RECORD_TOO_LARGE";
// Records the server refused as too large; they wait until they change.
inline constexpr std::string_view kRecordsRefused = "RECORDS_REFUSED";
}  // namespace sync_code

struct SyncError {
    std::string code;
    std::string message;
    // The task's stop ended the operation: no failure, and nothing to show. Apart from the code,
    // which a server may set to any text.
    bool stopped = false;
    // What the answer was, for callers that act on it; never shown. 0: no answer came.
    std::uint16_t http_status = 0;
    // The answer's body outgrew the cap of the call: its declared length when it gave one.
    bool body_over_cap = false;
    std::optional<std::uint64_t> declared_length;

    bool is(std::string_view c) const { return code == c; }
};

SyncError sync_error_new(std::string_view code, std::string message);
SyncError sync_error_internal(std::string message);
// NETWORK "网络连接失败:{}" with the transport's own description.
SyncError sync_error_from_str(std::string_view detail);
SyncError sync_error_not_logged_in();
SyncError sync_error_stopped();

// The text for the user: a fixed text for the known codes, else the message, else
// "请求失败({code})".
std::string sync_error_text(const SyncError& e);

}  // namespace fennimar

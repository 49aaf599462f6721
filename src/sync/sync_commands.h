#pragma once
// The account and sync commands: inputs checked with fixed texts before anything is sent,
// failures answered as one text for the page.

#include <string>

#include "common/result.h"
#include "sync/sync_app.h"
#include "sync/views.h"

namespace fennimar {

// Eleven ASCII digits, the first 1.
bool phone_valid(std::string_view phone);

Result<void, std::string> auth_send_code(const SyncApp& app, std::string_view phone);
Result<AuthState, std::string> auth_login_sms(const SyncApp& app, std::string_view phone,
                                              std::string_view code);
Result<AuthState, std::string> auth_login_password(const SyncApp& app, std::string_view phone,
                                                   std::string_view password);
Result<AuthState, std::string> auth_register(const SyncApp& app, std::string_view phone,
                                             std::string_view code, std::string_view password);
Result<AuthState, std::string> auth_reset_password(const SyncApp& app, std::string_view phone,
                                                   std::string_view code,
                                                   std::string_view password);
Result<SyncResult, std::string> sync_now(const SyncApp& app);
// Clears the session and emits "auth-changed" with null; never fails.
void auth_logout(const SyncApp& app);

}  // namespace fennimar

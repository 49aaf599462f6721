#pragma once
// The provider commands of the settings page. They run on the main thread and hold the Db lock
// from their first read to their last write, credential writes included; "data-changed" goes
// out after the lock is released. Keys live only in the credential store, under "provider-{id}";
// the pages see a hint of the last four characters at most.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ai/provider_records.h"
#include "ai/views.h"
#include "common/result.h"
#include "db/db.h"
#include "runtime/credentials.h"
#include "runtime/emitter.h"

namespace fennimar {

struct ProviderCtx {
    Db& db;
    Emitter& events;
    CredentialStore* credentials;  // null when start-up registered none: every access fails
};

// "provider-{id}".
std::string provider_key_entry(std::int64_t id);

// The view of a row; `key_hint` null when the key cannot be read or is not there, "" for an
// empty key, four bullets for up to four characters, else eight bullets and the last four.
ProviderView provider_view_build(const ProviderConfig& row, CredentialStore* credentials);
std::optional<std::string> provider_key_hint(std::string_view key);

Result<std::vector<ProviderView>, std::string> provider_list(Db& db, CredentialStore* credentials);
Result<ProviderView, std::string> provider_create(const ProviderCtx& ctx, const std::string& name,
                                                  const std::string& provider_type,
                                                  const std::string& base_url, const std::string& model,
                                                  const std::string& api_key, bool is_default);
Result<void, std::string> provider_update(const ProviderCtx& ctx, std::int64_t id, const std::string& name,
                                          const std::string& base_url, const std::string& model,
                                          const std::optional<std::string>& api_key, bool enabled);
Result<void, std::string> provider_set_default(const ProviderCtx& ctx, std::int64_t id);
Result<void, std::string> provider_delete(const ProviderCtx& ctx, std::int64_t id);

}  // namespace fennimar

#pragma once
// The credential store: secrets by entry name under the service "Fennimar", kept by the platform's
// secure storage and never in the database, a file or a log. Platforms implement
// CredentialStore (platform/); the rest of the program finds it as managed state and calls
// credential_get/set/delete, so the interface lives down here with the other shared handles.

#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"

namespace fennimar {

inline constexpr std::string_view kCredentialService = "Fennimar";

// A failed credential operation; `text` is its display text.
struct CredentialError {
    std::string text;
};

// One platform's secure storage. Called only after the limits below were checked.
class CredentialStore {
  public:
    virtual ~CredentialStore() = default;
    // The stored bytes, or none when there is no such entry.
    virtual Result<std::optional<std::string>, CredentialError> read(std::string_view entry) = 0;
    // Creates or replaces the entry.
    virtual Result<void, CredentialError> write(std::string_view entry,
                                                std::string_view secret) = 0;
    // Removes the entry; a missing entry is success.
    virtual Result<void, CredentialError> remove(std::string_view entry) = 0;
};

// Limits every platform keeps, so an entry stays portable between them.
inline constexpr std::size_t kCredentialUserMax = 513;          // entry name, UTF-16 units
inline constexpr std::size_t kCredentialTargetMax = 32767;      // "{entry}.Fennimar", UTF-16 units
inline constexpr std::size_t kCredentialSecretBytesMax = 2560;  // secret as UTF-16, bytes

// The secret, or none when the entry does not exist; stored bytes that are not UTF-8 fail with
// "Data is not UTF-8 encoded".
Result<std::optional<std::string>, CredentialError> credential_get(CredentialStore& store,
                                                                   std::string_view entry);
// Stores the secret (at most 1280 UTF-16 units), replacing an earlier one.
Result<void, CredentialError> credential_set(CredentialStore& store, std::string_view entry,
                                             std::string_view secret);
// Deletes the entry; a missing entry is success.
Result<void, CredentialError> credential_delete(CredentialStore& store, std::string_view entry);

// Display texts shared by the implementations.
CredentialError credential_error_unreachable(std::string_view detail);  // "Couldn't access ..."
CredentialError credential_error_platform(std::string_view detail);     // "Platform secure ..."
CredentialError credential_error_not_utf8();                            // "Data is not UTF-8 ..."

}  // namespace fennimar

/*
 * Puts one set of checks in front of every CredentialStore. Getting, setting and deleting each run
 * check_entry first and reach the store only when it passes, so a bad name fails with the same
 * text on every platform. Names and secrets arrive as UTF-8 but are measured in UTF-16 units.
 */
#include "runtime/credentials.h"

#include "common/utf8.h"

namespace fennimar {
namespace {

CredentialError too_long(std::string_view field, std::size_t limit) {
    return {"Attribute '" + std::string(field) + "' is longer than platform limit of " +
            std::to_string(limit) + " chars"};
}

Result<void, CredentialError> check_entry(std::string_view entry) {
    auto user = utf16_length(entry);
    if (!user) return fail(credential_error_platform("entry name is not valid UTF-8"));
    if (*user > kCredentialUserMax) return fail(too_long("user", kCredentialUserMax));
    // Length of "{entry}.Fennimar", the 1 being the dot. The service name is ASCII, so its byte
    // count equals its UTF-16 units: a 10-unit entry gives 10 + 1 + 8 = 19.
    std::size_t target = *user + 1 + kCredentialService.size();
    if (target > kCredentialTargetMax) return fail(too_long("target", kCredentialTargetMax));
    return {};
}

}  // namespace

CredentialError credential_error_unreachable(std::string_view detail) {
    return {"Couldn't access platform secure storage: " + std::string(detail)};
}

CredentialError credential_error_platform(std::string_view detail) {
    return {"Platform secure storage failure: " + std::string(detail)};
}

CredentialError credential_error_not_utf8() {
    return {"Data is not UTF-8 encoded"};
}

Result<std::optional<std::string>, CredentialError> credential_get(CredentialStore& store,
                                                                   std::string_view entry) {
    FM_TRY_VOID(check_entry(entry));
    auto secret = FM_TRY(store.read(entry));
    // A missing entry skips the check and is returned as none, which is a success.
    if (secret && !utf8_valid(*secret)) return fail(credential_error_not_utf8());
    return secret;
}

Result<void, CredentialError> credential_set(CredentialStore& store, std::string_view entry,
                                             std::string_view secret) {
    FM_TRY_VOID(check_entry(entry));
    auto units = utf16_length(secret);
    if (!units) return fail(credential_error_not_utf8());
    // A UTF-16 unit takes two bytes: 1280 units make 2560 and pass, 1281 make 2562 and fail before
    // anything is written.
    if (*units * 2 > kCredentialSecretBytesMax) {
        return fail(too_long("password encoded as UTF-16", kCredentialSecretBytesMax));
    }
    return store.write(entry, secret);
}

Result<void, CredentialError> credential_delete(CredentialStore& store, std::string_view entry) {
    FM_TRY_VOID(check_entry(entry));
    return store.remove(entry);
}

}  // namespace fennimar

#pragma once
// The observable rules of the credential operations, run against any CredentialStore
// (the in-memory one in unit tests, a real keyring in the keyring test).

#include "runtime/credentials.h"

namespace fennimar::test {

// Round trips, replacement, missing entries, the size limits at their boundary and stored bytes
// that are not UTF-8. Entry names start with `prefix` so runs never meet each other.
void check_credential_rules(CredentialStore& store, const std::string& prefix);

}  // namespace fennimar::test

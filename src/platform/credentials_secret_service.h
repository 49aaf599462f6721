#pragma once
// The Linux credential store: the desktop's Secret Service (GNOME Keyring and others) over D-Bus.
// Items carry the attributes service = "Fennimar" and account = the entry name.

#include "runtime/credentials.h"

namespace fennimar {

class SecretServiceCredentialStore : public CredentialStore {
  public:
    Result<std::optional<std::string>, CredentialError> read(std::string_view entry) override;
    Result<void, CredentialError> write(std::string_view entry, std::string_view secret) override;
    Result<void, CredentialError> remove(std::string_view entry) override;
};

}  // namespace fennimar

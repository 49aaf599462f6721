#pragma once
// A credential store held in memory: for tests, and never written anywhere.

#include <map>
#include <mutex>

#include "runtime/credentials.h"

namespace fennimar {

class MemoryCredentialStore : public CredentialStore {
  public:
    Result<std::optional<std::string>, CredentialError> read(std::string_view entry) override;
    Result<void, CredentialError> write(std::string_view entry, std::string_view secret) override;
    Result<void, CredentialError> remove(std::string_view entry) override;

    // Number of entries held.
    std::size_t size() const;
    // Every later operation fails with this error (none restores normal work).
    void fail_with(std::optional<CredentialError> error);

  private:
    mutable std::mutex mutex_;
    std::map<std::string, std::string, std::less<>> entries_;
    std::optional<CredentialError> failure_;
};

}  // namespace fennimar

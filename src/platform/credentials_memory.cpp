/*
 * Keeps credentials in a map behind one mutex, so calls from several threads take turns. Read,
 * write and remove first look at a set failure and hand it back, leaving the map as it was; size
 * still counts the entries while a failure is set.
 */
#include "platform/credentials_memory.h"

namespace fennimar {

Result<std::optional<std::string>, CredentialError> MemoryCredentialStore::read(
    std::string_view entry) {
    std::lock_guard lk(mutex_);
    if (failure_) return fail(*failure_);
    auto it = entries_.find(entry);
    // A missing entry is a success without a value, which keeps it apart from a stored empty
    // secret.
    if (it == entries_.end()) return std::optional<std::string>();
    return std::optional<std::string>(it->second);
}

Result<void, CredentialError> MemoryCredentialStore::write(std::string_view entry,
                                                           std::string_view secret) {
    std::lock_guard lk(mutex_);
    if (failure_) return fail(*failure_);
    entries_.insert_or_assign(std::string(entry), std::string(secret));
    return {};
}

Result<void, CredentialError> MemoryCredentialStore::remove(std::string_view entry) {
    std::lock_guard lk(mutex_);
    if (failure_) return fail(*failure_);
    if (auto it = entries_.find(entry); it != entries_.end()) entries_.erase(it);
    return {};
}

std::size_t MemoryCredentialStore::size() const {
    std::lock_guard lk(mutex_);
    return entries_.size();
}

void MemoryCredentialStore::fail_with(std::optional<CredentialError> error) {
    std::lock_guard lk(mutex_);
    failure_ = std::move(error);
}

}  // namespace fennimar

#pragma once
// Application-wide state registered once by type at start-up and looked up by commands.
//
// Threads: start-up and the set-up step register on the main thread; commands and tasks look
// up from any thread. The set-up step seals the registry when it ends, and the command door
// refuses a page call while it is unsealed, so every lookup a command makes finds the state
// complete. The lock keeps a task started during the set-up step safe as well.

#include <any>
#include <atomic>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <typeindex>
#include <unordered_map>

namespace fennimar {

class ManagedState {
public:
    // Registers the one instance of T; a second registration of the same type, or any after
    // seal(), is refused.
    template <class T>
    bool manage(std::shared_ptr<T> value) {
        std::unique_lock lock(mutex_);
        if (sealed_.load(std::memory_order_relaxed)) return false;
        return states_.try_emplace(std::type_index(typeid(T)), std::move(value)).second;
    }

    // The registered instance, or null when T was never registered.
    template <class T>
    T* get() const {
        std::shared_lock lock(mutex_);
        auto it = states_.find(std::type_index(typeid(T)));
        if (it == states_.end()) return nullptr;
        return std::any_cast<const std::shared_ptr<T>&>(it->second).get();
    }

    // Registration is over: from now on the registry only answers.
    void seal() { sealed_.store(true, std::memory_order_release); }
    bool sealed() const { return sealed_.load(std::memory_order_acquire); }

private:
    mutable std::shared_mutex mutex_;
    std::unordered_map<std::type_index, std::any> states_;
    std::atomic<bool> sealed_{false};
};

}  // namespace fennimar

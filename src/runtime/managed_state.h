#pragma once
// Application-wide state registered once by type at start-up and looked up by commands.

#include <any>
#include <memory>
#include <typeindex>
#include <unordered_map>

namespace fennimar {

class ManagedState {
public:
    // Registers the one instance of T; a second registration of the same type is refused.
    template <class T>
    bool manage(std::shared_ptr<T> value) {
        return states_.try_emplace(std::type_index(typeid(T)), std::move(value)).second;
    }

    // The registered instance, or null when T was never registered.
    template <class T>
    T* get() const {
        auto it = states_.find(std::type_index(typeid(T)));
        if (it == states_.end()) return nullptr;
        return std::any_cast<const std::shared_ptr<T>&>(it->second).get();
    }

private:
    std::unordered_map<std::type_index, std::any> states_;
};

}  // namespace fennimar

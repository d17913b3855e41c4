#pragma once
// The application's managed states, one per type (`AppState`, `NleState`,
// `AgentBridge`, ...). Registered by the application builder before any
// window exists; command bodies receive them by reference.

#include <memory>
#include <mutex>
#include <string_view>
#include <typeindex>
#include <unordered_map>

namespace vexlo::commands {

// The key that names an injected state in failure texts. A state type may
// specialise it (the agent bridge is "bridge").
template <class S>
inline constexpr std::string_view managed_state_key = "state";

class ManagedStates {
 public:
  // False (and nothing changes) when a state of that type is already managed.
  template <class S>
  bool manage(std::shared_ptr<S> state) {
    std::lock_guard lock(mutex_);
    return states_.try_emplace(std::type_index(typeid(S)), std::move(state)).second;
  }

  template <class S>
  std::shared_ptr<S> get() const {
    std::lock_guard lock(mutex_);
    auto it = states_.find(std::type_index(typeid(S)));
    if (it == states_.end()) return nullptr;
    return std::static_pointer_cast<S>(it->second);
  }

 private:
  mutable std::mutex mutex_;  // held only for the map lookup
  std::unordered_map<std::type_index, std::shared_ptr<void>> states_;
};

}  // namespace vexlo::commands

#pragma once
// A callback a caller may leave empty, turned into one that does nothing, so
// the code that holds it calls it without asking first.

#include <functional>
#include <utility>

namespace vexlo {

template <class... Args>
std::function<void(Args...)> or_nothing(std::function<void(Args...)> callback) {
  if (callback) return callback;
  return [](Args...) {};
}

}  // namespace vexlo

#pragma once
// The result of an update-safety operation: a value or a structured error.
// Callers keep the structure (the kind decides what they do next) and render
// it with its debug text when it has to become a code or a message.

#include <cassert>
#include <optional>
#include <utility>
#include <variant>

namespace vexlo::update_safety {

template <class T, class E>
class [[nodiscard]] Outcome {
 public:
  Outcome(T value) : state_(std::in_place_index<0>, std::move(value)) {}
  Outcome(E error) : state_(std::in_place_index<1>, std::move(error)) {}

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { assert(ok()); return std::get<0>(state_); }
  const T& value() const& { assert(ok()); return std::get<0>(state_); }
  T&& value() && { assert(ok()); return std::get<0>(std::move(state_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  const E& error() const& { assert(!ok()); return std::get<1>(state_); }
  E&& error() && { assert(!ok()); return std::get<1>(std::move(state_)); }

 private:
  std::variant<T, E> state_;
};

template <class E>
class [[nodiscard]] Outcome<void, E> {
 public:
  Outcome() = default;
  Outcome(E error) : error_(std::move(error)) {}

  bool ok() const { return !error_.has_value(); }
  explicit operator bool() const { return ok(); }
  const E& error() const& { assert(!ok()); return *error_; }
  E&& error() && { assert(!ok()); return std::move(*error_); }

 private:
  std::optional<E> error_;
};

}  // namespace vexlo::update_safety

// Returns the error of an Outcome expression from the enclosing function.
#define VX_US_TRY(expr)                              \
  do {                                               \
    auto&& vx_us_result_ = (expr);                   \
    if (!vx_us_result_.ok())                         \
      return std::move(vx_us_result_).error();       \
  } while (0)

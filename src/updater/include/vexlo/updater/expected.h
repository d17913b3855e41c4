#pragma once
// A value or a failure kind without text. The updater's trust checks report
// bare kinds (a verification failure, an `UpdateFault`): callers choose what
// the user sees, and nothing a refused input said may leak into it.

#include <cassert>
#include <utility>
#include <variant>

namespace vexlo::updater {

template <class E>
struct Failure {
  E kind;
};

template <class E>
Failure<E> fail(E kind) {
  return Failure<E>{kind};
}

template <class T, class E>
class [[nodiscard]] Expected {
 public:
  Expected(T value) : state_(std::in_place_index<0>, std::move(value)) {}
  Expected(Failure<E> failure) : state_(std::in_place_index<1>, failure.kind) {}

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }
  T& value() & { assert(ok()); return std::get<0>(state_); }
  const T& value() const& { assert(ok()); return std::get<0>(state_); }
  T&& value() && { assert(ok()); return std::get<0>(std::move(state_)); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  E error() const { assert(!ok()); return std::get<1>(state_); }

 private:
  std::variant<T, E> state_;
};

template <class E>
class [[nodiscard]] Expected<void, E> {
 public:
  Expected() = default;
  Expected(Failure<E> failure) : failed_(true), kind_(failure.kind) {}

  bool ok() const { return !failed_; }
  explicit operator bool() const { return ok(); }
  E error() const { assert(!ok()); return kind_; }

 private:
  bool failed_ = false;
  E kind_{};
};

}  // namespace vexlo::updater

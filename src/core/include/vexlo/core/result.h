#pragma once
// Results of fallible operations. Every fallible operation in the program
// returns one of these; exceptions never cross a command, thread or callback
// boundary. The error carries the system's own code (an upper-case string such
// as "MEDIA_GRANT_DENIED") and the message shown or logged for it. A piece's
// codes are its family: constants beside the piece (`io::kNotFound`), and what
// a refusal carries beyond its code and message for the callers who decide on
// it (a limit's figures, a recovery flag) is its typed detail.

#include <cassert>
#include <concepts>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <typeinfo>
#include <utility>
#include <variant>

namespace vexlo {

// One record of any type, or none: what an error carries beyond its code and
// message. Copies share the record, which never changes once made.
class ErrorDetail {
 public:
  ErrorDetail() = default;

  template <class D>
  static ErrorDetail of(D detail) {
    ErrorDetail made;
    made.value_ = std::make_shared<const D>(std::move(detail));
    made.type_ = &typeid(D);
    made.equal_ = [](const void* a, const void* b) {
      if constexpr (std::equality_comparable<D>) {
        return *static_cast<const D*>(a) == *static_cast<const D*>(b);
      } else {
        return a == b;
      }
    };
    return made;
  }

  // The record when it is a D, else none.
  template <class D>
  const D* get() const {
    return value_ && *type_ == typeid(D) ? static_cast<const D*>(value_.get()) : nullptr;
  }

  bool empty() const { return !value_; }

  bool operator==(const ErrorDetail& other) const {
    if (!value_ || !other.value_) return !value_ && !other.value_;
    return *type_ == *other.type_ && equal_(value_.get(), other.value_.get());
  }

 private:
  std::shared_ptr<const void> value_;
  const std::type_info* type_ = &typeid(void);
  bool (*equal_)(const void*, const void*) = nullptr;
};

struct Error {
  std::string code;
  std::string message;
  ErrorDetail detail = {};

  bool operator==(const Error&) const = default;
};

inline Error make_error(std::string code, std::string message) {
  return Error{std::move(code), std::move(message)};
}

// An error whose family gives its refusals a typed detail.
template <class D>
Error make_error(std::string code, std::string message, D detail) {
  return Error{std::move(code), std::move(message), ErrorDetail::of(std::move(detail))};
}

// The detail of `error` when it is a D, else none.
template <class D>
const D* detail_of(const Error& error) {
  return error.detail.template get<D>();
}

// A value, or the error E. E is Error for everything that reaches a user or
// a log; an operation whose callers decide on a typed error kind (an enum, a
// structured refusal) names that kind as E and leaves the wording to them.
template <class T, class E = Error>
class [[nodiscard]] Result {
  static_assert(!std::is_same_v<T, E>, "a result's value and error types must differ");

 public:
  using value_type = T;
  using error_type = E;

  Result(const T& value) : state_(std::in_place_index<0>, value) {}
  Result(T&& value) : state_(std::in_place_index<0>, std::move(value)) {}
  Result(E error) : state_(std::in_place_index<1>, std::move(error)) {}
  template <class U>
    requires(std::is_constructible_v<T, U&&> && !std::is_same_v<std::remove_cvref_t<U>, T> &&
             !std::is_same_v<std::remove_cvref_t<U>, E> && !std::is_convertible_v<U&&, E> &&
             !std::is_same_v<std::remove_cvref_t<U>, Result>)
  Result(U&& value) : state_(std::in_place_index<0>, T(std::forward<U>(value))) {}
  // An error of another kind that converts to E (a narrower refusal passed up
  // into a wider error type).
  template <class G>
    requires(std::is_convertible_v<G&&, E> && !std::is_same_v<std::remove_cvref_t<G>, E> &&
             !std::is_constructible_v<T, G &&> && !std::is_same_v<std::remove_cvref_t<G>, Result>)
  Result(G&& error) : state_(std::in_place_index<1>, E(std::forward<G>(error))) {}

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { assert(ok()); return std::get<0>(state_); }
  const T& value() const& { assert(ok()); return std::get<0>(state_); }
  T&& value() && { assert(ok()); return std::get<0>(std::move(state_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T&& operator*() && { return std::move(*this).value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  const E& error() const& { assert(!ok()); return std::get<1>(state_); }
  E&& error() && { assert(!ok()); return std::get<1>(std::move(state_)); }

  T value_or(T fallback) const& { return ok() ? value() : std::move(fallback); }

 private:
  std::variant<T, E> state_;
};

template <class E>
class [[nodiscard]] Result<void, E> {
 public:
  using value_type = void;
  using error_type = E;

  Result() = default;
  Result(E error) : error_(std::move(error)) {}
  template <class G>
    requires(std::is_convertible_v<G&&, E> && !std::is_same_v<std::remove_cvref_t<G>, E> &&
             !std::is_same_v<std::remove_cvref_t<G>, Result>)
  Result(G&& error) : error_(E(std::forward<G>(error))) {}

  bool ok() const { return !error_.has_value(); }
  explicit operator bool() const { return ok(); }
  const E& error() const& { assert(!ok()); return *error_; }
  E&& error() && { assert(!ok()); return std::move(*error_); }

 private:
  std::optional<E> error_;
};

using Status = Result<void>;

inline Status ok_status() { return Status(); }

}  // namespace vexlo

// Propagates the error of a Result/Status expression out of the calling
// function (which must itself return a Result whose error type the
// expression's error converts to).
#define VX_TRY(expr)                                   \
  do {                                                 \
    auto&& vx_try_result_ = (expr);                    \
    if (!vx_try_result_.ok())                          \
      return std::move(vx_try_result_).error();        \
  } while (0)

#define VX_CONCAT_INNER_(a, b) a##b
#define VX_CONCAT_(a, b) VX_CONCAT_INNER_(a, b)

// VX_ASSIGN_OR_RETURN(auto x, make_x()); — binds the value or returns the error.
#define VX_ASSIGN_OR_RETURN(decl, expr)                                        \
  auto VX_CONCAT_(vx_assign_tmp_, __LINE__) = (expr);                          \
  if (!VX_CONCAT_(vx_assign_tmp_, __LINE__).ok())                              \
    return std::move(VX_CONCAT_(vx_assign_tmp_, __LINE__)).error();            \
  decl = std::move(VX_CONCAT_(vx_assign_tmp_, __LINE__)).value()

#pragma once
// What a page sees of a command: the TypeScript type of each JSON argument
// and of the reply, read off the body's own C++ signature so the pages'
// typed bridge cannot say something the body does not take.
//
// Plain values get exact types; records and free JSON stay coarse, since
// their fields are read and written by hand inside the body: an argument
// takes "unknown", a reply is any "Json", and a body that builds its own
// reply (which may be bytes) answers the bridge's general "Reply".

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "vexlo/commands/call.h"
#include "vexlo/core/json.h"
#include "vexlo/core/result.h"

namespace vexlo::commands {

struct PageType {
  std::string text;    // a TypeScript type expression
  bool exact = false;  // false where some part of it is coarse
};

struct PageArgument {
  std::string key;
  PageType type;
  bool optional = false;  // absent or null gives the body none
};

struct PageSignature {
  std::vector<PageArgument> arguments;
  PageType reply;
  bool exact() const {
    for (const PageArgument& argument : arguments)
      if (!argument.type.exact) return false;
    return reply.exact;
  }
};

namespace detail {

template <class T>
struct PageTypeOf {
  static PageType get() { return {"unknown", false}; }
};
template <>
struct PageTypeOf<bool> {
  static PageType get() { return {"boolean", true}; }
};
template <>
struct PageTypeOf<std::string> {
  static PageType get() { return {"string", true}; }
};
template <class T>
  requires(std::is_arithmetic_v<T> && !std::is_same_v<T, bool>)
struct PageTypeOf<T> {
  static PageType get() { return {"number", true}; }
};
template <class T>
struct PageTypeOf<std::vector<T>> {
  static PageType get() {
    PageType item = PageTypeOf<T>::get();
    bool compound = item.text.find(' ') != std::string::npos;
    return {compound ? "(" + item.text + ")[]" : item.text + "[]", item.exact};
  }
};
template <class T>
struct PageTypeOf<std::optional<T>> {
  static PageType get() {
    PageType inner = PageTypeOf<T>::get();
    return {inner.text + " | null", inner.exact};
  }
};

template <class R>
struct PageReplyOf {
  static PageType get() {
    PageType type = PageTypeOf<R>::get();
    if (!type.exact) return {"Json", false};
    return type;
  }
};
template <>
struct PageReplyOf<void> {
  static PageType get() { return {"null", true}; }
};
template <>
struct PageReplyOf<Status> {
  static PageType get() { return {"null", true}; }
};
template <class T>
struct PageReplyOf<Result<T>> {
  static PageType get() { return PageReplyOf<T>::get(); }
};
template <>
struct PageReplyOf<Reply> {
  static PageType get() { return {"Reply", false}; }
};

}  // namespace detail

}  // namespace vexlo::commands

#pragma once
// Lookups in a JSON value that never throw and never insert: a missing key
// or a value of another type is simply absent. The one member lookup of
// every room that reads a document, a probe reply or a manifest as JSON
// (the editor's rooms through nle/document/json_members.h); a room's own
// readers build on it.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "vexlo/core/json.h"

namespace vexlo::json_members {

inline const json::Value* member(const json::Value* v, std::string_view key) {
  if (v == nullptr || !v->is_object()) return nullptr;
  auto it = v->find(key);
  return it == v->end() ? nullptr : &*it;
}
inline const json::Value* member(const json::Value& v, std::string_view key) { return member(&v, key); }

inline const std::string* text_member(const json::Value& v, std::string_view key) {
  const json::Value* m = member(v, key);
  return m && m->is_string() ? &m->get_ref<const std::string&>() : nullptr;
}

inline std::string text_or_empty(const json::Value& v, std::string_view key) {
  const std::string* t = text_member(v, key);
  return t ? *t : std::string();
}

}  // namespace vexlo::json_members

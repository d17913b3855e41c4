/*
 * Walks a JSON value along a pointer, one token at a time: find_pointer cuts the text at each
 * slash, unescape decodes the token, and step goes one level down. The first step that finds
 * nothing ends the walk with nullptr.
 */
#include "json_pointer.h"

#include <charconv>
#include <string>

namespace vexlo::nle::detail {
namespace {

std::string unescape(std::string_view token) {
  std::string out;
  out.reserve(token.size());
  for (std::size_t i = 0; i < token.size(); ++i) {
    // Decoding in a single pass turns "~01" into "~1" and not into "/". A "~" before anything else
    // is kept as it is.
    if (token[i] == '~' && i + 1 < token.size() && (token[i + 1] == '0' || token[i + 1] == '1')) {
      out.push_back(token[i + 1] == '1' ? '/' : '~');
      ++i;
    } else {
      out.push_back(token[i]);
    }
  }
  return out;
}

const json::Value* step(const json::Value& target, const std::string& token) {
  if (target.is_object()) {
    const auto it = target.find(token);
    return it == target.end() ? nullptr : &*it;
  }
  if (target.is_array()) {
    if (token.empty() || token[0] == '+' || (token[0] == '0' && token.size() != 1)) return nullptr;
    std::size_t index = 0;
    const auto [end, ec] = std::from_chars(token.data(), token.data() + token.size(), index);
    // Catches "12x", which stops short of the end, and "-1", as an unsigned index takes no sign.
    if (ec != std::errc() || end != token.data() + token.size() || index >= target.size()) return nullptr;
    return &target[index];
  }
  return nullptr;
}

}  // namespace

const json::Value* find_pointer(const json::Value& root, std::string_view pointer) {
  if (pointer.empty()) return &root;
  if (pointer.front() != '/') return nullptr;
  const json::Value* current = &root;
  std::size_t start = 1;
  while (current != nullptr) {
    const std::size_t slash = pointer.find('/', start);
    const std::string_view token = pointer.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    current = step(*current, unescape(token));
    // Tested after the step, so "/a/" still looks up an empty key inside "a".
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return current;
}

}  // namespace vexlo::nle::detail

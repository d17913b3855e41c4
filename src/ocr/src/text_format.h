#pragma once
// Concatenation of texts and numbers for log and error lines (numbers in
// their shortest exact form, as "{}" would print them).

#include <charconv>
#include <string>
#include <string_view>
#include <type_traits>

namespace vexlo::ocr {

inline void append_piece(std::string& out, std::string_view text) { out.append(text); }
inline void append_piece(std::string& out, const char* text) { out.append(text); }
inline void append_piece(std::string& out, const std::string& text) { out.append(text); }

template <class T>
  requires std::is_arithmetic_v<T>
void append_piece(std::string& out, T value) {
  if constexpr (std::is_same_v<T, bool>) {
    out.append(value ? "true" : "false");
  } else {
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof(buffer), value);
    out.append(buffer, result.ptr);
  }
}

template <class... Pieces>
std::string cat(const Pieces&... pieces) {
  std::string out;
  (append_piece(out, pieces), ...);
  return out;
}

}  // namespace vexlo::ocr

#pragma once
// Per-line rewriting of recognised text.

#include <cstddef>
#include <string>
#include <string_view>

namespace vexlo::ocr {

// Each "\n"-separated line of `text` through `rewrite`, joined again with
// "\n": as many lines come out as went in, empty ones included.
template <class Rewrite>
std::string rewrite_lines(std::string_view text, Rewrite&& rewrite) {
  std::string out;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = text.find('\n', start);
    out += rewrite(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) break;
    out.push_back('\n');
    start = end + 1;
  }
  return out;
}

}  // namespace vexlo::ocr

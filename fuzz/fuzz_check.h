#pragma once
// What every fuzz target shares: a failed property stops the run with the
// input saved by libFuzzer, and a message that says which property broke.
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace vexlo::fuzz {

[[noreturn]] inline void property_broken(const char* what, std::string_view detail = {}) {
  std::fprintf(stderr, "fuzz property broken: %s\n", what);
  if (!detail.empty()) std::fprintf(stderr, "%.*s\n", static_cast<int>(detail.size()), detail.data());
  std::abort();
}

inline void check(bool holds, const char* what, std::string_view detail = {}) {
  if (!holds) property_broken(what, detail);
}

}  // namespace vexlo::fuzz

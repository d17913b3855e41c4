#pragma once
// This test program started again as a helper of a test: only the tests
// `filter` names run, with `variable`=`value` added to the environment
// (a helper test skips itself without it). The helper's id, or 0.
#include <spawn.h>
#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

namespace vexlo::test {

inline pid_t spawn_self_helper(const std::string& filter, const std::string& variable, const std::string& value) {
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  std::vector<std::string> argv{self, "--gtest_filter=" + filter};
  std::vector<std::string> env_text{variable + "=" + value};
  for (char** e = environ; *e != nullptr; ++e) env_text.emplace_back(*e);
  std::vector<char*> args, env;
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  for (auto& e : env_text) env.push_back(e.data());
  env.push_back(nullptr);
  pid_t helper = 0;
  if (::posix_spawn(&helper, self.c_str(), nullptr, nullptr, args.data(), env.data()) != 0) return 0;
  return helper;
}

}  // namespace vexlo::test

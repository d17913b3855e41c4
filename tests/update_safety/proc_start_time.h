#pragma once
// A process's start time as /proc shows it, read by the tests on their own
// to compare with what the program reports.
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>

namespace vexlo::update_safety::testing {

inline std::uint64_t proc_start_time(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(in, line);
  if (line.empty()) return 0;
  std::istringstream fields(line.substr(line.rfind(')') + 2));
  std::string field;
  for (int i = 3; i <= 22; ++i) fields >> field;
  return std::stoull(field);
}

}  // namespace vexlo::update_safety::testing

#pragma once
// The living children of a process as /proc lists them: the tests that kill
// the program mid-render look for its FFmpeg and browser and wait for them
// to end.
#include <dirent.h>
#include <sys/types.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace vexlo::nle::motion::testing {

// The state letter and parent of a process from its stat line; false when
// it is gone.
inline bool read_process_stat(int pid, char& state, int& parent, std::string& comm) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return false;
  const auto open = line.find('('), close = line.rfind(')');
  if (open == std::string::npos || close == std::string::npos || line.size() < close + 4) return false;
  comm = line.substr(open + 1, close - open - 1);
  return std::sscanf(line.c_str() + close + 2, "%c %d", &state, &parent) == 2;
}

// How many threads /proc still lists for a process.
inline int listed_threads(int pid) {
  DIR* tasks = ::opendir(("/proc/" + std::to_string(pid) + "/task").c_str());
  if (tasks == nullptr) return 0;
  int count = 0;
  while (dirent* e = ::readdir(tasks))
    if (std::atoi(e->d_name) > 0) ++count;
  ::closedir(tasks);
  return count;
}

// A process that exists and has not wholly ended. A killed multi-threaded
// process shows its first thread as a zombie while the others are still on
// their way out, holding the open files they share: it has ended only once
// that zombie is the last thread left.
inline bool process_alive(int pid) {
  char state = 0;
  int parent = 0;
  std::string comm;
  if (!read_process_stat(pid, state, parent, comm)) return false;
  return state != 'Z' || listed_threads(pid) > 1;
}

// Ids of the living processes whose parent is `parent` and whose name is `comm`.
inline std::vector<int> children_named(pid_t parent, const std::string& comm) {
  std::vector<int> out;
  DIR* proc = ::opendir("/proc");
  if (proc == nullptr) return out;
  while (dirent* e = ::readdir(proc)) {
    const int pid = std::atoi(e->d_name);
    if (pid <= 0) continue;
    char state = 0;
    int ppid = 0;
    std::string name;
    if (read_process_stat(pid, state, ppid, name) && ppid == parent && state != 'Z' && name == comm) out.push_back(pid);
  }
  ::closedir(proc);
  return out;
}

}  // namespace vexlo::nle::motion::testing

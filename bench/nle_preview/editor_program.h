#pragma once
// The real program started on one editor package for the window benches,
// with the agent bridge on so the bench can ask the page what it shows.
#include <spawn.h>
#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

namespace vexlo::bench {

// The program's process, or -1 when it could not be started.
inline pid_t spawn_editor(const std::string& build, const std::filesystem::path& package) {
  std::vector<std::string> envs;
  for (char** e = environ; *e; ++e) envs.emplace_back(*e);
  for (const char* e : {"VEXLO_AGENT_BRIDGE=1", "VEXLO_OPEN_NLE=1", "VEXLO_DISABLE_SINGLE_INSTANCE=1"}) envs.emplace_back(e);
  envs.push_back("VEXLO_NLE_PROJECT=" + package.string());
  std::vector<char*> envp;
  for (auto& e : envs) envp.push_back(e.data());
  envp.push_back(nullptr);
  const std::string program = build + "/vexlo";
  std::vector<char*> argv{const_cast<char*>(program.c_str()), nullptr};
  pid_t pid = -1;
  if (::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), envp.data()) != 0) return -1;
  return pid;
}

}  // namespace vexlo::bench

#pragma once
// What the editor's job benchmarks share: a package window with the
// program's media states and the commands under test, and the plain runs
// of FFmpeg they are measured beside.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "commands/call_and_wait.h"
#include "media/no_host.h"
#include "vexlo/commands/dispatcher.h"
#include "vexlo/commands/table.h"
#include "vexlo/media/local_media_registry.h"
#include "vexlo/media/media_scheme_binding.h"
#include "vexlo/media/package_approvals.h"
#include "vexlo/jobs/job_registry.h"
#include "vexlo/update_safety/update_safety.h"
#include "vexlo/app/program_states.h"

extern char** environ;

namespace vexlo::bench {

inline constexpr const char* kWindow = "nle-editor";

inline int env_number(const char* name, int fallback) {
  const char* s = std::getenv(name);
  return s && std::atoi(s) > 0 ? std::atoi(s) : fallback;
}

inline bool run_ffmpeg(const std::string& args) {
  const std::string cmd = "ffmpeg -v error -nostdin -y " + args;
  return std::system(cmd.c_str()) == 0;
}

// Runs `argv_text` with output and errors into /dev/null, and waits.
inline bool run_bare(const std::vector<std::string>& argv_text) {
  std::vector<char*> argv;
  for (const auto& a : argv_text) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const bool spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0;
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  if (spawned) ::waitpid(pid, &status, 0);
  return spawned && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A scratch folder of one run, holding the program's application data and
// an empty package "Bench.vexlo"; none when it cannot be made.
struct BenchFolder {
  std::string folder, root;
};

inline std::optional<BenchFolder> make_bench_folder(const std::string& stem) {
  std::string pattern = (std::filesystem::temp_directory_path() / (stem + "-XXXXXX")).string();
  if (::mkdtemp(pattern.data()) == nullptr) return std::nullopt;
  ::setenv("XDG_DATA_HOME", (pattern + "/data").c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (pattern + "/config").c_str(), 1);
  BenchFolder made{pattern, pattern + "/Bench.vexlo"};
  std::filesystem::create_directories(made.root);
  return made;
}

// A package window with the program's media states and the commands `add`
// registers.
struct BenchEditor {
  explicit BenchEditor(const std::function<void(commands::CommandTable&, app::ProgramStates&)>& add)
      : app(host), runtime(2, 2), dispatcher(table, app, runtime) {
    add(table, states);
    media::manage_media_states(states);
    states.update_safety = std::make_shared<update_safety::UpdateSafety>(update_safety::UpdateSafety::create());
    state = vexlo::jobs::manage_nle_state(app, states, states);
  }
  ~BenchEditor() {
    state->end_jobs(app);
    runtime.shutdown();
  }
  std::optional<media::MediaOwnerToken> open_package(const std::string& root) {
    auto approvals = states.package_approvals;
    approvals->add_approved_root(root);
    approvals->set_window_package(kWindow, root);
    auto token = states.media_registry->begin_media_owner_epoch(kWindow,
                                                                                      media::package_owner_key(root));
    return token.ok() ? std::optional(*token) : std::nullopt;
  }
  // The reply as the window sees it ("ERR …" for a refusal).
  std::string reply(const std::string& name, const json::Value& args) {
    return commands::testing::call_and_wait(dispatcher, name, json::to_compact(args), kWindow);
  }
  std::optional<std::string> call(const std::string& name, const json::Value& args) {
    std::string answer = reply(name, args);
    if (answer.starts_with("ERR ")) return std::nullopt;
    return answer;
  }
  // The job's last phase once it has ended.
  std::string wait_terminal(const std::string& job_id) {
    for (;;) {
      auto p = state->get_job(job_id);
      if (!p.ok()) return "missing";
      if (vexlo::jobs::is_terminal_phase(p->phase)) return p->phase;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  media::testing::NoHost host;
  vexlo::app::ProgramStates states;
  commands::App app;
  commands::CommandTable table;
  commands::TaskRuntime runtime;
  commands::Dispatcher dispatcher;
  std::shared_ptr<vexlo::jobs::JobRegistry> state;
};

}  // namespace vexlo::bench

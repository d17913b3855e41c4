/*
 * run_tool starts a program, waits for it and returns its exit code with both output streams, read
 * back from files; count_frames builds on it with ffprobe. Because output goes to files rather
 * than pipes, a tool that writes a lot cannot block on a full pipe while the caller waits.
 */
#pragma once
// Runs a tool found on PATH to its end, standard input empty, standard output
// and error kept in files beside the test's scratch folder.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace vexlo::nle::testing {

namespace stdfs = std::filesystem;

inline stdfs::path scratch_dir(const std::string& name) {
  const char* tmp = std::getenv("VEXLO_TEST_TMP");
  // The process id keeps test programs running at the same time apart; a folder left under the
  // same name is removed first.
  stdfs::path dir = stdfs::path(tmp ? tmp : "/tmp") / ("nle-services-" + std::to_string(::getpid())) / name;
  stdfs::remove_all(dir);
  stdfs::create_directories(dir);
  return dir;
}

inline std::string slurp(const stdfs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream out;
  out << in.rdbuf();
  return out.str();
}

inline void spit(const stdfs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

struct ToolRun {
  int exit_code = -1;
  std::string out;
  std::string err;
};

inline ToolRun run_tool(const std::vector<std::string>& args, const stdfs::path& dir) {
  // Numbers the calls in this process, so that repeated runs in one folder keep separate output
  // files.
  static int counter = 0;
  const std::string stem = (dir / ("run-" + std::to_string(++counter))).string();
  std::vector<char*> argv;
  // The pointers borrow from args, which outlives the call; the cast only meets the signature of
  // posix_spawnp.
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, (stem + ".out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, (stem + ".err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = 0;
  ToolRun result;
  // The error number is the return value, not errno. On failure exit_code stays -1.
  const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    result.err = std::string("spawn failed: ") + std::strerror(spawned);
    return result;
  }
  int status = 0;
  // A signal can interrupt the wait; without the retry, status would be read before the tool
  // ended.
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // Death by a signal follows the shell's convention: signal 9 gives 137.
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  result.out = slurp(stem + ".out");
  result.err = slurp(stem + ".err");
  return result;
}

// Frames of the first video stream, counted by decoding.
inline long long count_frames(const stdfs::path& file, const stdfs::path& dir) {
  ToolRun r = run_tool({"ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                        "stream=nb_read_frames", "-of", "csv=p=0", file.string()},
                       dir);
  // Keeps a failed run apart from a count of 0.
  if (r.exit_code != 0) return -1;
  return std::atoll(r.out.c_str());
}

}  // namespace vexlo::nle::testing

#pragma once
// The developer tool as a child process with pipes on its standard input and
// output and its standard error in a file; the test names VEXLO_DEVTOOL.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "vexlo/core/json.h"

extern char** environ;

namespace vexlo::nle::testing {

struct DevtoolProcess {
  pid_t pid = -1;
  int in = -1, out = -1;

  DevtoolProcess(const std::vector<std::string>& args, const std::filesystem::path& errors) {
    int to[2], from[2];
    EXPECT_EQ(::pipe2(to, O_CLOEXEC), 0);
    EXPECT_EQ(::pipe2(from, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, to[0], 0);
    posix_spawn_file_actions_adddup2(&actions, from[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<std::string> argv_text = {VEXLO_DEVTOOL};
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argv_text) argv.push_back(a.data());
    argv.push_back(nullptr);
    EXPECT_EQ(::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(to[0]);
    ::close(from[1]);
    in = to[1];
    out = from[0];
  }
  DevtoolProcess(const DevtoolProcess&) = delete;
  DevtoolProcess& operator=(const DevtoolProcess&) = delete;
  ~DevtoolProcess() {
    if (in >= 0) ::close(in);
    if (out >= 0) ::close(out);
    if (pid > 0) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
  }
  void send(const std::string& line) {
    const std::string text = line + "\n";
    ASSERT_EQ(::write(in, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  }
  // One line of its output (without the line feed); "" at its end.
  std::string line() {
    std::string got;
    char c = 0;
    while (::read(out, &c, 1) == 1 && c != '\n') got.push_back(c);
    return got;
  }
  // One call of a session: its reply line, "ok <json>" or "err <text>".
  std::string call(const std::string& command, const json::Value& args) {
    send(json::to_compact(json::Value{{"command", command}, {"args", args}}));
    return line();
  }
  // Everything until it ends, and its exit code.
  std::pair<std::string, int> finish() {
    ::close(in);
    in = -1;
    std::string all;
    char buf[4096];
    for (ssize_t n; (n = ::read(out, buf, sizeof buf)) > 0;) all.append(buf, static_cast<std::size_t>(n));
    int status = 0;
    ::waitpid(pid, &status, 0);
    pid = -1;
    return {all, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
  }
};

}  // namespace vexlo::nle::testing

#pragma once
// A helper program of the tests (a loopback server written in Python, say)
// started as a child that announces itself with one line on its standard
// output, and killed when the record goes.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace vexlo::testing {

class AnnouncingChild {
 public:
  explicit AnnouncingChild(const std::vector<std::string>& argv) {
    int out[2];
    if (argv.empty() || ::pipe(out) != 0) return;
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(out[1], 1);
      ::close(out[0]);
      ::close(out[1]);
      ::execvp(args[0], args.data());
      ::_exit(127);
    }
    ::close(out[1]);
    char c;
    while (::read(out[0], &c, 1) == 1 && c != '\n') line_.push_back(c);
    ::close(out[0]);
  }
  AnnouncingChild(const AnnouncingChild&) = delete;
  AnnouncingChild& operator=(const AnnouncingChild&) = delete;
  ~AnnouncingChild() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  // The first line it wrote, without its line feed; empty when it wrote none.
  const std::string& line() const { return line_; }

 private:
  pid_t pid_ = -1;
  std::string line_;
};

}  // namespace vexlo::testing

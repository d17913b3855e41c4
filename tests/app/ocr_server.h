#pragma once
// The OCR engine as the tests read pictures with it: one `vexlo-ocr --serve`
// for the whole test program instead of a process per read, which loaded
// the models again every time: a third to a half of a processor second
// each, most of a small region's read and a fifth of a whole window's. The
// server is started on the first read and again after it died; an answer
// that does not come within the deadline fails that read, and the hung
// server is ended, so that a stuck engine costs one read and not the test
// program.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

extern char** environ;

namespace vexlo::test {

class OcrServer {
 public:
  using Clock = std::chrono::steady_clock;

  // `command` starts a server that speaks vexlo-ocr's serving protocol.
  OcrServer(std::vector<std::string> command, std::chrono::milliseconds deadline)
      : command_(std::move(command)), deadline_(deadline) {}
  ~OcrServer() { stop(); }
  OcrServer(const OcrServer&) = delete;
  OcrServer& operator=(const OcrServer&) = delete;

  // The text the engine reads in the picture, as `vexlo-ocr [--boxes]
  // IMAGE` prints it; nothing when the engine did not finish the read (the
  // file is no picture, the server hung or ended mid-answer).
  std::optional<std::string> read(const std::filesystem::path& image, bool boxes) {
    std::lock_guard lock(mutex_);
    const std::string path = std::filesystem::absolute(image).string();
    if (path.find('\n') != std::string::npos) return std::nullopt;
    const std::string request = (boxes ? "boxes " : "text ") + path + "\n";
    // A server that ended before it began to answer died between two reads,
    // however late its end is seen: another is asked the same once.
    for (int attempt = 0; attempt < 2; ++attempt) {
      if (!alive() && !start()) return std::nullopt;
      const Clock::time_point end = Clock::now() + deadline_;
      const Received header = send_all(request) ? receive_until_line(end) : Received::Closed;
      if (header == Received::Closed && pending_.empty()) {
        stop(true);
        continue;
      }
      return header == Received::Enough ? answer(end) : fail();
    }
    return std::nullopt;
  }

  // The running server's process, or -1.
  pid_t pid() const {
    std::lock_guard lock(mutex_);
    return pid_;
  }

 private:
  static bool parse_length(std::string_view digits, std::size_t& length) {
    if (digits.empty() || digits.size() > 12) return false;
    length = 0;
    for (char c : digits) {
      if (c < '0' || c > '9') return false;
      length = length * 10 + static_cast<std::size_t>(c - '0');
    }
    return true;
  }

  bool alive() {
    if (pid_ < 0) return false;
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == 0) return true;
    pid_ = -1;  // reaped
    stop();
    return false;
  }

  bool start() {
    stop();
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return false;
    // The server's end is its standard input and output (dup2 clears the
    // close-on-exec flag of the copies); its log lines are not the test's.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pair[1], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, pair[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    std::vector<char*> argv;
    for (std::string& word : command_) argv.push_back(word.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int spawned = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pair[1]);
    if (spawned != 0) {
      ::close(pair[0]);
      return false;
    }
    pid_ = pid;
    fd_ = pair[0];
    return true;
  }

  // Ends the server, if any, and forgets what it had half answered: one
  // that is not stuck in a read ends by itself at the end of its input,
  // and a stuck one is killed.
  void stop(bool stuck = false) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    pending_.clear();
    if (pid_ < 0) return;
    const Clock::time_point end = Clock::now() + (stuck ? std::chrono::seconds(0) : std::chrono::seconds(2));
    while (::waitpid(pid_, nullptr, WNOHANG) == 0) {
      if (Clock::now() >= end) {
        ::kill(pid_, SIGKILL);
        while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
        }
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    pid_ = -1;
  }

  std::optional<std::string> fail() {
    stop(true);
    return std::nullopt;
  }

  // The rest of an answer whose header line has come.
  std::optional<std::string> answer(Clock::time_point end) {
    const std::size_t at = pending_.find('\n');
    const std::string header = pending_.substr(0, at);
    pending_.erase(0, at + 1);
    const bool ok = header.starts_with("ok ");
    std::size_t length = 0;
    if ((!ok && !header.starts_with("error ")) || !parse_length(header.substr(header.find(' ') + 1), length) ||
        receive_until([&] { return pending_.size() >= length; }, end) != Received::Enough) {
      return fail();
    }
    std::string body = pending_.substr(0, length);
    pending_.erase(0, length);
    if (!ok) return std::nullopt;
    return body;
  }

  bool send_all(std::string_view bytes) {
    while (!bytes.empty()) {
      // A server that is gone must fail the send, not end the test program
      // with SIGPIPE.
      const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }

  enum class Received { Enough, Closed, Late };

  // Appends what the server sends to pending_ until `enough` holds of it,
  // the server closes its end, or `end` passes.
  template <class Enough>
  Received receive_until(Enough enough, Clock::time_point end) {
    char buf[65536];
    while (!enough()) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
      if (left <= 0) return Received::Late;
      pollfd p{fd_, POLLIN, 0};
      const int ready = ::poll(&p, 1, static_cast<int>(std::min<long long>(left, 60'000)));
      if (ready < 0 && errno == EINTR) continue;
      if (ready < 0) return Received::Closed;
      if (ready == 0) continue;
      const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return Received::Closed;
      pending_.append(buf, static_cast<std::size_t>(n));
    }
    return Received::Enough;
  }

  Received receive_until_line(Clock::time_point end) {
    return receive_until([&] { return pending_.find('\n') != std::string::npos; }, end);
  }

  mutable std::mutex mutex_;
  std::vector<std::string> command_;
  std::chrono::milliseconds deadline_;
  pid_t pid_ = -1;
  int fd_ = -1;
  std::string pending_;
};

// A whole window's read takes the engine a second or two, ten times that
// beside a suite on a small machine; an answer ten times later still is a
// hung engine's.
inline constexpr std::chrono::seconds kOcrReadDeadline{120};

// The test program's one server, on the build's vexlo-ocr.
inline OcrServer& ocr_server() {
  static OcrServer server({std::string(std::getenv("VEXLO_BUILD_DIR")) + "/vexlo-ocr", "--serve"}, kOcrReadDeadline);
  return server;
}

}  // namespace vexlo::test

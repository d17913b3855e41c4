// The single-instance guard on a lock file and a Unix-domain socket in the
// user's runtime folder (0700, so no other user can reach or squat either).
// The lock decides who is first and is released by the kernel when the
// holder dies, so a crashed copy never blocks the next start; the socket
// only carries the later copy's command line.
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>
#include <thread>

#include "vexlo/platform/process_info.h"
#include "vexlo/platform/single_instance.h"

namespace vexlo::platform {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr char kAck = 'A';
// The first byte of a question; a hand-over starts with its working
// directory, an absolute path or nothing, so never with this byte.
constexpr char kQuery = '\x01';
// A later start waits this long for the first copy to listen and answer.
constexpr auto kHandOverWait = std::chrono::milliseconds(1800);

Error os_error(const char* what, int err) {
  return make_error("SINGLE_INSTANCE", std::string(what) + ": " + std::strerror(err));
}

bool fill_address(const fs::path& path, sockaddr_un& addr) {
  std::memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  const std::string text = path.string();
  if (text.size() >= sizeof addr.sun_path) return false;
  std::memcpy(addr.sun_path, text.c_str(), text.size() + 1);
  return true;
}

int remaining_ms(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left < 0 ? 0 : static_cast<int>(left);
}

bool write_all(int fd, std::string_view bytes, Clock::time_point deadline) {
  while (!bytes.empty()) {
    ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) {
      pollfd p{fd, POLLOUT, 0};
      if (::poll(&p, 1, remaining_ms(deadline)) <= 0) return false;
      continue;
    }
    return false;
  }
  return true;
}

// Reads until the peer shuts its side down; refused beyond the limit.
std::optional<std::string> read_until_eof(int fd, std::size_t limit, Clock::time_point deadline) {
  std::string out;
  char buf[4096];
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    int ready = ::poll(&p, 1, remaining_ms(deadline));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return std::nullopt;
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) return out;
    out.append(buf, static_cast<std::size_t>(n));
    if (out.size() > limit) return std::nullopt;
  }
}

class Guard final : public SingleInstanceGuard {
 public:
  Guard(int lock_fd, int listen_fd, fs::path socket_path, std::function<void(InstanceMessage)> callback,
        InstanceQueryHandler answer)
      : lock_fd_(lock_fd),
        listen_fd_(listen_fd),
        socket_path_(std::move(socket_path)),
        callback_(std::move(callback)),
        answer_(std::move(answer)) {
    wake_fd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    thread_ = std::thread([this] { loop(); });
  }

  ~Guard() override {
    std::uint64_t one = 1;
    if (wake_fd_ >= 0) (void)!::write(wake_fd_, &one, sizeof one);
    if (thread_.joinable()) thread_.join();
    std::error_code ignored;
    fs::remove(socket_path_, ignored);
    ::close(listen_fd_);
    if (wake_fd_ >= 0) ::close(wake_fd_);
    // The lock file stays: removing it would let two starts lock two files.
    ::close(lock_fd_);
  }

 private:
  void loop() {
    set_current_thread_name("vexlo-instance");
    for (;;) {
      pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {wake_fd_, POLLIN, 0}};
      int ready = ::poll(fds, wake_fd_ >= 0 ? 2 : 1, -1);
      if (ready < 0 && errno == EINTR) continue;
      if (ready < 0 || (fds[1].revents & POLLIN)) return;
      if (!(fds[0].revents & POLLIN)) continue;
      int client = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
      if (client < 0) continue;
      serve(client);
      ::close(client);
    }
  }

  void serve(int client) {
    // Only the same user can connect (the folder is private); still, a
    // message that is slow, huge or malformed is dropped unanswered.
    const auto deadline = Clock::now() + std::chrono::seconds(2);
    auto bytes = read_until_eof(client, kMaxInstanceMessage, deadline);
    if (!bytes) return;
    if (!bytes->empty() && bytes->front() == kQuery) {
      auto reply = answer_(std::string_view(*bytes).substr(1));
      if (!reply || reply->size() > kMaxInstanceMessage) return;
      (void)write_all(client, std::string(1, kAck) + *reply, deadline);
      return;
    }
    auto message = decode_instance_message(*bytes);
    if (!message.ok()) return;
    callback_(std::move(message).value());
    (void)write_all(client, std::string_view(&kAck, 1), deadline);
  }

  int lock_fd_;
  int listen_fd_;
  int wake_fd_ = -1;
  fs::path socket_path_;
  std::function<void(InstanceMessage)> callback_;
  InstanceQueryHandler answer_;
  std::thread thread_;
};

// Connects to the socket; -1 when no copy listens.
int connect_to(const fs::path& socket_path) {
  sockaddr_un addr;
  if (!fill_address(socket_path, addr)) return -1;
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  int flags = ::fcntl(fd, F_GETFL);
  ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  return fd;
}

// Connects and hands the message over; nothing when no copy listens yet.
std::optional<SingleInstanceOutcome> hand_over(const fs::path& socket_path, const InstanceMessage& mine,
                                               Clock::time_point deadline) {
  const int fd = connect_to(socket_path);
  if (fd < 0) return std::nullopt;
  SingleInstanceOutcome outcome;
  outcome.handed_over = true;
  if (write_all(fd, encode_instance_message(mine), deadline)) {
    ::shutdown(fd, SHUT_WR);
    auto answer = read_until_eof(fd, 16, deadline);
    outcome.answered = answer && *answer == std::string(1, kAck);
  }
  ::close(fd);
  return outcome;
}

}  // namespace

Result<std::string> query_running_instance(const fs::path& folder, std::string_view name) {
  const int fd = connect_to(folder / "instance.sock");
  if (fd < 0) return make_error("SINGLE_INSTANCE", "no running copy listens in " + folder.string());
  const auto deadline = Clock::now() + std::chrono::seconds(2);
  std::optional<std::string> answer;
  if (write_all(fd, std::string(1, kQuery) + std::string(name), deadline)) {
    ::shutdown(fd, SHUT_WR);
    answer = read_until_eof(fd, kMaxInstanceMessage + 1, deadline);
  }
  ::close(fd);
  if (!answer || answer->empty() || answer->front() != kAck)
    return make_error("SINGLE_INSTANCE", "the running copy did not answer " + std::string(name));
  return answer->substr(1);
}

std::string encode_instance_message(const InstanceMessage& message) {
  // The working directory, then each argument, every one ended by a NUL
  // (none of them can hold one).
  std::string out = message.working_directory;
  out.push_back('\0');
  for (const std::string& arg : message.args) {
    out += arg;
    out.push_back('\0');
  }
  return out;
}

Result<InstanceMessage> decode_instance_message(std::string_view bytes) {
  if (bytes.size() > kMaxInstanceMessage) return make_error("SINGLE_INSTANCE", "instance message too large");
  if (bytes.empty() || bytes.back() != '\0') return make_error("SINGLE_INSTANCE", "instance message incomplete");
  InstanceMessage message;
  bool first = true;
  std::size_t start = 0;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] != '\0') continue;
    std::string part(bytes.substr(start, i - start));
    if (first) message.working_directory = std::move(part);
    else message.args.push_back(std::move(part));
    first = false;
    start = i + 1;
  }
  return message;
}

Result<SingleInstanceOutcome> acquire_single_instance(const fs::path& folder, const InstanceMessage& mine,
                                                      std::function<void(InstanceMessage)> on_second_instance,
                                                      InstanceQueryHandler answer) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return make_error("SINGLE_INSTANCE", "cannot create " + folder.string() + ": " + ec.message());
  ::chmod(folder.c_str(), 0700);
  const fs::path lock_path = folder / "instance.lock";
  const fs::path socket_path = folder / "instance.sock";
  sockaddr_un addr;
  if (!fill_address(socket_path, addr)) return make_error("SINGLE_INSTANCE", "socket path too long: " + socket_path.string());

  const auto deadline = Clock::now() + kHandOverWait;
  for (;;) {
    int lock_fd = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lock_fd < 0) return os_error("open instance lock", errno);
    if (::flock(lock_fd, LOCK_EX | LOCK_NB) == 0) {
      // First copy. A socket left by a copy that died is stale: replace it.
      ::unlink(socket_path.c_str());
      int listen_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
      if (listen_fd < 0) {
        int err = errno;
        ::close(lock_fd);
        return os_error("instance socket", err);
      }
      if (::bind(listen_fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 ||
          ::listen(listen_fd, 8) != 0) {
        int err = errno;
        ::close(listen_fd);
        ::close(lock_fd);
        return os_error("listen on instance socket", err);
      }
      SingleInstanceOutcome outcome;
      outcome.guard =
          std::make_unique<Guard>(lock_fd, listen_fd, socket_path, std::move(on_second_instance), std::move(answer));
      return outcome;
    }
    int err = errno;
    ::close(lock_fd);
    if (err != EWOULDBLOCK) return os_error("lock instance file", err);
    // Another copy holds the lock; it may not listen yet.
    if (auto outcome = hand_over(socket_path, mine, deadline)) return std::move(*outcome);
    if (remaining_ms(deadline) == 0) {
      // It holds the lock but never listened: it is running all the same.
      SingleInstanceOutcome outcome;
      outcome.handed_over = true;
      return outcome;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
}

}  // namespace vexlo::platform

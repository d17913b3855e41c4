// Headless Chromium over --remote-debugging-pipe: the browser reads
// commands on its descriptor 3 and writes answers and events on 4, each a
// JSON text ended by a NUL byte. Both are one end of a socket pair here, so
// a write to a browser that has gone fails instead of raising SIGPIPE.

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <thread>

#include "vexlo/core/callback.h"
#include "vexlo/core/io_error.h"
#include "vexlo/core/unique_fd.h"
#include "vexlo/platform/headless_browser.h"
#include "vexlo/platform/process.h"

namespace vexlo::platform {
namespace {

// One screenshot of a 4K page in base64 is well under this; a browser that
// sends more without a NUL is not speaking the protocol.
constexpr std::size_t kMessageLimit = 256u << 20;
// Waits look at the stop check at least this often.
constexpr auto kSlice = std::chrono::milliseconds(5);
constexpr auto kStartupTimeout = std::chrono::seconds(30);

Error browser_error(const char* code, std::string message) { return make_error(code, std::move(message)); }

// The switches every session gets: headless, the pipe, a profile of its own,
// and nothing that reaches out of the machine or into the user's session.
std::vector<std::string> fixed_switches(const std::filesystem::path& profile) {
  // processes_naming_profile() looks for the --user-data-dir argument in exactly this spelling, so
  // the two must change together or terminate() would find no stray processes.
  std::vector<std::string> out = {"--headless",
                                  "--remote-debugging-pipe",
                                  "--user-data-dir=" + profile.string(),
                                  "--disable-dev-shm-usage",
                                  "--disable-extensions",
                                  "--mute-audio",
                                  "--force-device-scale-factor=1",
                                  "--no-first-run",
                                  "--no-default-browser-check",
                                  "--disable-breakpad",
                                  "--disable-crash-reporter",
                                  "--hide-scrollbars",
                                  "--password-store=basic",
                                  "--use-mock-keychain"};
  // The browser's own sandbox needs user namespaces that a root process is
  // refused; the page is confined by the request filter either way.
  if (::geteuid() == 0) out.push_back("--no-sandbox");
  return out;
}

// Owns the browser process and our end of its socket. Messages are read only within call() and
// pump(), so event handlers run on the caller's thread and events wait unread between those calls.
// Nothing is locked, so two threads must not use one object at the same time.
class ChromiumBrowser final : public HeadlessBrowser {
 public:
  ChromiumBrowser(ChildProcess child, fs::UniqueFd socket, std::filesystem::path profile)
      : child_(std::move(child)), socket_(std::move(socket)), profile_(std::move(profile)) {}

  ~ChromiumBrowser() override { terminate(std::chrono::milliseconds(8000)); }

  // Writes the command, then reads messages until the one with its id arrives; events met on the
  // way go to the handler. If send() used id 7 and this call id 8, the answer to 7 is skipped and
  // the one to 8 returned. An event handler should use send(), because a nested call() would read
  // and drop the answer awaited here.
  Result<json::Value> call(std::string_view method, const json::Value& params, const std::string& session,
                           Clock::time_point deadline, const StopCheck& stop) override {
    const std::uint64_t id = next_id_++;
    VX_TRY(write_message(id, method, params, session));
    for (;;) {
      VX_ASSIGN_OR_RETURN(auto message, next_message(deadline, stop));
      const json::Value& m = message;
      auto found = m.find("id");
      if (found == m.end()) {
        handler_(m);
        continue;
      }
      if (!found->is_number_unsigned() || found->get<std::uint64_t>() != id) continue;  // a dropped answer
      if (auto error = m.find("error"); error != m.end()) return browser_error(kBrowserCallCode, json::to_compact(*error));
      auto result = m.find("result");
      // An answer with neither an error nor a result still counts as success, with an empty object
      // as its value.
      return result == m.end() ? json::Value::object() : *result;
    }
  }

  // Success means only that the command was written. Its answer, even an error, is dropped later
  // by whichever of call() and pump() reads it.
  Status send(std::string_view method, const json::Value& params, const std::string& session) override {
    return write_message(next_id_++, method, params, session);
  }

  Status pump(Clock::time_point deadline, const StopCheck& stop, const std::function<bool()>& until) override {
    for (;;) {
      // Tested before the first read and again after each message, so a condition already met
      // returns without waiting. With no condition, the loop ends only through an error from
      // next_message(), such as the deadline or the stop check.
      if (until && until()) return ok_status();
      VX_ASSIGN_OR_RETURN(auto message, next_message(deadline, stop));
      if (!message.contains("id")) handler_(message);
    }
  }

  void set_event_handler(EventHandler handler) override { handler_ = or_nothing(std::move(handler)); }

  int pid() const override { return child_.valid() ? child_.pid() : -1; }

  // Closing the socket first makes later commands fail at once. The sweep kills before it looks at
  // the clock, so a grace of zero still gives one round of SIGKILL, and a longer one repeats until
  // a scan finds nothing or the time is up. The destructor runs this again after an explicit call.
  void terminate(std::chrono::milliseconds grace) override {
    socket_.reset();
    if (child_.valid()) {
      (void)child_.kill_group();
      child_ = ChildProcess();  // reaps the main process
    }
    // Crash handlers and zygotes that left the group still name the profile.
    const auto until = Clock::now() + grace;
    for (;;) {
      const std::vector<int> left = processes_naming_profile(profile_);
      if (left.empty()) return;
      for (int pid : left) ::kill(pid, SIGKILL);
      if (Clock::now() >= until) return;
      std::this_thread::sleep_for(kSlice);
    }
  }

  // Asks the browser itself, not a page, so the session is empty; launch() uses it to learn that
  // the process speaks the protocol.
  Result<json::Value> first_answer() {
    return call("Browser.getVersion", json::Value::object(), "", Clock::now() + kStartupTimeout, [] { return false; });
  }

 private:
  Status write_message(std::uint64_t id, std::string_view method, const json::Value& params,
                       const std::string& session) {
    if (!socket_.valid()) return browser_error(kBrowserGoneCode, "the browser has gone");
    json::Value message = {{"id", id}, {"method", std::string(method)}, {"params", params}};
    if (!session.empty()) message["sessionId"] = session;
    std::string text = json::to_compact(message);
    // JSON escapes a NUL inside a string, so this byte can only mean the end of the message.
    text.push_back('\0');
    std::size_t at = 0;
    while (at < text.size()) {
      const ssize_t n = ::send(socket_.get(), text.data() + at, text.size() - at, MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return browser_error(kBrowserGoneCode, "write to the browser: " + io::errno_text(errno));
      // send() may take only part of the text: if 200000 of 300000 bytes go, the next round starts
      // at 200000 with 100000 left.
      at += static_cast<std::size_t>(n);
    }
    return ok_status();
  }

  // The next whole message, parsed.
  Result<json::Value> next_message(Clock::time_point deadline, const StopCheck& stop) {
    for (;;) {
      // scanned_ is how far the buffer is known to hold no NUL: with 1000 bytes of an unfinished
      // message, the search resumes at 1000 after the next chunk. A whole message already buffered
      // is returned before the stop check, the deadline or a closed socket is looked at.
      if (const auto end = buffer_.find('\0', scanned_); end != std::string::npos) {
        std::string text = buffer_.substr(0, end);
        buffer_.erase(0, end + 1);
        // What follows the removed message has not been searched and may hold another whole one.
        scanned_ = 0;
        auto parsed = json::parse_value(text);
        if (!parsed.ok() || !parsed->is_object())
          return browser_error(kBrowserGoneCode, "the browser sent a message that is not a JSON object");
        return std::move(*parsed);
      }
      scanned_ = buffer_.size();
      if (buffer_.size() > kMessageLimit) return browser_error(kBrowserGoneCode, "the browser sent an oversized message");
      if (stop && stop()) return browser_error(kBrowserStoppedCode, "stopped");
      const auto now = Clock::now();
      if (now > deadline) return browser_error(kBrowserTimeoutCode, "timed out");
      if (!socket_.valid()) return browser_error(kBrowserGoneCode, "the browser has gone");
      const auto wait = std::min<Clock::duration>(deadline - now, kSlice);
      pollfd p{socket_.get(), POLLIN, 0};
      // Rounded up, because 0.3 ms cut to 0 would make poll() return at once and the loop spin
      // until the deadline.
      const int ready =
          ::poll(&p, 1, static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(wait).count()));
      if (ready < 0 && errno != EINTR) return browser_error(kBrowserGoneCode, "wait for the browser: " + io::errno_text(errno));
      if (ready <= 0) continue;
      char chunk[1 << 16];
      const ssize_t n = ::recv(socket_.get(), chunk, sizeof chunk, 0);
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      // Zero bytes means the browser closed its end. Dropping the socket makes a later write or
      // wait report the browser as gone.
      if (n <= 0) {
        socket_.reset();
        return browser_error(kBrowserGoneCode, "the browser closed its DevTools pipe");
      }
      buffer_.append(chunk, static_cast<std::size_t>(n));
    }
  }

  ChildProcess child_;
  fs::UniqueFd socket_;
  std::filesystem::path profile_;
  // call() and pump() invoke this without a check, so it starts as a function that does nothing
  // rather than an empty one.
  EventHandler handler_ = [](const json::Value&) {};
  std::uint64_t next_id_ = 1;
  std::string buffer_;
  std::size_t scanned_ = 0;
};

}  // namespace

std::string default_headless_browser_program() { return "/usr/lib/chromium/chromium"; }

// Matches a whole argument, not a prefix: for the folder /tmp/p1, a process started with
// --user-data-dir=/tmp/p10 is left out. If /proc cannot be opened the list is empty.
std::vector<int> processes_naming_profile(const std::filesystem::path& profile_folder) {
  std::vector<int> out;
  const std::string needle = "--user-data-dir=" + profile_folder.string();
  DIR* proc = ::opendir("/proc");
  if (proc == nullptr) return out;
  const uid_t me = ::getuid();
  while (dirent* entry = ::readdir(proc)) {
    char* end = nullptr;
    const long pid = std::strtol(entry->d_name, &end, 10);
    // Only names that are wholly a number are processes; "self" stops strtol() at its first
    // character. This process is left out because terminate() kills what is listed.
    if (end == entry->d_name || *end != '\0' || pid <= 0 || pid == ::getpid()) continue;
    const std::string base = std::string("/proc/") + entry->d_name;
    struct stat st {};
    if (::stat(base.c_str(), &st) != 0 || st.st_uid != me) continue;
    const int fd = ::open((base + "/cmdline").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    std::string cmdline(64 * 1024, '\0');
    const ssize_t n = ::read(fd, cmdline.data(), cmdline.size());
    ::close(fd);
    if (n <= 0) continue;  // a zombie has no command line: it is gone
    cmdline.resize(static_cast<std::size_t>(n));
    std::size_t at = 0;
    while (at < cmdline.size()) {
      const std::size_t stop = cmdline.find('\0', at);
      const std::string_view arg(cmdline.data() + at, (stop == std::string::npos ? cmdline.size() : stop) - at);
      if (arg == needle) {
        out.push_back(static_cast<int>(pid));
        break;
      }
      if (stop == std::string::npos) break;
      at = stop + 1;
    }
  }
  ::closedir(proc);
  std::sort(out.begin(), out.end());
  return out;
}

Result<std::unique_ptr<HeadlessBrowser>> HeadlessBrowser::launch(const HeadlessBrowserOptions& options) {
  const std::string program = options.program.empty() ? default_headless_browser_program() : options.program;
  if (::access(program.c_str(), X_OK) != 0)
    return browser_error(kBrowserMissingCode, program + ": " + io::errno_text(errno));
  int pair[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0)
    return browser_error(kBrowserStartupCode, "socketpair: " + io::errno_text(errno));
  fs::UniqueFd ours(pair[0]);
  fs::UniqueFd theirs(pair[1]);
  ChildOptions child_options;
  child_options.program = program;
  child_options.arguments = fixed_switches(options.profile_folder);
  for (const std::string& s : options.switches) child_options.arguments.push_back(s);
  child_options.arguments.push_back("about:blank");
  child_options.capture_stderr = false;
  // A socket carries both directions, so the same end is passed for the browser's reading and its
  // writing descriptor.
  child_options.extra_fds = {theirs.get(), theirs.get()};
  auto child = ChildProcess::spawn(child_options);
  if (!child.ok()) {
    // Spawn failures are told apart by their text; the closing parenthesis keeps a code such as 20
    // from matching 2, which is ENOENT.
    const bool missing = child.error().message.find("os error 2)") != std::string::npos;
    return browser_error(missing ? kBrowserMissingCode : kBrowserStartupCode,
                         "start " + program + ": " + child.error().message);
  }
  // With our copy of the browser's end still open, recv() would never report end of file after the
  // browser exits.
  theirs.reset();
  auto browser = std::make_unique<ChromiumBrowser>(std::move(*child), std::move(ours), options.profile_folder);
  // On failure the unique_ptr destroys the browser here, and its terminate() kills what was
  // started.
  if (auto first = browser->first_answer(); !first.ok())
    return browser_error(kBrowserStartupCode, "the browser did not answer: " + first.error().message);
  return std::unique_ptr<HeadlessBrowser>(std::move(browser));
}

}  // namespace vexlo::platform

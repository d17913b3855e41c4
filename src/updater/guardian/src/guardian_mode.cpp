#include "vexlo/updater/guardian_mode.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <set>

#include "vexlo/core/thread_group.h"
#include "vexlo/core/unique_fd.h"
#include "vexlo/platform/process_info.h"
#include "vexlo/platform/stop_pipe.h"
#include "vexlo/platform/system_error.h"
#include "vexlo/updater/enrollment_store.h"
#include "vexlo/updater/guardian_attempt_log.h"
#include "vexlo/updater/guardian_folder.h"
#include "vexlo/updater/guardian_pipe.h"
#include "vexlo/updater/guardian_process.h"
#include "vexlo/updater/installer_launch.h"
#include "vexlo/updater/record_checks.h"
#include "vexlo/updater/release_policy.h"

namespace vexlo::updater {
namespace {

// Up to two lines from standard input, handed over one at a time.
struct ProtocolChannel {
  std::mutex mutex;
  std::condition_variable ready;
  std::deque<LineResult> lines;
  bool ended = false;

  std::optional<LineResult> wait(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex);
    ready.wait_for(lock, limit, [&] { return !lines.empty() || ended; });
    if (lines.empty()) return std::nullopt;
    LineResult line = std::move(lines.front());
    lines.pop_front();
    return line;
  }
};

// The hand-off and the commit line, read on a thread of its own so the
// waits for them are bounded. The reader's end stops a read still blocked
// on standard input and joins the thread.
class ProtocolReader {
 public:
  ProtocolReader() = default;
  ~ProtocolReader() {
    if (stop_) stop_->give();
    thread_.close();
  }
  ProtocolReader(const ProtocolReader&) = delete;
  ProtocolReader& operator=(const ProtocolReader&) = delete;

  // False when the thread (or its stop) cannot be made.
  bool start(int fd) {
    auto stop = platform::StopPipe::make();
    if (!stop.ok()) return false;
    stop_.emplace(std::move(*stop));
    return thread_.start([channel = channel_, fd, stop = stop_->fd()] { read_lines(*channel, fd, stop); }).ok();
  }
  std::optional<LineResult> wait(std::chrono::milliseconds limit) { return channel_->wait(limit); }

 private:
  static void read_lines(ProtocolChannel& channel, int fd, int stop) {
    platform::set_current_thread_name(kGuardianProtocolThreadName);
    GuardianLineReader reader(fd, stop);
    LineResult first = reader.next(kGuardianRequestLineLimit);
    const bool go_on = first.ok();
    {
      std::lock_guard lock(channel.mutex);
      channel.lines.push_back(std::move(first));
    }
    channel.ready.notify_all();
    if (go_on) {
      LineResult second = reader.next(kGuardianShortLineLimit);
      std::lock_guard lock(channel.mutex);
      channel.lines.push_back(std::move(second));
    }
    {
      std::lock_guard lock(channel.mutex);
      channel.ended = true;
    }
    channel.ready.notify_all();
  }

  std::shared_ptr<ProtocolChannel> channel_ = std::make_shared<ProtocolChannel>();
  std::optional<platform::StopPipe> stop_;
  ThreadGroup thread_{"vexlo-guardian-protocol"};
};

// The parent and each browser, pinned by a process handle while they live.
struct ProcessScope {
  std::optional<platform::ProcessHandle> parent;
  std::vector<platform::ProcessHandle> browsers;
  std::filesystem::path parent_folder;  // where the program runs from
};

std::optional<ProcessScope> open_scope(const HandoffRequest& request) {
  if (request.operation == 0 || request.browsers.empty() || request.browsers.size() > kMaxBrowserProcesses)
    return std::nullopt;
  if (request.parent.pid == platform::current_process_id()) return std::nullopt;
  ProcessScope scope;
  auto parent = open_process_identity(request.parent);
  if (!parent) return std::nullopt;
  scope.parent.emplace(std::move(*parent));
  auto parent_image = platform::process_executable_path(static_cast<int>(request.parent.pid));
  if (!parent_image.ok()) return std::nullopt;
  scope.parent_folder = std::filesystem::path(*parent_image).parent_path();
  std::set<std::uint32_t> seen{request.parent.pid};
  for (const ProcessIdentity& browser : request.browsers) {
    if (browser.pid == 0 || !seen.insert(browser.pid).second) return std::nullopt;
    auto held = open_process_identity(browser);
    if (!held) return std::nullopt;
    scope.browsers.push_back(std::move(*held));
  }
  return scope;
}

bool wait_scope_exit(ProcessScope& scope, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  if (!scope.parent->wait_until(deadline)) return false;
  for (const platform::ProcessHandle& browser : scope.browsers)
    if (!browser.wait_until(deadline)) return false;
  return true;
}

std::filesystem::path own_folder() {
  auto image = platform::executable_path();
  return image ? std::filesystem::path(*image).parent_path() : std::filesystem::path();
}

// The program's receipt of its own end with 0, for this hand-off.
bool exit_receipt_matches(const std::filesystem::path& folder, const HandoffRequest& request) {
  fs::UniqueFd file(::open((folder / kExitReceiptName).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  struct stat st {};
  if (!file.valid() || ::fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > 512) return false;
  std::string text(static_cast<std::size_t>(st.st_size), '\0');
  if (::pread(file.get(), text.data(), text.size(), 0) != static_cast<ssize_t>(text.size())) return false;
  auto receipt = read_exit_receipt(text);
  return receipt.ok() && receipt->operation == request.operation && receipt->nonce == request.nonce &&
         receipt->code == 0;
}

struct Outcome {
  int exit_code = kGuardianExitFailed;
  std::optional<std::uint8_t> box;
};

Outcome fail(std::optional<std::uint8_t> box = std::nullopt) { return Outcome{kGuardianExitFailed, box}; }

Outcome after_commit(const GuardianSetup& setup, const HandoffRequest& request, ProcessScope& scope, GuardianAttemptLog& log) {
  log.append(GuardianStage::Committed);
  log.append(GuardianStage::VerifyingAfterExit);
  auto verified = [&]() -> std::optional<InstallTicket> {
    if (!wait_scope_exit(scope, setup.exit_limit)) return std::nullopt;
    if (!exit_receipt_matches(own_folder(), request)) return std::nullopt;
    auto store = EnrollmentStore::open_for_guardian(request.root, setup.own, setup.channel);
    if (!store.ok()) return std::nullopt;
    if (!(*store)->verify_and_promote().ok()) return std::nullopt;
    auto ticket = (*store)->prepare_install_ticket();
    if (!ticket.ok() || !(ticket->binding == request.candidate)) return std::nullopt;
    return std::move(*ticket);
  }();
  if (!verified) {
    log.append(GuardianStage::VerificationFailed);
    return fail(0);
  }
  log.append(GuardianStage::CandidateVerified);
  log.append(GuardianStage::LaunchingInstaller);
  if (!recheck_ticket_artifact(*verified).ok()) {
    log.append(GuardianStage::LaunchFailed);
    return fail(2);
  }
  const bool elevate = ::access(scope.parent_folder.c_str(), W_OK) != 0;
  auto launched = stage_and_start_installer(std::move(*verified), setup.installer_args, elevate);
  if (!launched.ok()) {
    if (const int number = platform::system_error_number(launched.error()))
      log.append(GuardianStage::LaunchFailed, static_cast<std::uint32_t>(number));
    else log.append(GuardianStage::LaunchFailed);
    return fail(2);
  }
  log.append(GuardianStage::InstallerStarted);
  auto code = wait_for_installer(*launched);
  if (!code.ok()) {
    log.append(GuardianStage::InstallerWaitFailed,
               static_cast<std::uint32_t>(platform::system_error_number(code.error())));
    return fail(3);
  }
  if (launched->elevated && *code == kElevationDismissed) {
    log.append(GuardianStage::LaunchCancelled, static_cast<std::uint32_t>(*code));
    return fail(1);
  }
  log.append(GuardianStage::InstallerExited, static_cast<std::uint32_t>(*code));
  if (*code == 0) return Outcome{kGuardianExitInstalled, std::nullopt};
  log.append(GuardianStage::InstallerFailed, static_cast<std::uint32_t>(*code));
  return fail(4);
}

Outcome run(const GuardianSetup& setup) {
  auto policy = release_policy_digest(setup.channel.policy);
  if (!policy.ok() || !validate_head(setup.own)) return fail();
  ProtocolReader reader;
  if (!reader.start(setup.input_fd)) return fail();
  auto first = reader.wait(setup.handoff_limit);
  if (!first || !first->ok()) return fail();
  auto request = read_handoff_request((*first)->text);
  if (!request.ok() || !verify_handoff_request(*request, setup.own, *policy)) return fail();
  auto scope = open_scope(*request);
  if (!scope) return fail();
  if (!write_guardian_line(setup.output_fd, "READY " + request->nonce + "\n")) return fail();
  auto second = reader.wait(setup.commit_limit);
  if (!second || !second->ok() || !commit_line_accepted((*second)->text, request->nonce)) return fail();
  GuardianAttemptLog log(request->root, request->operation);
  Outcome outcome = after_commit(setup, *request, *scope, log);
  // Committed: nobody else cleans the guardian's folder.
  const std::filesystem::path folder = own_folder();
  if (folder.filename().string().rfind(kGuardianFolderPrefix, 0) == 0) remove_own_guardian_folder(folder);
  return outcome;
}

}  // namespace

bool commit_line_accepted(std::string_view line, std::string_view nonce) {
  if (line.size() > kGuardianShortLineLimit) return false;
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
  return line.size() == 7 + nonce.size() && line.substr(0, 7) == "COMMIT " && line.substr(7) == nonce;
}

int run_update_guardian(const GuardianSetup& setup) {
  Outcome outcome = run(setup);
  if (outcome.exit_code == kGuardianExitInstalled) return kGuardianExitInstalled;
  if (outcome.box) setup.show_failure(*outcome.box);
  return kGuardianExitFailed;
}

}  // namespace vexlo::updater

#include "vexlo/updater/guardian_launcher.h"

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <set>

#include "vexlo/core/thread_group.h"
#include "vexlo/core/unique_fd.h"
#include "vexlo/platform/process_info.h"
#include "vexlo/platform/stop_pipe.h"
#include "vexlo/updater/guardian_folder.h"
#include "vexlo/updater/guardian_join.h"
#include "vexlo/updater/guardian_pipe.h"
#include "vexlo/updater/guardian_process.h"

namespace vexlo::updater {
namespace {

// One line from the acknowledgement reader, or none when it ended first.
struct AckChannel {
  std::mutex mutex;
  std::condition_variable ready;
  std::optional<LineResult> line;
  bool closed = false;
};

// Reads the guardian's answer on a thread of its own, so the wait for it is
// bounded; the reader's end stops a read still blocked on the pipe and
// joins the thread.
class AckReader {
 public:
  AckReader() = default;
  ~AckReader() {
    if (stop_) stop_->give();
    thread_.close();
  }
  AckReader(const AckReader&) = delete;
  AckReader& operator=(const AckReader&) = delete;

  // False when the thread (or its stop) cannot be made.
  bool start(fs::UniqueFd output) {
    auto stop = platform::StopPipe::make();
    if (!stop.ok()) return false;
    stop_.emplace(std::move(*stop));
    auto fd = std::make_shared<fs::UniqueFd>(std::move(output));
    return thread_.start([channel = channel_, fd, stop = stop_->fd()] { read_answer(*channel, *fd, stop); }).ok();
  }
  // The line, a read failure, or nothing within `limit`.
  std::optional<LineResult> wait(std::chrono::milliseconds limit) {
    std::unique_lock lock(channel_->mutex);
    channel_->ready.wait_for(lock, limit, [&] { return channel_->closed; });
    return std::move(channel_->line);
  }

 private:
  static void read_answer(AckChannel& channel, fs::UniqueFd& fd, int stop) {
    platform::set_current_thread_name(kGuardianAckThreadName);
    GuardianLineReader reader(fd.get(), stop);
    LineResult got = reader.next(kGuardianShortLineLimit);
    fd.reset();
    std::lock_guard lock(channel.mutex);
    channel.line = std::move(got);
    channel.closed = true;
    channel.ready.notify_all();
  }

  std::shared_ptr<AckChannel> channel_ = std::make_shared<AckChannel>();
  std::optional<platform::StopPipe> stop_;
  ThreadGroup thread_{kGuardianAckThreadName};
};

bool system_library(const std::string& path) {
  for (const char* prefix : {"/usr/", "/lib/", "/lib64/", "/lib32/", "/libx32/"})
    if (path.rfind(prefix, 0) == 0) return true;
  return false;
}

std::string trim_trailing_space(std::string text) {
  while (!text.empty()) {
    const unsigned char c = static_cast<unsigned char>(text.back());
    if (c == ' ' || (c >= '\t' && c <= '\r')) text.pop_back();
    else break;
  }
  return text;
}

struct ArmedReceipt {
  std::mutex mutex;
  std::optional<std::filesystem::path> folder;
  std::uint64_t operation = 0;
  std::string nonce;
};
ArmedReceipt& armed() {
  static ArmedReceipt receipt;
  return receipt;
}

}  // namespace

struct GuardianLaunch::State {
  std::optional<GuardianFolder> folder;
  std::filesystem::path folder_path;
  pid_t pid = -1;
  fs::UniqueFd input;
  std::string nonce;
  std::uint64_t operation = 0;
  bool committed = false;
};

GuardianLaunch::GuardianLaunch(std::unique_ptr<State> state) : state_(std::move(state)) {}

const std::string& GuardianLaunch::nonce() const { return state_->nonce; }
const std::filesystem::path& GuardianLaunch::folder() const { return state_->folder_path; }

Result<void> GuardianLaunch::commit() {
  if (!state_->input.valid()) return code_only(kGuardianAlreadyCommitted);
  state_->committed = true;
  const bool written = write_guardian_line(state_->input.get(), "COMMIT " + state_->nonce + "\n");
  state_->input.reset();
  if (!written) return code_only(kGuardianCommitUncertain);
  arm_exit_receipt(state_->folder_path, state_->operation, state_->nonce);
  return {};
}

GuardianLaunch::~GuardianLaunch() {
  if (!state_) return;
  if (state_->input.valid() && !state_->committed)
    (void)write_guardian_line(state_->input.get(), "CANCEL " + state_->nonce + "\n");
  state_->input.reset();
  if (state_->pid <= 0) return;  // the folder's own release cleans it
  // The guardian ends on its own; its folder is cleaned once it has.
  auto folder = std::make_shared<std::optional<GuardianFolder>>(std::move(state_->folder));
  // Without a join thread the folder stays, marked in use.
  (void)start_guardian_join(state_->pid, std::move(folder));
}

std::optional<GuardianFiles> guardian_files_of_this_process() {
  auto image = platform::executable_path();
  if (!image) return std::nullopt;
  GuardianFiles files;
  files.image = *image;
  std::set<std::string> seen;
  for (const std::string& path : platform::mapped_file_paths()) {
    if (path == *image || system_library(path) || path.find(" (deleted)") != std::string::npos) continue;
    const std::string name = std::filesystem::path(path).filename().string();
    if (!guardian_file_name_allowed(name) || name == kGuardianImageName || !seen.insert(path).second) continue;
    files.libraries.emplace_back(path);
  }
  return files;
}

std::string make_guardian_nonce() {
  std::uint8_t bytes[16] = {};
  std::size_t got = 0;
  while (got < sizeof bytes) {
    const ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return {};
    got += static_cast<std::size_t>(n);
  }
  bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0f) | 0x40);
  bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3f) | 0x80);
  char text[37];
  std::snprintf(text, sizeof text, "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X", bytes[0],
                bytes[1], bytes[2], bytes[3], bytes[4], bytes[5], bytes[6], bytes[7], bytes[8], bytes[9], bytes[10],
                bytes[11], bytes[12], bytes[13], bytes[14], bytes[15]);
  return text;
}

Result<std::unique_ptr<GuardianLaunch>> launch_update_guardian(const std::filesystem::path& root,
                                                               std::uint64_t operation,
                                                               const std::vector<ProcessIdentity>& browsers,
                                                               const HandoffBinding& candidate,
                                                               const GuardianLaunchSettings& settings) {
  const std::string nonce = make_guardian_nonce();
  if (nonce.empty()) return code_only(kGuardianNonceFailed);
  auto parent = capture_process_identity(platform::current_process_id());
  if (!parent) return code_only(kGuardianParentInvalid);
  HandoffRequest request;
  request.version = kHandoffProtocolVersion;
  request.operation = operation;
  request.nonce = nonce;
  request.root = root;
  request.parent = *parent;
  request.browsers = browsers;
  request.candidate = candidate;
  auto line = encode_handoff_request(request);
  if (!line.ok()) return code_only(kGuardianRequestInvalid);
  // The guardian's own reader, before anything is made on disk.
  if (auto self_check = read_handoff_request(*line); !self_check.ok()) return code_only(self_check.error().code);
  auto temp = settings.temp ? settings.temp : guardian_temp_base();
  if (!temp) return code_only(kGuardianTempInvalid);
  auto files = settings.files ? settings.files : guardian_files_of_this_process();
  if (!files) return code_only(kGuardianImageMissing);
  VX_ASSIGN_OR_RETURN(auto folder, GuardianFolder::create(*temp, nonce));
  VX_TRY(folder.copy_in(files->image, kGuardianImageName));
  for (const std::filesystem::path& library : files->libraries) {
    if (!library.is_absolute()) return code_only(kGuardianDependencyMissing);
    VX_TRY(folder.copy_in(library, library.filename().string()));
  }
  auto state = std::make_unique<GuardianLaunch::State>();
  state->nonce = nonce;
  state->operation = operation;
  state->folder_path = folder.path();
  platform::SessionChildOptions spawn;
  spawn.program = (folder.path() / kGuardianImageName).string();
  spawn.arguments = {kGuardianSwitch};
  spawn.added_environment = {"LD_LIBRARY_PATH=" + folder.path().string()};
  spawn.pipes = true;
  auto started = platform::spawn_in_own_session(spawn);
  if (!started.ok()) return code_only(kGuardianSpawnFailed);  // the folder is released unused
  folder.set_in_use(true);
  state->folder.emplace(std::move(folder));
  state->pid = started->pid;
  state->input = std::move(started->input);
  fs::UniqueFd output = std::move(started->output);
  GuardianLaunch::State* held = state.get();
  // From here every failure releases the launch: CANCEL, then the join thread.
  auto launch = std::make_unique<GuardianLaunch>(std::move(state));
  if (!write_guardian_line(held->input.get(), *line + "\n")) return code_only(kGuardianPipeFailed);
  AckReader reader;
  if (!reader.start(std::move(output))) return code_only(kGuardianSupervisorFailed);
  std::optional<LineResult> ack = reader.wait(settings.ack_limit);
  if (!ack) return code_only(kGuardianAckTimeout);
  if (!ack->ok()) return std::move(*ack).error();
  if (trim_trailing_space((*ack)->text) != "READY " + nonce) return code_only(kGuardianAckInvalid);
  held->folder->close_copies();
  return launch;
}

void arm_exit_receipt(const std::filesystem::path& folder, std::uint64_t operation, const std::string& nonce) {
  ArmedReceipt& r = armed();
  std::lock_guard lock(r.mutex);
  r.folder = folder;
  r.operation = operation;
  r.nonce = nonce;
}

void write_armed_exit_receipt() {
  ArmedReceipt& r = armed();
  std::lock_guard lock(r.mutex);
  if (!r.folder) return;
  (void)write_exit_receipt(*r.folder, r.operation, r.nonce, 0);
  r.folder.reset();
}

bool write_exit_receipt(const std::filesystem::path& folder, std::uint64_t operation, const std::string& nonce,
                        int code) {
  fs::UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!dir.valid()) return false;
  const std::string text = encode_exit_receipt(ExitReceipt{operation, nonce, code});
  fs::UniqueFd file(::openat(dir.get(), std::string(kExitReceiptName).c_str(),
                             O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!file.valid()) return false;
  std::string_view rest = text;
  while (!rest.empty()) {
    const ssize_t n = ::write(file.get(), rest.data(), rest.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
  return ::fsync(file.get()) == 0 && file.close().ok() && ::fsync(dir.get()) == 0;
}

}  // namespace vexlo::updater

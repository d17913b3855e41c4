#pragma once
// The running program's side of the hand-off to its update guardian: a
// verified copy of the program (and of the libraries it loaded from outside
// the system folders) in a fresh guardian folder, started in guardian mode
// in its own session with two pipes; the hand-off request as one line; the
// guardian's "READY <nonce>" within the limit; then one commit, or a
// release that tells the guardian to cancel and cleans the folder once the
// guardian has ended.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vexlo/core/error_text.h"
#include "vexlo/core/result.h"
#include "vexlo/updater/guardian_records.h"

namespace vexlo::updater {

inline constexpr const char* kGuardianSwitch = "--vexlo-update-guardian";
inline constexpr const char* kGuardianParentInvalid = "UPDATE_GUARDIAN_PARENT_INVALID";
inline constexpr const char* kGuardianImageMissing = "UPDATE_GUARDIAN_IMAGE_MISSING";
inline constexpr const char* kGuardianDependencyMissing = "UPDATE_GUARDIAN_DEPENDENCY_MISSING";
inline constexpr const char* kGuardianSpawnFailed = "UPDATE_GUARDIAN_SPAWN_FAILED";
inline constexpr const char* kGuardianPipeFailed = "UPDATE_GUARDIAN_PIPE_FAILED";
inline constexpr const char* kGuardianSupervisorFailed = "UPDATE_GUARDIAN_SUPERVISOR_FAILED";
inline constexpr const char* kGuardianAckTimeout = "UPDATE_GUARDIAN_ACK_TIMEOUT";
inline constexpr const char* kGuardianAckInvalid = "UPDATE_GUARDIAN_ACK_INVALID";
inline constexpr const char* kGuardianAlreadyCommitted = "UPDATE_GUARDIAN_ALREADY_COMMITTED";
inline constexpr const char* kGuardianCommitUncertain = "UPDATE_GUARDIAN_COMMIT_UNCERTAIN";

// Linux thread names hold at most 15 bytes.
inline constexpr const char* kGuardianAckThreadName = "vexlo-gd-ack";
inline constexpr const char* kGuardianJoinThreadName = "vexlo-gd-join";
static_assert(std::string_view(kGuardianAckThreadName).size() <= 15 &&
              std::string_view(kGuardianJoinThreadName).size() <= 15);

// What the guardian copy is made of.
struct GuardianFiles {
  std::filesystem::path image;
  std::vector<std::filesystem::path> libraries;
};
// This process's image and each shared library it mapped from outside the
// system library folders (/usr, /lib…); none when the image is unknown.
std::optional<GuardianFiles> guardian_files_of_this_process();

struct GuardianLaunchSettings {
  std::chrono::milliseconds ack_limit{10000};
  std::optional<std::filesystem::path> temp;  // none: guardian_temp_base()
  std::optional<GuardianFiles> files;         // none: guardian_files_of_this_process()
};

class GuardianLaunch {
 public:
  struct State;
  explicit GuardianLaunch(std::unique_ptr<State> state);
  ~GuardianLaunch();  // the release: CANCEL unless committed, then the join thread
  GuardianLaunch(const GuardianLaunch&) = delete;
  GuardianLaunch& operator=(const GuardianLaunch&) = delete;

  // "COMMIT <nonce>"; once written, the exit receipt is armed.
  Result<void> commit();
  const std::string& nonce() const;
  const std::filesystem::path& folder() const;

 private:
  std::unique_ptr<State> state_;
};

// 36 upper-case hexadecimal digits and hyphens in the 8-4-4-4-12 groups.
std::string make_guardian_nonce();

Result<std::unique_ptr<GuardianLaunch>> launch_update_guardian(const std::filesystem::path& root,
                                                               std::uint64_t operation,
                                                               const std::vector<ProcessIdentity>& browsers,
                                                               const HandoffBinding& candidate,
                                                               const GuardianLaunchSettings& settings = {});

// The committed program's last act before it ends with code 0: the receipt
// (operation, nonce, 0) written durably into the guardian folder. Linux lets
// only a parent read an exit code; the guardian reads this instead.
void arm_exit_receipt(const std::filesystem::path& folder, std::uint64_t operation, const std::string& nonce);
void write_armed_exit_receipt();
bool write_exit_receipt(const std::filesystem::path& folder, std::uint64_t operation, const std::string& nonce,
                        int code);

}  // namespace vexlo::updater

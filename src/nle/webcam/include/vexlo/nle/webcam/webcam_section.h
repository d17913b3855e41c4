#pragma once
// The editor's camera recordings streamed into an open project: each
// session owns an empty spool file in the package's media/owned folder and
// takes the page's chunks strictly in order. The section counts the webcam
// operations in flight so that an update preparation can freeze it; the
// program manages it as a state of its own beside the editor state.
//
// Locks: the admission lock, the sessions lock and the destinations lock
// are each held for one step. Only the update freeze and its check nest
// them, in that order (admission, then sessions, then destinations, each
// inner one only to count), so nothing takes the admission lock while it
// holds the sessions lock.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "vexlo/core/result.h"
#include "vexlo/core/unique_fd.h"
#include "vexlo/update_safety/update_safety.h"

namespace vexlo::nle::webcam {

inline constexpr std::uint64_t kWebcamChunkLimit = std::uint64_t{16} << 20;   // 16 MiB
inline constexpr std::uint64_t kWebcamSessionLimit = std::uint64_t{16} << 30;  // 16 GiB

struct WebcamAttachmentSession {
  fs::UniqueFd spool;  // open for reading and writing for the whole session
  std::optional<update_safety::UpdateLease> lease;  // none for an adopted native spool
  std::filesystem::path package;
  std::filesystem::path spool_path;
  std::filesystem::path destination;
  std::uint64_t bytes_written = 0;
};

struct WebcamAttachmentProgress {
  std::uint64_t session_id = 0;
  std::uint64_t bytes_written = 0;
};

class WebcamSection;

// One admitted webcam operation; dropping it ends the admission.
class WebcamAdmission {
 public:
  WebcamAdmission(WebcamAdmission&& o) noexcept
      : section_(std::exchange(o.section_, nullptr)), unwinding_(o.unwinding_) {}
  WebcamAdmission& operator=(WebcamAdmission&&) = delete;
  WebcamAdmission(const WebcamAdmission&) = delete;
  // Given back while an exception unwinds through the operation, it leaves
  // the section's clean-up unconfirmed: what the operation left on disk or
  // in the sessions is not known.
  ~WebcamAdmission();

 private:
  friend class WebcamSection;
  WebcamAdmission(WebcamSection* section, int unwinding) : section_(section), unwinding_(unwinding) {}
  WebcamSection* section_;
  int unwinding_;
};

class WebcamSection {
 public:
  using Clock = std::function<std::chrono::system_clock::time_point()>;
  explicit WebcamSection(Clock clock = &std::chrono::system_clock::now) : clock_(std::move(clock)) {}

  // NLE_UPDATE_WEBCAM_FROZEN while an update holds the section.
  Result<WebcamAdmission> admit();
  // Session ids of the run: 1, 2, ... never twice.
  std::uint64_t next_session_id() { return ++session_ids_; }
  std::chrono::system_clock::time_point now() const { return clock_(); }

  // The update preparation's side (see webcam_update_hold.h).
  // Freezes the section at a new generation while nothing runs, no session
  // is open, no destination is reserved and no clean-up is unconfirmed:
  // "NLE_UPDATE_WEBCAM_ALREADY_FROZEN", "NLE_UPDATE_WEBCAM_BUSY",
  // "NLE_UPDATE_WEBCAM_GENERATION_EXHAUSTED".
  Result<std::uint64_t> freeze_for_update();
  // "NLE_UPDATE_WEBCAM_CHANGED" unless the section is still frozen at
  // `generation` and as quiet as the freeze required.
  Result<void> check_frozen(std::uint64_t generation) const;
  // Lifts the freeze at `generation`. A freeze that is no longer this one
  // means the section's state is not known: it is marked unconfirmed.
  void release_freeze(std::uint64_t generation);
  bool frozen() const;
  void set_generation_counter_for_test(std::uint64_t value);
  std::uint64_t active_operations() const;
  // A clean-up that could not be confirmed; stays set for the run.
  void mark_cleanup_unconfirmed();
  bool cleanup_unconfirmed() const;

  // The sessions, by id.
  mutable std::mutex sessions_lock;
  std::map<std::uint64_t, WebcamAttachmentSession> sessions;

  // Destinations that live sessions will publish.
  bool reserve_destination(const std::filesystem::path& destination);
  void release_destination(const std::filesystem::path& destination);
  std::set<std::filesystem::path> destinations_in_use() const;

 private:
  friend class WebcamAdmission;
  bool quiet_locked() const;  // under the admission lock
  Clock clock_;
  std::atomic<std::uint64_t> session_ids_{0};

  mutable std::mutex admission_lock_;
  bool frozen_ = false;
  std::uint64_t freeze_generation_ = 0;
  std::uint64_t generation_counter_ = 0;
  std::uint64_t active_operations_ = 0;
  bool cleanup_unconfirmed_ = false;

  mutable std::mutex destinations_lock_;
  std::set<std::filesystem::path> destinations_;
};

// "media/owned/webcam-<micros>-<id>.webm" in the package.
std::filesystem::path webcam_destination(const std::filesystem::path& package, std::uint64_t micros,
                                         std::uint64_t session_id);
// The destination with ".partial" appended.
std::filesystem::path webcam_spool_path(const std::filesystem::path& destination);

// Begin: an admitted session on the package's project with an empty spool,
// under an update lease the session keeps.
Result<WebcamAttachmentProgress> begin_webcam_attachment(WebcamSection& section,
                                                         const update_safety::UpdateSafety& safety,
                                                         const std::filesystem::path& project_path);
// Write: the two header values as text (none when absent) and the body's
// bytes (none when the body was not raw).
Result<WebcamAttachmentProgress> write_webcam_attachment(WebcamSection& section,
                                                         const std::optional<std::string>& session_header,
                                                         const std::optional<std::string>& position_header,
                                                         const std::string* raw_bytes);
// Abort: the session goes with its spool; an unknown session is no error.
Status abort_webcam_attachment(WebcamSection& section, std::uint64_t session_id);

// A header's value: decimal digits with at most one leading "+", within 64 bits.
std::optional<std::uint64_t> parse_webcam_attachment_header(std::string_view value);

}  // namespace vexlo::nle::webcam

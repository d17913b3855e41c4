#include "vexlo/nle/webcam/webcam_section.h"

#include "vexlo/core/error_text.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <exception>
#include <limits>

#include "vexlo/core/decimal_text.h"
#include "vexlo/core/io_error.h"
#include "vexlo/nle/packages/document_recovery.h"
#include "vexlo/nle/packages/package_files.h"

namespace vexlo::nle::webcam {

using vexlo::nle::packages::create_nle_package_layout;
using vexlo::nle::packages::normalize_nle_package_path;
using vexlo::nle::packages::read_nle_document_file;

namespace {

constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

Error webcam_error(std::string text) { return make_error("NLE_WEBCAM", std::move(text)); }
Error code_error(const char* code) { return make_error(code, code); }
std::string reason(const Error& e) {
  const update_safety::UpdateSafetyError* refusal = update_safety::safety_error_of(e);
  return refusal != nullptr ? std::string(update_safety::error_kind_name(refusal->kind())) : e.code;
}

std::uint64_t micros_of(std::chrono::system_clock::time_point t) {
  const auto us = std::chrono::duration_cast<std::chrono::microseconds>(t.time_since_epoch()).count();
  return us < 0 ? static_cast<std::uint64_t>(-(us + 1)) + 1 : static_cast<std::uint64_t>(us);
}

Status write_all_at(int fd, std::uint64_t position, std::string_view bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::pwrite(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(position + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return webcam_error("Write webcam attachment: " + io::errno_text(errno));
    }
    done += static_cast<std::size_t>(n);
  }
  return {};
}

// Every check first; the spool is created last, so a failure leaves nothing.
Result<WebcamAttachmentProgress> create_session(WebcamSection& section, const std::filesystem::path& project_path,
                                                update_safety::UpdateLease& lease) {
  VX_ASSIGN_OR_RETURN(const std::filesystem::path package, normalize_nle_package_path(project_path));
  VX_TRY(read_nle_document_file(package / "project.json"));
  VX_TRY(create_nle_package_layout(package));
  const std::uint64_t id = section.next_session_id();
  const std::filesystem::path destination = webcam_destination(package, micros_of(section.now()), id);
  const std::filesystem::path spool_path = webcam_spool_path(destination);
  fs::UniqueFd spool(::open(spool_path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
  if (!spool.valid()) return webcam_error("Create webcam attachment: " + io::errno_text(errno));
  {
    std::lock_guard l(section.sessions_lock);
    WebcamAttachmentSession session;
    session.spool = std::move(spool);
    session.lease.emplace(std::move(lease));
    session.package = package;
    session.spool_path = spool_path;
    session.destination = destination;
    section.sessions.emplace(id, std::move(session));
  }
  section.reserve_destination(destination);
  return WebcamAttachmentProgress{id, 0};
}

}  // namespace

WebcamAdmission::~WebcamAdmission() {
  if (!section_) return;
  std::lock_guard l(section_->admission_lock_);
  if (std::uncaught_exceptions() > unwinding_) section_->cleanup_unconfirmed_ = true;
  if (section_->active_operations_ > 0) section_->active_operations_ -= 1;
}

Result<WebcamAdmission> WebcamSection::admit() {
  std::lock_guard l(admission_lock_);
  if (frozen_) return code_error("NLE_UPDATE_WEBCAM_FROZEN");
  if (active_operations_ == kMax) return code_error("NLE_UPDATE_WEBCAM_OPERATIONS_EXHAUSTED");
  active_operations_ += 1;
  return WebcamAdmission(this, std::uncaught_exceptions());
}

bool WebcamSection::quiet_locked() const {
  if (cleanup_unconfirmed_ || active_operations_ != 0) return false;
  {
    std::lock_guard l(sessions_lock);
    if (!sessions.empty()) return false;
  }
  std::lock_guard l(destinations_lock_);
  return destinations_.empty();
}

Result<std::uint64_t> WebcamSection::freeze_for_update() {
  std::lock_guard l(admission_lock_);
  if (frozen_) return code_only("NLE_UPDATE_WEBCAM_ALREADY_FROZEN");
  if (!quiet_locked()) return code_only("NLE_UPDATE_WEBCAM_BUSY");
  if (generation_counter_ == kMax) return code_only("NLE_UPDATE_WEBCAM_GENERATION_EXHAUSTED");
  generation_counter_ += 1;
  frozen_ = true;
  freeze_generation_ = generation_counter_;
  return generation_counter_;
}

Result<void> WebcamSection::check_frozen(std::uint64_t generation) const {
  std::lock_guard l(admission_lock_);
  if (!frozen_ || freeze_generation_ != generation || !quiet_locked()) return code_only("NLE_UPDATE_WEBCAM_CHANGED");
  return {};
}

void WebcamSection::release_freeze(std::uint64_t generation) {
  std::lock_guard l(admission_lock_);
  if (frozen_ && freeze_generation_ == generation) {
    frozen_ = false;
    freeze_generation_ = 0;
  } else {
    cleanup_unconfirmed_ = true;
  }
}

void WebcamSection::set_generation_counter_for_test(std::uint64_t value) {
  std::lock_guard l(admission_lock_);
  generation_counter_ = value;
}

bool WebcamSection::frozen() const {
  std::lock_guard l(admission_lock_);
  return frozen_;
}

std::uint64_t WebcamSection::active_operations() const {
  std::lock_guard l(admission_lock_);
  return active_operations_;
}

void WebcamSection::mark_cleanup_unconfirmed() {
  std::lock_guard l(admission_lock_);
  cleanup_unconfirmed_ = true;
}

bool WebcamSection::cleanup_unconfirmed() const {
  std::lock_guard l(admission_lock_);
  return cleanup_unconfirmed_;
}

bool WebcamSection::reserve_destination(const std::filesystem::path& destination) {
  std::lock_guard l(destinations_lock_);
  return destinations_.insert(destination).second;
}

void WebcamSection::release_destination(const std::filesystem::path& destination) {
  std::lock_guard l(destinations_lock_);
  destinations_.erase(destination);
}

std::set<std::filesystem::path> WebcamSection::destinations_in_use() const {
  std::lock_guard l(destinations_lock_);
  return destinations_;
}

std::filesystem::path webcam_destination(const std::filesystem::path& package, std::uint64_t micros,
                                         std::uint64_t session_id) {
  return package / "media" / "owned" /
         ("webcam-" + std::to_string(micros) + "-" + std::to_string(session_id) + ".webm");
}

std::filesystem::path webcam_spool_path(const std::filesystem::path& destination) {
  std::filesystem::path spool = destination;
  spool += ".partial";
  return spool;
}

std::optional<std::uint64_t> parse_webcam_attachment_header(std::string_view value) {
  return parse_plus_decimal(value);
}

Result<WebcamAttachmentProgress> begin_webcam_attachment(WebcamSection& section,
                                                         const update_safety::UpdateSafety& safety,
                                                         const std::filesystem::path& project_path) {
  VX_ASSIGN_OR_RETURN(const WebcamAdmission admission, section.admit());
  auto lease = safety.begin_update_lease(update_safety::TaskKind::Webcam, "NLE webcam attachment");
  if (!lease.ok()) return webcam_error("Webcam admission: " + reason(lease.error()));
  if (auto started = update_safety::run_under_update_lease(*lease); !started.ok()) {
    const std::string text = "Webcam admission start: " + reason(started.error());
    (void)update_safety::release_update_lease(std::move(*lease));
    return webcam_error(text);
  }
  auto created = create_session(section, project_path, *lease);
  if (!created.ok()) {
    // The lease never reached a session: it is still this command's.
    if (auto done = update_safety::complete_update_lease(std::move(*lease), true); !done.ok())
      return webcam_error("Webcam setup cleanup: " + reason(done.error()));
    return webcam_error(text_of_error(created.error()));
  }
  return created;
}

Result<WebcamAttachmentProgress> write_webcam_attachment(WebcamSection& section,
                                                         const std::optional<std::string>& session_header,
                                                         const std::optional<std::string>& position_header,
                                                         const std::string* raw_bytes) {
  const auto id = session_header ? parse_webcam_attachment_header(*session_header) : std::nullopt;
  if (!id) return webcam_error("Missing webcam attachment session header");
  const auto position = position_header ? parse_webcam_attachment_header(*position_header) : std::nullopt;
  if (!position) return webcam_error("Missing webcam attachment position header");
  if (!raw_bytes) return webcam_error("Webcam attachment chunks must use raw IPC");
  if (raw_bytes->empty() || raw_bytes->size() > kWebcamChunkLimit)
    return webcam_error("Webcam attachment chunk is empty or exceeds 16 MiB");
  std::lock_guard l(section.sessions_lock);
  auto it = section.sessions.find(*id);
  if (it == section.sessions.end()) return webcam_error("Webcam attachment session is closed");
  WebcamAttachmentSession& session = it->second;
  if (*position != session.bytes_written)
    return webcam_error("Webcam attachment chunk is out of order (" + std::to_string(*position) + "/" +
                        std::to_string(session.bytes_written) + ")");
  std::uint64_t total = 0;
  if (__builtin_add_overflow(*position, raw_bytes->size(), &total)) total = kMax;
  if (total > kWebcamSessionLimit) return webcam_error("Webcam attachment exceeds 16 GiB");
  VX_TRY(write_all_at(session.spool.get(), *position, *raw_bytes));
  session.bytes_written = total;
  return WebcamAttachmentProgress{*id, total};
}

Status abort_webcam_attachment(WebcamSection& section, std::uint64_t session_id) {
  VX_ASSIGN_OR_RETURN(const WebcamAdmission admission, section.admit());
  WebcamAttachmentSession session;
  {
    // Let go before anything may mark the section: the admission lock is
    // never taken inside the sessions lock.
    std::lock_guard l(section.sessions_lock);
    auto it = section.sessions.find(session_id);
    if (it == section.sessions.end()) return {};
    session = std::move(it->second);
    section.sessions.erase(it);
  }
  session.spool.reset();
  section.release_destination(session.destination);
  if (::unlink(session.spool_path.c_str()) != 0 && errno != ENOENT) {
    const std::string text = "Remove webcam attachment: " + io::errno_text(errno);
    section.mark_cleanup_unconfirmed();
    // The lease's work started: it is ended as failed.
    if (session.lease) (void)update_safety::complete_update_lease(std::move(*session.lease), true);
    return webcam_error(text);
  }
  if (session.lease) {
    if (auto done = update_safety::complete_update_lease(std::move(*session.lease), false); !done.ok()) {
      section.mark_cleanup_unconfirmed();
      return webcam_error("Webcam abort cleanup: " + reason(done.error()));
    }
  }
  return {};
}

}  // namespace vexlo::nle::webcam

/*
 * Receives a person matte video in chunks, into a partial file inside the project package, and
 * publishes it under its final name once it is complete and probes as video. Open uploads sit in
 * one process-wide table, guarded by a mutex and keyed by number, and each belongs to the window
 * that began it. A begin is followed by writes in any order of position, then by a finish or an
 * abort, and each of these first sweeps out sessions that are idle or lost their package. The file
 * work of begin, write and finish runs under a package lease. Whoever moves a session out of the
 * table becomes responsible for its partial file.
 */
#include "vexlo/nle/tracking/matte_sessions.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <map>
#include <mutex>
#include <vector>

#include "vexlo/core/decimal_text.h"
#include "vexlo/core/io_error.h"
#include "vexlo/core/json.h"
#include "vexlo/core/unique_fd.h"
#include "vexlo/media/media_paths.h"
#include "vexlo/media/media_staging.h"
#include "vexlo/media/package_admission.h"
#include "vexlo/jobs/asset_cache.h"
#include "vexlo/media_probe/asset_probe.h"
#include "vexlo/nle/packages/package_files.h"
#include "vexlo/nle/packages/package_lease.h"
#include "vexlo/nle/tracking/tracking_project.h"

namespace vexlo::nle::tracking {

using vexlo::jobs::validate_asset_cache_id;
using vexlo::media_probe::NleAssetProbe;
using vexlo::media_probe::probe_media_asset;
using vexlo::media_probe::serialize_asset_probe;
using vexlo::nle::packages::create_nle_package_layout;
using vexlo::nle::packages::replace_file_write_through;
using vexlo::nle::packages::with_package_lease;

namespace stdfs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// The same answer serves a number that never existed, one already ended and one owned by another
// window, so a page cannot tell these apart.
constexpr std::string_view kClosed = "Matte session is closed";
constexpr std::string_view kIncomplete = "Person matte is incomplete";
// Far more pieces than any upload in order or slightly out of order makes;
// a page that scatters bytes beyond this is refused rather than let the
// record of what arrived grow without bound.
constexpr std::size_t kRangeLimit = 65536;

// While a session is in the table its fields are touched only under the table's mutex. Moving it
// out hands the descriptor and the partial file to the caller, who then works on them without the
// lock.
struct MatteSession {
  std::string owner;
  stdfs::path root;  // canonical
  stdfs::path partial;
  stdfs::path final_path;
  fs::UniqueFd file;
  std::uint64_t written = 0;                  // the largest chunk end
  std::map<std::uint64_t, std::uint64_t> ranges;  // start -> end of what arrived, merged
  // Set at begin and renewed only by a write that succeeds, so refused chunks do not keep a
  // session alive.
  Clock::time_point last_used;
};

struct MatteTable {
  std::mutex mu;
  std::map<std::uint64_t, MatteSession> sessions;
  // Read and replaced under mu. The default is the steady clock, so a change of the system's wall
  // time cannot end an upload early.
  std::function<Clock::time_point()> now = [] { return Clock::now(); };
};
MatteTable& table() {
  static MatteTable t;
  return t;
}
// Counting starts at 1, which keeps the 0 in NewSession from being the first real session.
std::atomic<std::uint64_t>& session_counter() {
  static std::atomic<std::uint64_t> next{1};
  return next;
}

// Closes the file and removes the partial; the first error of the removal.
Status discard(MatteSession session) {
  // A partial that is already gone counts as removed, because a finish that failed after the
  // rename comes here too.
  session.file.reset();
  if (::unlink(session.partial.c_str()) != 0 && errno != ENOENT) return io::from_errno(errno);
  return {};
}

// Records [start, end) and merges it with what touches it.
bool add_range(std::map<std::uint64_t, std::uint64_t>& ranges, std::uint64_t start, std::uint64_t end) {
  // Finds the first range that begins after start, so only the one before it can contain or touch
  // start. With {0-10, 20-30} recorded, adding 10-20 first joins 0-10 to give 0-20, then the loop
  // takes in 20-30, and 0-30 is stored.
  auto it = ranges.upper_bound(start);
  if (it != ranges.begin()) {
    auto before = std::prev(it);
    if (before->second >= start) {
      start = before->first;
      end = std::max(end, before->second);
      it = ranges.erase(before);
    }
  }
  // Equality counts as touching: without it, chunks that follow each other would stay separate and
  // covers_whole would never see a single range.
  while (it != ranges.end() && it->first <= end) {
    end = std::max(end, it->second);
    it = ranges.erase(it);
  }
  // Checked after merging, so a piece that joins an existing one is accepted even when the map is
  // full. A refusal means nothing was merged, and the map is unchanged.
  if (ranges.size() >= kRangeLimit) return false;
  ranges.emplace(start, end);
  return true;
}

// Since touching ranges are merged, a complete upload is exactly one range from 0 to the largest
// end. Ranges {0-10, 20-30} with written at 30 fail, and so does an upload with no chunks.
bool covers_whole(const MatteSession& s) {
  return s.ranges.size() == 1 && s.ranges.begin()->first == 0 && s.ranges.begin()->second == s.written;
}

// The approval is resolved again on each call and compared with the canonical root kept at begin.
// A package folder that can no longer be resolved counts as unbound, as does a window with no
// package.
bool still_bound(const media::PackageMediaApprovals& approvals, const MatteSession& s) {
  auto bound = approvals.package_for(s.owner);
  if (!bound) return false;
  std::error_code ec;
  return stdfs::canonical(*bound, ec) == s.root && !ec;
}

// Ends the sessions whose window has another package (or none) and those
// idle past the limit. Runs before every matte command.
void sweep(const media::PackageMediaApprovals& approvals) {
  // Ended sessions are collected under the lock and their files removed after it is released, so
  // other matte calls do not wait for those removals.
  std::vector<MatteSession> ended;
  {
    MatteTable& t = table();
    std::lock_guard lock(t.mu);
    const Clock::time_point now = t.now();
    for (auto it = t.sessions.begin(); it != t.sessions.end();) {
      // The approvals are asked while the table's mutex is held, so package_for must not lead back
      // into this table: the mutex is not recursive.
      if (now - it->second.last_used >= kMatteIdleLimit || !still_bound(approvals, it->second)) {
        ended.push_back(std::move(it->second));
        it = t.sessions.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (MatteSession& s : ended) (void)discard(std::move(s));
}

// Partial mattes that no open session holds were left by a run that ended
// mid-upload; nothing can ever finish them.
void remove_stray_partials(const stdfs::path& owned) {
  // Paths are copied so that the folder can be scanned without the lock. They compare equal to the
  // scanned entries because both are built from a canonical root plus media/owned.
  std::vector<stdfs::path> held;
  {
    MatteTable& t = table();
    std::lock_guard lock(t.mu);
    for (const auto& [number, s] : t.sessions) held.push_back(s.partial);
  }
  std::error_code ec;
  // With the error code form, a folder that cannot be opened gives an empty loop and no exception.
  for (const auto& entry : stdfs::directory_iterator(owned, ec)) {
    const std::string name = entry.path().filename().string();
    if (!name.starts_with("person-matte-") || !name.ends_with(".mp4.partial")) continue;
    if (std::find(held.begin(), held.end(), entry.path()) != held.end()) continue;
    // is_regular_file follows links, so the separate link test is what leaves a symlink with a
    // matching name alone.
    if (entry.is_regular_file(ec) && !entry.is_symlink(ec)) (void)::unlink(entry.path().c_str());
  }
}

std::optional<std::uint64_t> matte_header_number(const std::string& text) { return parse_plus_decimal(text); }

// A package folder that is a link would take the matte out of the package.
Status refuse_linked_media_folders(const stdfs::path& root) {
  // lstat looks at the entry itself, so a link to a folder is refused just like a plain file. A
  // folder that does not exist yet passes, as the layout step that follows may still make it.
  for (const char* folder : {"media", "media/owned"}) {
    struct stat st {};
    if (::lstat((root / folder).c_str(), &st) == 0 && !S_ISDIR(st.st_mode))
      return tracking_error("MEDIA_OUTPUT_PATH");
  }
  return {};
}

struct NewSession {
  std::uint64_t number = 0;
  MatteSession session;
};

Result<NewSession> create_session(std::string_view label, const stdfs::path& root, std::string_view asset_id) {
  VX_TRY(refuse_linked_media_folders(root));
  VX_TRY(create_nle_package_layout(root));
  remove_stray_partials(root / "media" / "owned");
  // The counter restarts with each run of the program, so the time in microseconds is what
  // separates names between runs, and the number separates sessions begun within the same
  // microsecond.
  const std::uint64_t number = session_counter().fetch_add(1);
  const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count();
  MatteSession s;
  s.owner = std::string(label);
  s.root = root;
  s.final_path = root / "media" / "owned" /
                 ("person-matte-" + std::string(asset_id) + "-" + std::to_string(micros) + "-" + std::to_string(number) +
                  ".mp4");
  s.partial = s.final_path;
  s.partial += ".partial";
  VX_TRY(media::media_output_path_under_root(root.string(), s.partial.string()));
  // O_EXCL refuses a name that already exists, so two sessions can never share a partial, and
  // O_NOFOLLOW refuses a link in its place.
  const int fd = ::open(s.partial.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return tracking_error("Create person matte: " + io::errno_text(errno));
  s.file = fs::UniqueFd(fd);
  return NewSession{number, std::move(s)};
}

// pwrite takes its own offset, so chunks may arrive in any order. It may also write less than
// asked: if 6 of 10 bytes go out, the next round writes the last 4 at position + 6. An interrupted
// call is simply repeated.
Status write_at(int fd, std::uint64_t position, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::pwrite(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(position + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return tracking_error("Write person matte: " + (n < 0 ? io::errno_text(errno) : "failed to write whole buffer"));
    done += static_cast<std::size_t>(n);
  }
  return {};
}

// The finish's file work, after the session left the table.
Result<std::string> publish(const MatteServices& services, std::string_view label, MatteSession& s) {
  // The data is flushed before the rename, so the final name is not given to contents still
  // waiting to reach the disk.
  if (::fsync(s.file.get()) != 0) return tracking_error("Flush person matte: " + io::errno_text(errno));
  s.file.reset();
  // Every byte from the first to the largest end must have arrived: a lost
  // chunk would otherwise read as zeros inside a published video.
  if (s.written < kMatteSmallest || !covers_whole(s)) return tracking_error(std::string(kIncomplete));
  struct stat st {};
  if (::stat(s.partial.c_str(), &st) != 0) return tracking_error(io::errno_text(errno));
  // A chunk refused by add_range is already in the file but not in written, so the real size can
  // exceed the recorded one; such a file is not published.
  if (static_cast<std::uint64_t>(st.st_size) != s.written) return tracking_error(std::string(kIncomplete));
  VX_TRY(replace_file_write_through(s.partial, s.final_path));
  const std::string final_text = s.final_path.string();
  const NleAssetProbe probe = probe_media_asset(final_text);
  // The probe reads the file under its final name, after the rename. The discard that follows a
  // failed finish knows only the partial's name, so the final file has to be removed here.
  if (probe.offline || probe.streams.kind != "video") {
    (void)::unlink(s.final_path.c_str());
    return tracking_error("Person matte is not a decodable video");
  }
  VX_ASSIGN_OR_RETURN(media::AdmittedMediaPath admitted,
                      media::admit_approved_package_file(services.approvals, services.registry, label, s.root.string(),
                                                         final_text, "video"));
  // The probe is already JSON and goes in as it is, while the URL is encoded to get its quotes and
  // escapes.
  return R"({"probe":)" + serialize_asset_probe(probe) + R"(,"resourceUrl":)" +
         json::to_compact(json::Value(admitted.resource_url)) + "}";
}

}  // namespace

Result<std::uint64_t> begin_person_matte(const MatteServices& services, std::string_view label,
                                         std::string_view asset_id) {
  if (Status valid = validate_asset_cache_id(asset_id); !valid.ok()) return tracking_error(valid.error().message);
  VX_ASSIGN_OR_RETURN(stdfs::path approved, require_saved_tracking_project(services.approvals, label));
  std::error_code ec;
  // Links are resolved once here, because still_bound later compares this root with a freshly
  // resolved approval.
  const stdfs::path root = stdfs::canonical(approved, ec);
  if (ec) return tracking_error("MEDIA_PACKAGE_UNAVAILABLE");
  sweep(services.approvals);
  VX_ASSIGN_OR_RETURN(NewSession made, with_package_lease<NewSession>(services.safety, [&] {
                        return create_session(label, root, asset_id);
                      }));
  MatteTable& t = table();
  std::lock_guard lock(t.mu);
  // Must be set before the session can be swept: a default time point is the clock's epoch and
  // could already count as idle past the limit.
  made.session.last_used = t.now();
  t.sessions.emplace(made.number, std::move(made.session));
  return made.number;
}

Status write_person_matte(const MatteServices& services, std::string_view label,
                          const std::optional<std::string>& session_header,
                          const std::optional<std::string>& position_header, const std::string* bytes) {
  // A JSON call carries no headers at all: it is told what it lacks first.
  if (!bytes) return tracking_error("Matte chunks must use raw IPC");
  if (!session_header) return tracking_error("Missing x-vexlo-matte-session header");
  const auto number = matte_header_number(*session_header);
  if (!number) return tracking_error("Matte session header is invalid");
  if (!position_header) return tracking_error("Missing x-vexlo-matte-position header");
  const auto position = matte_header_number(*position_header);
  if (!position) return tracking_error("Matte position header is invalid");
  if (bytes->empty() || bytes->size() > kMatteChunkLimit)
    return tracking_error("Matte chunk is empty or exceeds 32 MiB");
  std::uint64_t end = 0;
  // A sum that wraps would look like a small end and pass the limit. A position of UINT64_MAX with
  // a 2-byte chunk is therefore pinned to the maximum, which the next check refuses.
  if (__builtin_add_overflow(*position, bytes->size(), &end)) end = UINT64_MAX;
  if (end > kMatteFileLimit) return tracking_error("Person matte exceeds 8 GiB");
  sweep(services.approvals);
  MatteTable& t = table();
  // Held through the disk write, so no finish, abort or sweep can take the session and close its
  // descriptor while the chunk is going out.
  std::lock_guard lock(t.mu);
  auto it = t.sessions.find(*number);
  if (it == t.sessions.end() || it->second.owner != label) return tracking_error(std::string(kClosed));
  MatteSession& s = it->second;
  VX_TRY(with_package_lease<void>(services.safety, [&]() -> Status {
    VX_TRY(write_at(s.file.get(), *position, *bytes));
    if (!add_range(s.ranges, *position, end)) return tracking_error("Write person matte: too many separate pieces");
    return {};
  }));
  // Raised only after the write and its range succeeded. The maximum is needed because chunks may
  // come out of order: 32-64 followed by 0-32 must leave 64.
  s.written = std::max(s.written, end);
  s.last_used = t.now();
  return {};
}

Status abort_person_matte(const MatteServices& services, std::string_view label, std::uint64_t number) {
  sweep(services.approvals);
  std::optional<MatteSession> session;
  {
    MatteTable& t = table();
    std::lock_guard lock(t.mu);
    auto it = t.sessions.find(number);
    // An unknown session is a success, so an abort may be repeated, or arrive after a sweep
    // already ended the upload.
    if (it == t.sessions.end() || it->second.owner != label) return {};
    session.emplace(std::move(it->second));
    t.sessions.erase(it);
  }
  if (Status removed = discard(std::move(*session)); !removed.ok())
    return tracking_error("Remove person matte: " + removed.error().message);
  return {};
}

Result<std::string> finish_person_matte(const MatteServices& services, std::string_view label,
                                        std::uint64_t number) {
  sweep(services.approvals);
  // Takes the session out of the table when it is the window's.
  auto take = [&](bool remove) -> std::optional<MatteSession> {
    MatteTable& t = table();
    std::lock_guard lock(t.mu);
    auto it = t.sessions.find(number);
    if (it == t.sessions.end() || it->second.owner != label) return std::nullopt;
    // An empty session only signals that the number exists and belongs to this window; the real
    // one stays in the table.
    if (!remove) return MatteSession{};
    std::optional<MatteSession> taken(std::move(it->second));
    t.sessions.erase(it);
    return taken;
  };
  // Answers a closed session without asking for a lease. It is looked up again inside the lease,
  // since another call may take it in between.
  if (!take(false)) return tracking_error(std::string(kClosed));
  // The session leaves the table only inside the lease: a finish refused
  // because an update is being prepared keeps the upload, to be finished
  // once the preparation ends.
  std::optional<MatteSession> session;
  auto reply = with_package_lease<std::string>(services.safety, [&]() -> Result<std::string> {
    session = take(true);
    if (!session) return tracking_error(std::string(kClosed));
    return publish(services, label, *session);
  });
  // A failed finish ends the session: its partial goes (after a publish it
  // is no longer there).
  if (!reply.ok() && session) (void)discard(std::move(*session));
  return reply;
}

// Goes by the label alone, whatever package the window has and however recently the session was
// used.
void close_window_matte_sessions(std::string_view label) {
  std::vector<MatteSession> ended;
  {
    MatteTable& t = table();
    std::lock_guard lock(t.mu);
    for (auto it = t.sessions.begin(); it != t.sessions.end();) {
      if (it->second.owner == label) {
        ended.push_back(std::move(it->second));
        it = t.sessions.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (MatteSession& s : ended) (void)discard(std::move(s));
}

// Counts idle sessions as well until the next sweep removes them.
std::size_t open_matte_session_count() {
  MatteTable& t = table();
  std::lock_guard lock(t.mu);
  return t.sessions.size();
}

// An empty function puts the steady clock back.
void set_matte_clock_for_test(std::function<Clock::time_point()> now) {
  MatteTable& t = table();
  std::lock_guard lock(t.mu);
  t.now = now ? std::move(now) : [] { return Clock::now(); };
}

}  // namespace vexlo::nle::tracking

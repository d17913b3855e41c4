/*
 * Turns a recorded camera file into a published recording that the project document lists. A
 * finish takes its session out of the shared map, flushes and checks the spool, repairs its
 * timestamps if needed, renames it to its final name and only then writes the document. A camera
 * file recorded natively is copied into a session of its own and goes through the same finish.
 * Opening a project takes the third way in: it scans the owned media folder for recordings the
 * document does not list and inserts them. The section's map, reservations and cleanup mark are
 * the state these paths share.
 */
#include "vexlo/core/error_text.h"
#include "vexlo/nle/webcam/webcam_finish.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <optional>

#include "vexlo/core/digest.h"
#include "vexlo/core/io_error.h"
#include "vexlo/media/grant_store.h"
#include "vexlo/media/media_files.h"
#include "vexlo/media/media_grants.h"
#include "vexlo/media/media_types.h"
#include "vexlo/media/tool_capture.h"
#include "vexlo/media_probe/asset_probe.h"
#include "vexlo/media_probe/media_tools.h"
#include "vexlo/nle/webcam/webcam_probe.h"
#include "vexlo/nle/packages/document_recovery.h"
#include "vexlo/nle/packages/package_files.h"
#include "vexlo/nle/packages/recovery_lock.h"
#include "vexlo/nle/webcam/webcam_track.h"
#include "vexlo/nle/saving/document_owner.h"
#include "vexlo/nle/saving/window_owners.h"
#include "vexlo/runtime/diagnostics.h"

namespace vexlo::nle::webcam {

using vexlo::media_probe::NleAssetProbe;
using vexlo::media_probe::kAssetOfflineText;
using vexlo::media_probe::kFfmpeg;
using vexlo::media_probe::locate_media_tool;
using vexlo::media_probe::probe_media_asset;
using vexlo::nle::packages::acquire_project_recovery_lock;
using vexlo::nle::packages::create_nle_package_layout;
using vexlo::nle::packages::normalize_nle_package_path;
using vexlo::nle::packages::read_nle_document_file;
using vexlo::nle::packages::recover_nle_document;
using vexlo::nle::packages::replace_file_write_through;
using vexlo::nle::packages::write_package_file_atomically;
using vexlo::nle::saving::NleSavingServices;
using vexlo::nle::saving::OwnerRef;
using vexlo::nle::saving::kEditorWindowLabel;
using vexlo::nle::saving::nle_window_owner_for_package;
using vexlo::nle::saving::write_beside_nle_owner;

namespace {

Error finish_error(std::string text) { return make_error("NLE_WEBCAM", std::move(text)); }
// Prefers the kind name of an update safety refusal and falls back to the plain error code, so the
// message names the refusal itself where there is one.
std::string reason(const Error& e) {
  const update_safety::UpdateSafetyError* refusal = update_safety::safety_error_of(e);
  return refusal != nullptr ? std::string(update_safety::error_kind_name(refusal->kind())) : e.code;
}

std::string trimmed(std::string s) {
  const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  while (!s.empty() && space(s.back())) s.pop_back();
  std::size_t start = 0;
  while (start < s.size() && space(s[start])) ++start;
  return s.substr(start);
}

// A name passes only if the text conversion leaves it unchanged. The document stores paths in
// converted form, so any other name would be listed differently from the file on disk.
bool is_text(const std::string& s) { return media::path_text(s) == s; }

// The webcam asset paths the document lists.
std::vector<std::filesystem::path> document_webcam_paths(const json::Value& document) {
  std::vector<std::filesystem::path> out;
  // A document without an assets object lists nothing; that is not an error here.
  if (!document.contains("assets") || !document["assets"].is_object()) return out;
  for (const auto& [id, asset] : document["assets"].items()) {
    (void)id;
    // Webcam assets without a string path are passed over as well, so their files count as
    // unlisted.
    if (!asset.is_object() || asset.value("kind", json::Value()) != "webcam") continue;
    const json::Value::json_pointer at("/location/path");
    if (asset.contains(at) && asset.at(at).is_string()) out.emplace_back(asset.at(at).get<std::string>());
  }
  return out;
}

// The committed recording inserted into the package's newest document,
// written as its project.json; the reply.
Result<std::string> insert_committed_webcam(WebcamSection& section, const WebcamAttachmentSession& session,
                                            const std::string& destination, const NleAssetProbe& probe) {
  // The lock is taken before the document is read and held until it is written. A read outside it
  // could miss a save made in between, and the write would then undo that save.
  VX_ASSIGN_OR_RETURN(const auto lock, acquire_project_recovery_lock(session.package));
  VX_ASSIGN_OR_RETURN(const auto guard, lock->lock());
  VX_ASSIGN_OR_RETURN(json::Value stored, read_nle_document_file(session.package / "project.json"));
  json::Value document = recover_nle_document(session.package, std::move(stored)).document;
  if (Status inserted = insert_webcam_track(document, destination, probe); !inserted.ok()) {
    // The document on disk is still untouched here, so the published file is removed again; left
    // behind, it would be picked up by the next adoption scan. A file that is already gone counts
    // as removed, while any other failure leaves its state unknown and marks the section.
    if (::unlink(session.destination.c_str()) != 0 && errno != ENOENT) section.mark_cleanup_unconfirmed();
    return inserted.error();
  }
  // If this write fails, the published recording stays in the owned folder, where a later open can
  // adopt it.
  VX_TRY(write_package_file_atomically(session.package / "project.json", document.dump(2)));
  // The reply is put together by hand to fix the order of its members. It carries the document in
  // compact form, while the file gets the indented one.
  return R"({"projectPath":)" + json::to_compact(json::Value(media::path_text(session.package.string()))) +
         R"(,"document":)" + json::to_compact(document) + R"(,"recovered":false})";
}

// The published recording recorded as produced by the program for its
// project, so the project's later checks trust it as the file written here.
// A finish that got this far has succeeded: a missing receipt is only told.
void record_producer_receipt(const std::filesystem::path& package, const NativeWebcamPublication& published) {
  const auto report = [](const std::string& line) {
    runtime::record_native_stderr_line(line);
    std::fprintf(stderr, "%s\n", line.c_str());
  };
  auto store = media::resolve_local_media_grants_dir();
  if (!store.ok()) {
    report("Native webcam producer receipt store unavailable: " + text_of_error(store.error()));
    return;
  }
  std::error_code ec;
  const std::filesystem::path canonical = std::filesystem::canonical(package, ec);
  // A package that cannot be resolved, or whose grant is not current, gets no receipt, and nothing
  // is reported for it.
  if (ec || !media::grant_project_is_current(*store, canonical.string())) return;
  // The lambda gathers its different failures into one status, so they share a single report
  // below.
  const auto recorded = [&]() -> Status {
    const auto digest = parse_sha256_hex(published.sha256);
    if (!digest) return finish_error("Native webcam publication digest is invalid");
    media::HeldMediaSource source;
    source.path = published.path;
    source.modified = published.modified_ns;
    source.size = published.length;
    source.kind = media::MediaKind::Video;
    // The source gets a duplicate descriptor of its own, so closing it leaves the publication's
    // handle open. Both refer to the file that was hashed, even if its name changes meanwhile.
    source.handle = fs::UniqueFd(::fcntl(published.file.get(), F_DUPFD_CLOEXEC, 0));
    if (!source.handle.valid()) return finish_error(io::errno_text(errno));
    return media::grant_produced_media(*store, canonical.string(), source, *digest);
  }();
  if (!recorded.ok()) report("Native webcam producer receipt unavailable: " + text_of_error(recorded.error()));
}

// Steps after the session left the map; the caller ends the spool, the
// reservation and the lease on every path.
Result<std::string> finish_session(WebcamSection& section, WebcamAttachmentSession& session,
                                   const NleSavingServices* saving) {
  // The flush comes before the rename that publishes the file; a final name must not point at data
  // that could still be lost.
  if (::fsync(session.spool.get()) != 0) return finish_error("Finalize webcam attachment: " + io::errno_text(errno));
  session.spool.reset();
  struct stat st {};
  if (::stat(session.spool_path.c_str(), &st) != 0) return finish_error(io::errno_text(errno));
  const auto size = static_cast<std::uint64_t>(st.st_size);
  // The size on disk must match the bytes counted during the upload: 4096 counted but 4000 on disk
  // fails with "(4000/4096)". The check has to come before normalization, because a remux may
  // change the size.
  if (size < 32 || size != session.bytes_written)
    return finish_error("Webcam attachment is incomplete (" + std::to_string(size) + "/" +
                        std::to_string(session.bytes_written) + ")");
  auto rate = normalize_recorded_webcam(session.spool_path);
  if (!rate.ok()) return finish_error("Recorded webcam is invalid: " + text_of_error(rate.error()));
  VX_ASSIGN_OR_RETURN(const NativeWebcamPublication published,
                      publish_committed_webcam(session.spool_path, session.destination));
  const std::string destination = media::path_text(session.destination.string());
  NleAssetProbe probe = probe_media_asset(destination);
  // The rate measured from the packet count replaces the one the general probe reported, so the
  // track gets the rate that validation accepted.
  probe.streams.frame_rate = *rate;

  // The document is read, changed and written under the package's recovery
  // lock, so no save of the editor's interleaves with it, and inside the
  // lock of the document owner the editor window mounted for the package,
  // which takes the new project.json as a write of its own: the editor's
  // next save then goes through.
  OwnerRef owner;
  // Without saving services, a resolvable package path or a mounted owner, the owner stays empty
  // and the document is written directly under the recovery lock alone.
  if (saving) {
    std::error_code ec;
    const std::filesystem::path canonical = std::filesystem::canonical(session.package, ec);
    if (!ec) {
      if (auto found = nle_window_owner_for_package(*saving, kEditorWindowLabel, canonical); found.ok())
        owner = std::move(found).value();
    }
  }
  // The callback can only answer yes or no, so the full result, reply or error, is kept outside
  // it.
  std::optional<Result<std::string>> outcome;
  const auto insert = [&]() -> bool {
    outcome.emplace(insert_committed_webcam(section, session, destination, probe));
    return outcome->ok();
  };
  if (!owner || !write_beside_nle_owner(*owner, insert)) insert();
  // The receipt follows a successful insertion, so a recording that did not reach the document
  // gets none.
  if (outcome->ok()) record_producer_receipt(session.package, published);
  return std::move(*outcome);
}

}  // namespace

// Ten minutes plus one for each whole GiB: 500 MiB gets 10 minutes, 1.5 GiB gets 11 and 16 GiB
// gets 26.
std::chrono::milliseconds webcam_remux_deadline(std::uint64_t bytes) {
  return std::chrono::minutes(10) + std::chrono::minutes(bytes >> 30);
}

// A recording that passes the probe is returned untouched. Otherwise it is remuxed into a sibling
// file, which replaces the original once it passes the same probe; until then every failure leaves
// the original in place. Messages keep the first probe's error as a prefix, so the initial cause
// stays visible.
Result<FrameRate> normalize_recorded_webcam(const std::filesystem::path& path) {
  auto first = probe_recorded_webcam(path.string());
  if (first.ok()) return first;
  const std::string prefix = "Recorded webcam validation failed (" + text_of_error(first.error()) + ")";
  std::filesystem::path normalized = path;
  // Only the last extension is exchanged: "webcam-7.webm.partial" becomes
  // "webcam-7.webm.normalized.webm", a name the adoption scan recognizes if the program stops
  // before the replacement.
  normalized.replace_extension("normalized.webm");
  std::error_code ignored;
  // Clears what an earlier interrupted remux may have left; a missing file is fine.
  std::filesystem::remove(normalized, ignored);
  auto ffmpeg = locate_media_tool(kFfmpeg);
  if (!ffmpeg.ok()) return finish_error(prefix + "; FFmpeg remux did not start: " + text_of_error(ffmpeg.error()));
  const auto size = std::filesystem::file_size(path, ignored);
  // The first video stream is copied without encoding it again, audio is dropped and missing
  // presentation times are generated. An unreadable file size counts as zero for the deadline,
  // which leaves the ten minute base.
  auto ran = media::run_tool_capture(*ffmpeg,
                                     {"-y", "-hide_banner", "-loglevel", "error", "-fflags", "+genpts", "-i",
                                      path.string(), "-map", "0:v:0", "-an", "-c:v", "copy", normalized.string()},
                                     -1, webcam_remux_deadline(ignored ? 0 : size));
  if (!ran.ok()) {
    if (ran.error().code == media::kToolStartCode)
      return finish_error(prefix + "; FFmpeg remux did not start: " + text_of_error(ran.error()));
    return finish_error(prefix + "; timestamp remux failed: " + text_of_error(ran.error()));
  }
  if (ran->exited_by_signal || ran->exit_code != 0) {
    const std::string said = trimmed(media::path_text(ran->err));
    return finish_error(prefix + "; timestamp remux failed" + (said.empty() ? "" : ": " + said));
  }
  // FFmpeg's success alone is not enough: the new file must also show a usable duration and packet
  // count before it may overwrite the recording.
  auto second = probe_recorded_webcam(normalized.string());
  if (!second.ok()) return finish_error(prefix + "; remuxed webcam is invalid: " + text_of_error(second.error()));
  VX_TRY(replace_file_write_through(normalized, path));
  return second;
}

// Renames the spool to its final name and proves that the file found there is the one that was
// checked. Size, modification time and digest are all taken through one open descriptor, so they
// describe the same file, and that descriptor is handed to the caller with them.
Result<NativeWebcamPublication> publish_committed_webcam(const std::filesystem::path& spool,
                                                         const std::filesystem::path& destination) {
  const std::string name = destination.filename().string();
  // Both files must lie in the same "owned" folder and the spool must carry the staging name
  // derived from the destination. Anything else is refused before a file is touched.
  if (!is_text(name) || !name.starts_with("webcam-") || !name.ends_with(".webm") ||
      destination.parent_path().filename() != "owned" || spool.parent_path() != destination.parent_path() ||
      spool != webcam_spool_path(destination))
    return finish_error("Native webcam publication destination is invalid");
  // This descriptor stays open until the function returns. It keeps the original file alive, so
  // its identity cannot pass to a new file while the two are compared.
  fs::UniqueFd in(::open(spool.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (!in.valid()) return finish_error(io::errno_text(errno));
  VX_ASSIGN_OR_RETURN(const std::string identity, media::media_file_identity(in.get()));
  std::error_code ec;
  const std::filesystem::path spool_canonical = std::filesystem::canonical(spool, ec);
  if (ec) return finish_error(io::errno_text(ec.value()));
  VX_TRY(media::verify_final_media_path(in.get(), spool_canonical.string()));
  VX_TRY(replace_file_write_through(spool, destination));
  const std::filesystem::path canonical = std::filesystem::canonical(destination, ec);
  if (ec) return finish_error(io::errno_text(ec.value()));
  NativeWebcamPublication out;
  out.file = fs::UniqueFd(::open(canonical.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (!out.file.valid()) return finish_error(io::errno_text(errno));
  VX_TRY(media::verify_final_media_path(out.file.get(), canonical.string()));
  VX_ASSIGN_OR_RETURN(const std::string arrived, media::media_file_identity(out.file.get()));
  // A different identity means that another file took the final name during or after the rename,
  // so its data must not be reported as this recording.
  if (arrived != identity) return finish_error("Native webcam publication identity changed");
  struct stat st {};
  if (::fstat(out.file.get(), &st) != 0) return finish_error(io::errno_text(errno));
  if (!S_ISREG(st.st_mode)) return finish_error("Native webcam publication is not a file");
  // A time before 1970 would wrap to a huge value in the unsigned conversion below.
  if (st.st_mtim.tv_sec < 0) return finish_error("CLOCK_BEFORE_EPOCH");
  // Widened before multiplying, so the nanosecond count cannot overflow: 2 seconds and 5
  // nanoseconds give 2000000005.
  out.modified_ns = static_cast<unsigned __int128>(st.st_mtim.tv_sec) * 1'000'000'000u +
                    static_cast<unsigned __int128>(st.st_mtim.tv_nsec);
  VX_ASSIGN_OR_RETURN(out.sha256, digest_fd_hex(out.file.get()));
  // Hashing moves the read position, so it is set back and the next reader of this handle starts
  // at the first byte.
  if (::lseek(out.file.get(), 0, SEEK_SET) < 0) return finish_error(io::errno_text(errno));
  out.path = canonical.string();
  out.length = static_cast<std::uint64_t>(st.st_size);
  return out;
}

Result<std::string> finish_webcam_attachment(WebcamSection& section, std::uint64_t session_id,
                                             const NleSavingServices* saving) {
  // The admission is held to the end of the function, so it covers the publishing, the document
  // write and the closing of the lease.
  VX_ASSIGN_OR_RETURN(const WebcamAdmission admission, section.admit());
  WebcamAttachmentSession session;
  {
    std::lock_guard l(section.sessions_lock);
    auto it = section.sessions.find(session_id);
    if (it == section.sessions.end()) return finish_error("Webcam attachment session is closed");
    // The session is moved out under the lock, and the long work then runs without it. A second
    // finish for the same id finds nothing and reports the session as closed.
    session = std::move(it->second);
    section.sessions.erase(it);
  }
  auto finished = finish_session(section, session, saving);
  // Needed for the early failures that return before the spool was closed; after a normal run it
  // is already empty.
  session.spool.reset();
  section.release_destination(session.destination);
  if (!finished.ok()) {
    // What stays on disk is known (the spool or the published file, which
    // the next open adopts); only a lease that cannot be ended is unknown.
    // The lease's work started, so it is ended as failed.
    if (session.lease && !update_safety::complete_update_lease(std::move(*session.lease), true).ok())
      section.mark_cleanup_unconfirmed();
    return finished.error();
  }
  // A session made from a native spool carries no lease, so there is nothing to end for it.
  if (session.lease) {
    if (auto done = update_safety::complete_update_lease(std::move(*session.lease), false); !done.ok()) {
      // By now the recording is published and the document written; the error concerns the lease
      // alone.
      section.mark_cleanup_unconfirmed();
      return finish_error("Webcam finalization cleanup: " + reason(done.error()));
    }
  }
  return finished;
}

// Copies a natively recorded camera file into the package and finishes it like an upload. The
// native file is never removed here, so it is still whole after any failure, and a repeated call
// for a recording the document already lists succeeds without copying again.
Status adopt_native_webcam_spool(WebcamSection& section, const std::filesystem::path& project,
                                 const std::filesystem::path& native_spool, const NleSavingServices* saving) {
  std::uint64_t id = 0;
  {
    // This admission ends with the block, as does the lock on the map; the finish below takes both
    // for itself.
    VX_ASSIGN_OR_RETURN(const WebcamAdmission admission, section.admit());
    VX_ASSIGN_OR_RETURN(const std::filesystem::path package, normalize_nle_package_path(project));
    VX_TRY(create_nle_package_layout(package));
    const std::string name = native_spool.filename().string();
    // Fifteen is the length of "webcam-" and ".partial" together, so the two cannot overlap in a
    // shorter name. "webcam-7.webm.partial" leads to the destination "webcam-7.webm".
    if (!is_text(name) || name.size() < 15 || !name.starts_with("webcam-") || !name.ends_with(".partial"))
      return finish_error("Invalid native camera spool");
    const std::filesystem::path destination =
        package / "media" / "owned" / name.substr(0, name.size() - std::string_view(".partial").size());
    VX_ASSIGN_OR_RETURN(const json::Value document, read_nle_document_file(package / "project.json"));
    for (const auto& listed : document_webcam_paths(document)) {
      // The recording was committed earlier. It counts as done only if the file is still a regular
      // one of at least 32 bytes that the probe can read; otherwise the call fails.
      if (listed != destination) continue;
      struct stat st {};
      if (::lstat(destination.c_str(), &st) != 0)
        return finish_error("Committed webcam missing; spool retained: " + io::errno_text(errno));
      if (!S_ISREG(st.st_mode) || st.st_size < 32) return finish_error("Committed webcam invalid; spool retained");
      if (probe_media_asset(media::path_text(destination.string())).offline)
        return finish_error(std::string(kAssetOfflineText));
      return {};
    }
    id = section.next_session_id();
    const std::filesystem::path spool_path = webcam_spool_path(destination);
    if (!section.reserve_destination(destination)) return finish_error("Webcam destination is busy");
    // Gives the reservation back and marks the cleanup as unconfirmed, because an incomplete copy
    // may remain in the folder.
    const auto undo = [&](Error e) -> Error {
      section.release_destination(destination);
      section.mark_cleanup_unconfirmed();
      return e;
    };
    // The copy is made under a hidden sibling and takes the staging name
    // only once it is whole and flushed: a project opened after a kill
    // mid-copy adopts no cut recording, while the spool keeps it whole.
    const std::filesystem::path copying = spool_path.parent_path() / ("." + spool_path.filename().string() + ".copying");
    std::error_code ec;
    std::filesystem::copy_file(native_spool, copying, std::filesystem::copy_options::overwrite_existing, ec);
    if (ec) return undo(finish_error("Preserve camera spool: " + io::errno_text(ec.value())));
    fs::UniqueFd copy(::open(copying.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC));
    if (!copy.valid()) return undo(finish_error(io::errno_text(errno)));
    struct stat st {};
    if (::fsync(copy.get()) != 0 || ::fstat(copy.get(), &st) != 0) return undo(finish_error(io::errno_text(errno)));
    // The rename changes the name but not the open file, so the descriptor goes on to serve as the
    // session's spool.
    if (Status staged = replace_file_write_through(copying, spool_path); !staged.ok()) return undo(staged.error());
    WebcamAttachmentSession session;
    session.spool = std::move(copy);
    session.package = package;
    session.spool_path = spool_path;
    session.destination = destination;
    // Taken from the flushed copy, so the finish's comparison of counted and stored bytes holds
    // for it.
    session.bytes_written = static_cast<std::uint64_t>(st.st_size);
    std::lock_guard l(section.sessions_lock);
    section.sessions.emplace(id, std::move(session));
  }
  // Runs after the block has closed, so the map's lock is free when the finish looks up the id.
  VX_TRY(finish_webcam_attachment(section, id, saving));
  return {};
}

namespace {

struct OwnedCandidate {
  std::filesystem::path target;
  int stage = 0;  // 0 committed, 1 normalised, 2 spool
  std::filesystem::path source;
};

// Sorts a file name into one of three stages and derives the committed name it belongs to:
// "webcam-7.webm.partial" is stage 2 for "webcam-7.webm". Other names give nullopt and are left
// alone.
std::optional<OwnedCandidate> owned_candidate(const std::filesystem::path& folder, const std::string& name) {
  if (!is_text(name) || !name.starts_with("webcam-") || name.size() < 7) return std::nullopt;
  const auto ending = [&](std::string_view end, std::size_t minimum, int stage) -> std::optional<OwnedCandidate> {
    if (name.size() < minimum || !name.ends_with(end)) return std::nullopt;
    return OwnedCandidate{folder / (name.substr(0, name.size() - end.size()) + ".webm"), stage, folder / name};
  };
  // Tested before the plain ".webm" ending, which a remuxed file also has; the other way round it
  // would be taken for a committed recording of its own.
  if (auto c = ending(".webm.normalized.webm", 21, 1)) return c;
  if (auto c = ending(".webm.partial", 13, 2)) return c;
  if (name.ends_with(".webm")) return OwnedCandidate{folder / name, 0, folder / name};
  return std::nullopt;
}

Status adopt_candidate(json::Value& document, const OwnedCandidate& c) {
  FrameRate rate;
  if (c.source == c.target) {
    // A file under its final name is only probed, never remuxed, so a committed recording is not
    // rewritten.
    VX_ASSIGN_OR_RETURN(rate, probe_recorded_webcam(c.target.string()));
  } else if (c.stage == 1) {
    // Probed before the rename, so a remux that was cut short does not take the committed name.
    VX_ASSIGN_OR_RETURN(rate, probe_recorded_webcam(c.source.string()));
    VX_TRY(replace_file_write_through(c.source, c.target));
  } else {
    // The spool is repaired in place if needed and takes the final name only after it has passed.
    VX_ASSIGN_OR_RETURN(rate, normalize_recorded_webcam(c.source));
    VX_TRY(replace_file_write_through(c.source, c.target));
  }
  std::error_code ignored;
  // The target has been validated and is in place, so the other stages of the same recording are
  // superseded. A removal that fails is ignored: the scan prefers the committed file anyway.
  for (const char* leftover : {".partial", ".normalized.webm"}) {
    std::filesystem::path extra = c.target;
    extra += leftover;
    if (extra != c.source) std::filesystem::remove(extra, ignored);
  }
  const std::string target = media::path_text(c.target.string());
  NleAssetProbe probe = probe_media_asset(target);
  probe.streams.frame_rate = rate;
  return insert_webcam_track(document, target, probe);
}

}  // namespace

Result<bool> adopt_owned_webcams(json::Value& document, const std::filesystem::path& package,
                                 const std::set<std::filesystem::path>& destinations_in_use) {
  const std::filesystem::path folder = package / "media" / "owned";
  std::vector<OwnedCandidate> candidates;
  std::error_code ec;
  std::filesystem::directory_iterator it(folder, ec);
  if (ec) {
    // A package without the folder has nothing to adopt. Any other error is returned, so an
    // unreadable folder is not mistaken for an empty one.
    if (ec == std::errc::no_such_file_or_directory) return false;
    return finish_error("Read owned webcam media: " + io::errno_text(ec.value()));
  }
  for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
    if (auto c = owned_candidate(folder, it->path().filename().string())) candidates.push_back(std::move(*c));
  }
  // A failed increment turns the iterator into the end iterator, so the loop stops as if it were
  // done; only this check tells a broken scan from a complete one.
  if (ec) return finish_error("Read owned webcam media: " + io::errno_text(ec.value()));
  // Groups the files of one recording with the most finished stage first: "webcam-7.webm" comes
  // before its normalized file, and that before its spool.
  std::sort(candidates.begin(), candidates.end(), [](const OwnedCandidate& a, const OwnedCandidate& b) {
    return a.target != b.target ? a.target < b.target : a.stage < b.stage;
  });
  const std::vector<std::filesystem::path> listed = document_webcam_paths(document);
  const auto in = [](const auto& paths, const std::filesystem::path& p) {
    return std::find(paths.begin(), paths.end(), p) != paths.end();
  };
  bool adopted = false;
  std::optional<std::filesystem::path> last_target;
  for (const OwnedCandidate& c : candidates) {
    const bool repeated = last_target && *last_target == c.target;
    // Remembered even when the candidate is skipped or fails, so only the first stage of each
    // recording is ever tried in one pass.
    last_target = c.target;
    if (repeated || destinations_in_use.contains(c.target) || in(listed, c.target)) continue;
    // A recording that cannot be made whole is left where it is and logged;
    // one bad file never keeps the project from opening.
    json::Value attempt = document;
    // Works on a copy, so a failed insertion leaves no half-made change in the caller's document;
    // the copy replaces it only on success.
    Status done = adopt_candidate(attempt, c);
    if (!done.ok()) {
      const std::string file = media::path_text(c.source.string());
      runtime::record_diagnostic_event("nle", "webcam-adoption-failed", {{"file", file}, {"error", text_of_error(done.error())}});
      std::fprintf(stderr, "Webcam recording left as it is: %s: %s\n", file.c_str(), text_of_error(done.error()).c_str());
      continue;
    }
    document = std::move(attempt);
    adopted = true;
  }
  return adopted;
}

}  // namespace vexlo::nle::webcam

/*
 * Carries a presentation export from the choice of a destination to the published file. begin
 * takes a task lease, asks for the destination, takes a writer lease on it, creates the partial
 * file and stores an entry under a fresh id. Later calls reach that entry through find, which
 * checks the window and the media owner: write adds chunks, finish finalizes the file and may
 * return a preview URL, and commit or abort ends the session. Both endings revoke the owner,
 * complete the leases and then drop the entry. table_mutex_ guards the session map, while each
 * entry's leases have a mutex of their own.
 */
#include "vexlo/presentation/export_sessions.h"

#include <unistd.h>

#include <cctype>

#include "vexlo/core/json.h"
#include "vexlo/media/media_files.h"
#include "vexlo/media/media_scheme.h"
#include "vexlo/media/media_types.h"
#include "vexlo/runtime/publication.h"

namespace vexlo::presentation {
namespace {

using update_safety::error_kind_name;
using update_safety::safety_error_of;
using update_safety::UpdateSafetyError;

Error failure(std::string text) { return make_error(std::string(kExportErrorCode), std::move(text)); }
// Prefers the kind of an update safety error and falls back to the plain error code; the error's
// message is not included.
std::string kind_text(const Error& e) {
  const UpdateSafetyError* refusal = safety_error_of(e);
  return refusal != nullptr ? std::string(error_kind_name(refusal->kind())) : e.code;
}

// Goes through the JSON writer so that quotes, backslashes and control characters in a path or
// message come out escaped.
std::string quoted(const std::string& text) { return json::to_compact(json::Value(text)); }

// Paths travel as text; bytes that are not UTF-8 become U+FFFD.
std::string text_form(std::string_view path) { return media::path_text(path); }

// The object is assembled by hand, so each string must pass through quoted. Without a URL the
// field is the bare word null, not a string.
std::string session_json(std::uint64_t id, const ExportSnapshot& snap, const std::optional<std::string>& url) {
  return "{\"sessionId\":" + std::to_string(id) + ",\"tempPath\":" + quoted(text_form(snap.partial_path)) +
         ",\"destinationPath\":" + quoted(text_form(snap.destination_path)) +
         ",\"bytesWritten\":" + std::to_string(snap.extent) + ",\"resourceUrl\":" + (url ? quoted(*url) : "null") + "}";
}

std::string trim_unicode_space(std::string_view s) {
  // ASCII white space and the UTF-8 forms of the common Unicode blanks.
  static const char* const kBlanks[] = {"\xC2\x85", "\xC2\xA0", "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81",
                                        "\xE2\x80\x82", "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85",
                                        "\xE2\x80\x86", "\xE2\x80\x87", "\xE2\x80\x88", "\xE2\x80\x89",
                                        "\xE2\x80\x8A", "\xE2\x80\xA8", "\xE2\x80\xA9", "\xE2\x80\xAF",
                                        "\xE2\x81\x9F", "\xE3\x80\x80"};
  // Removes one blank per pass from the chosen end until a pass finds none. A multi-byte blank
  // goes as a whole, so no stray bytes of it remain. Only the view s shrinks; the text is copied
  // once, at the end.
  auto strip = [&](bool front) {
    for (bool again = true; again && !s.empty();) {
      again = false;
      const char c = front ? s.front() : s.back();
      if (c == ' ' || (c >= '\t' && c <= '\r')) {
        s = front ? s.substr(1) : s.substr(0, s.size() - 1);
        again = true;
        continue;
      }
      for (std::string_view b : kBlanks) {
        if (front ? s.starts_with(b) : s.ends_with(b)) {
          s = front ? s.substr(b.size()) : s.substr(0, s.size() - b.size());
          again = true;
          break;
        }
      }
    }
  };
  strip(true);
  strip(false);
  return std::string(s);
}

// The leases a begin takes, and whether each has run.
struct SetupLeases {
  std::optional<update_safety::UpdateLease> task, writer;
  // These flags pick the way a lease is settled in clean_up: one that has run is completed as
  // abandoned, one that has not is merely released.
  bool task_ran = false, writer_ran = false;

  // Settles the leases of a begin that did not reach the file setup.
  Result<std::string> clean_up(std::optional<std::string> error) {
    auto settle = [](std::optional<update_safety::UpdateLease>& lease, bool ran) -> std::optional<std::string> {
      if (!lease) return std::nullopt;
      auto done = ran ? update_safety::complete_update_lease(std::move(*lease), true)
                      : update_safety::release_update_lease(std::move(*lease));
      // Moving the lease out leaves the optional engaged, so it is emptied explicitly.
      lease.reset();
      if (done.ok()) return std::nullopt;
      return "presentation export setup cleanup: " + kind_text(done.error());
    };
    // The writer goes before the task, the reverse of the order in which begin took them. Both are
    // settled before either result is looked at, so a failure of one does not skip the other.
    auto w = settle(writer, writer_ran);
    auto t = settle(task, task_ran);
    // With both leases settled, the caller's error is passed on unchanged. No error means the
    // dialog was cancelled, which is a success whose JSON result is null.
    if (!w && !t) {
      if (error) return failure(*error);
      return std::string("null");
    }
    auto mark = [](const std::optional<std::string>& m) { return m ? "failed(" + quoted(*m) + ")" : std::string("ok"); };
    return failure(error.value_or("export dialog cancelled") + "; writer=" + mark(w) + "; task=" + mark(t));
  }
};

// The hidden partial file beside the destination, named for this process
// and session so that two exports to one folder never share one.
std::string partial_path(const std::string& parent, const std::string& chosen_name, std::uint64_t id) {
  // A name that changes in text form is not valid UTF-8 and is replaced by the fixed one. For
  // example, parent "/home/u", name "a.mp4", process 41 and session 3 give
  // "/home/u/.a.mp4.vexlo-41-3.partial"; the root folder gets no second slash.
  const std::string name = chosen_name.empty() ? "Vexlo-export"
                           : text_form(chosen_name) == chosen_name ? chosen_name
                                                                   : "Vexlo-export";
  return (parent == "/" ? parent : parent + "/") + "." + name + ".vexlo-" + std::to_string(::getpid()) + "-" +
         std::to_string(id) + ".partial";
}

}  // namespace

// Trims blanks, drops leading dots and lowers the case, so " .MP4 " becomes "mp4". Text made only
// of dots becomes empty and is refused like any other unknown extension.
std::optional<std::string> normalise_export_extension(std::string_view extension) {
  std::string e = trim_unicode_space(extension);
  std::size_t dots = e.find_first_not_of('.');
  e = dots == std::string::npos ? std::string() : e.substr(dots);
  for (char& c : e) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (e == "mp4" || e == "gif") return e;
  return std::nullopt;
}

std::string export_initial_name(std::string_view suggested_name, std::string_view extension) {
  std::string_view leaf = suggested_name;
  // A suggestion may come as a Windows or a POSIX path.
  if (auto cut = leaf.find_last_of("/\\"); cut != std::string_view::npos) leaf = leaf.substr(cut + 1);
  // Trimming serves only to detect a blank name; a usable leaf is returned with its own spaces and
  // extension untouched. A suggestion ending in a slash has an empty leaf and gets the default.
  if (trim_unicode_space(leaf).empty()) return extension == "gif" ? "Vexlo.gif" : "Vexlo.mp4";
  return std::string(leaf);
}

// Accepts plain decimal digits with at most one leading plus: "+12" gives 12, while "+", "++12",
// "-1" and "1 " give nothing. A missing header is treated like a malformed one.
std::optional<std::uint64_t> parse_export_header(const std::string* value) {
  if (value == nullptr) return std::nullopt;
  std::string_view v = *value;
  for (char c : v)
    if (!(c == '\t' || (c >= 0x20 && c <= 0x7E))) return std::nullopt;
  if (v.starts_with('+')) v.remove_prefix(1);
  if (v.empty()) return std::nullopt;
  std::uint64_t out = 0;
  for (char c : v) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto d = static_cast<std::uint64_t>(c - '0');
    // Tests for overflow before multiplying. With out at 1844674407370955161 a final 5 is accepted
    // and gives UINT64_MAX, while a final 6 lowers the limit to 1844674407370955160 and is
    // refused.
    if (out > (UINT64_MAX - d) / 10) return std::nullopt;
    out = out * 10 + d;
  }
  return out;
}

PresentationExportSessions::PresentationExportSessions(std::shared_ptr<media::LocalMediaRegistry> registry,
                                                       std::optional<update_safety::UpdateSafety> safety,
                                                       ExportDestinationChooser chooser)
    : registry_(std::move(registry)), safety_(std::move(safety)), chooser_(std::move(chooser)) {}

std::size_t PresentationExportSessions::session_count() const {
  std::lock_guard lock(table_mutex_);
  return sessions_.size();
}

// Once the task lease has been requested, failures up to the file setup leave through clean_up,
// which settles whatever leases are held by then. From the creation of the partial on, the leases
// are handled differently.
Result<std::string> PresentationExportSessions::begin(const std::string& window, const std::string& suggested_name,
                                                      const std::string& extension) {
  auto ext = normalise_export_extension(extension);
  if (!ext) return failure("presentation export supports only MP4 and GIF");
  // A failed exchange reloads id, so concurrent calls each get a number of their own. An id is
  // spent even if this begin fails later, and UINT64_MAX is refused so that the counter cannot
  // wrap to reused ids.
  std::uint64_t id = next_id_.load();
  do {
    if (id == UINT64_MAX) return failure("presentation export session identifiers exhausted");
  } while (!next_id_.compare_exchange_weak(id, id + 1));
  if (!registry_) return failure("MEDIA_OWNER_REVOKED");
  auto owner = registry_->begin_media_owner_epoch(window, "presentation-export:" + std::to_string(id));
  if (!owner.ok()) return failure(owner.error().code);
  if (!safety_) return failure("presentation export update safety is unavailable");

  SetupLeases leases;
  std::optional<update_safety::UpdateLease>& task = leases.task;
  std::optional<update_safety::UpdateLease>& writer = leases.writer;
  const auto clean_up = [&leases](std::optional<std::string> error) { return leases.clean_up(std::move(error)); };

  auto task_lease = safety_->begin_update_lease(update_safety::TaskKind::Export, "presentation export session");
  if (!task_lease.ok()) return clean_up("presentation export admission: " + kind_text(task_lease.error()));
  task.emplace(std::move(*task_lease));
  if (auto ran = update_safety::run_under_update_lease(*task); !ran.ok())
    return clean_up("presentation export admission: " + kind_text(ran.error()));
  // Set only after the run succeeded; from here on clean_up completes the task lease as abandoned
  // instead of releasing it.
  leases.task_ran = true;

  // The dialog is shown with the task lease already running, but before any lease on a destination
  // and without table_mutex_, so other sessions can go on while the user decides.
  auto chosen = chooser_(*ext == "gif" ? "GIF" : "MP4", *ext, export_initial_name(suggested_name, *ext));
  if (!chosen) return clean_up(std::nullopt);
  auto parts = runtime::split_destination_path(*chosen);
  if (!parts.ok()) return clean_up("resolve export destination: " + commands::rejection_text(parts.error()));
  // The lease is taken on the same key that becomes the destination path below, so the file being
  // claimed and the file being published are one.
  auto writer_lease = safety_->begin_witnessed_update_lease(std::nullopt, update_safety::OwnedResource(parts->key, 0),
                                                            "presentation export destination");
  if (!writer_lease.ok()) return clean_up("presentation export destination busy: " + kind_text(writer_lease.error()));
  writer.emplace(std::move(*writer_lease));
  if (auto ran = update_safety::run_under_update_lease(*writer); !ran.ok())
    return clean_up("presentation export writer: " + kind_text(ran.error()));
  leases.writer_ran = true;

  const std::string destination = parts->key;
  const std::string parent = parts->parent;
  if (parent.empty()) return clean_up("export destination has no parent directory");
  const std::string partial = partial_path(parent, parts->name, id);

  // The partial is made while the owner is confirmed current, so it cannot
  // be revoked between the check and the creation.
  bool attempted = false;
  auto made = registry_->with_current_media_owner(*owner, [&]() -> Result<std::unique_ptr<TransactionalExport>> {
    // Tells the two failures apart afterwards: still false means the registry refused the owner
    // and no file was tried, so the leases can be settled normally.
    attempted = true;
    return TransactionalExport::create(partial, destination);
  });
  if (!made.ok()) {
    if (!attempted) return clean_up(made.error().code);
    // What the failed setup left is unconfirmed: the leases stay abandoned.
    task.reset();
    writer.reset();
    // Only the message about too little free space reaches the caller as it is; other setup
    // failures are reported under one fixed text.
    const bool refused = made.error().code == kExportErrorCode && made.error().message.starts_with("not enough free");
    return failure(refused ? made.error().message : "PRESENTATION_EXPORT_SETUP_UNCONFIRMED");
  }
  VX_ASSIGN_OR_RETURN(auto snap, (*made)->snapshot());

  auto entry = std::make_shared<ExportSessionEntry>();
  entry->file = std::move(*made);
  entry->owner = *owner;
  entry->window_label = window;
  entry->task_lease = std::move(task);
  entry->writer_lease = std::move(writer);
  {
    // The entry is filled completely before it enters the map, so a concurrent find cannot see a
    // half-built session.
    std::lock_guard lock(table_mutex_);
    sessions_[id] = entry;
  }
  return session_json(id, snap, std::nullopt);
}

// Returns shared ownership, so an entry stays alive for a call in progress even if another call
// removes it from the map. The lock covers only the lookup and is released before the registry is
// asked whether the owner is still current.
Result<std::shared_ptr<ExportSessionEntry>> PresentationExportSessions::find(const std::string& window,
                                                                             std::uint64_t id) const {
  std::shared_ptr<ExportSessionEntry> entry;
  {
    std::lock_guard lock(table_mutex_);
    auto it = sessions_.find(id);
    if (it == sessions_.end()) return failure("presentation export session is closed");
    entry = it->second;
  }
  if (entry->window_label != window) return failure("presentation export belongs to a different window");
  if (auto current = registry_->with_current_media_owner(entry->owner); !current.ok())
    return failure(current.error().code);
  return entry;
}

Status PresentationExportSessions::write(const std::string& window, const commands::Request& request) {
  const commands::RawBody* raw = request.raw();
  const std::string* session_header = raw ? raw->header("x-vexlo-export-session") : nullptr;
  const std::string* position_header = raw ? raw->header("x-vexlo-export-position") : nullptr;
  auto id = parse_export_header(session_header);
  // Also covers a request without a raw body: both header pointers are then null and no id is
  // parsed, so raw is not null beyond this point.
  if (!id) return failure("missing export session header");
  auto position = parse_export_header(position_header);
  if (!position) return failure("missing export position header");
  // A call the page sent as JSON (over the message channel, or posted with a
  // JSON content type) carries arguments, not chunk bytes.
  const std::string* type = raw->header("content-type");
  if (type != nullptr && type->starts_with("application/json"))
    return failure("presentation export chunks must use raw IPC");
  VX_ASSIGN_OR_RETURN(auto entry, find(window, *id));
  return entry->file->write(*position, raw->bytes);
}

Result<std::string> PresentationExportSessions::finish(const std::string& window, std::uint64_t id) {
  VX_ASSIGN_OR_RETURN(auto entry, find(window, id));
  // Finalizing comes first because the preview below is opened from the validated file.
  VX_ASSIGN_OR_RETURN(ExportSnapshot snap, entry->file->finalize());
  std::optional<std::string> url;
  // Only an MP4 is admitted to the media registry for preview; a GIF session reports a null
  // resourceUrl.
  if (media::media_extension_lower(snap.destination_path) == "mp4") {
    auto admitted = registry_->admit_validated_export(entry->owner, entry->file->open_validated());
    if (!admitted.ok()) return failure(admitted.error().code);
    url = media::media_url(*admitted);
  }
  return session_json(id, snap, url);
}

// Moves the leases out under the entry's mutex and completes them after unlocking. Of two
// competing calls, one gets the leases and the other is told that admission has already completed.
Status PresentationExportSessions::finish_admission(ExportSessionEntry& entry, bool abandoned) {
  std::optional<update_safety::UpdateLease> task, writer;
  {
    std::lock_guard lock(entry.admission_mutex);
    if (!entry.task_lease && !entry.writer_lease)
      return failure("presentation export admission has already completed");
    task = std::move(entry.task_lease);
    writer = std::move(entry.writer_lease);
    entry.task_lease.reset();
    entry.writer_lease.reset();
  }
  // A lease that is not there counts as "ok". The writer is completed before the task, and a
  // failure of the first does not stop the second; the error text then names the outcome of both.
  auto done = [&](std::optional<update_safety::UpdateLease>& lease) -> std::string {
    if (!lease) return "ok";
    auto r = update_safety::complete_update_lease(std::move(*lease), abandoned);
    lease.reset();
    return r.ok() ? "ok" : "failed(" + kind_text(r.error()) + ")";
  };
  const std::string w = done(writer);
  const std::string t = done(task);
  if (w != "ok" || t != "ok") return failure("presentation export admission cleanup: writer=" + w + "; task=" + t);
  return {};
}

// Erasing an unknown id does nothing, and an entry still held by a running call lives until that
// call lets go.
void PresentationExportSessions::remove(std::uint64_t id) {
  std::lock_guard lock(table_mutex_);
  sessions_.erase(id);
}

// Publishes before revoking the preview owner: a failed publish leaves the
// session whole, so the page can commit again or abort and remove the partial.
Result<std::string> PresentationExportSessions::commit(const std::string& window, std::uint64_t id) {
  VX_ASSIGN_OR_RETURN(auto entry, find(window, id));
  VX_ASSIGN_OR_RETURN(std::string destination, entry->file->publish());
  (void)registry_->revoke_media_owner(entry->owner);  // the file is published; the preview goes either way
  // Passing false completes the leases as a finished export, where abort passes true. This comes
  // after publishing, so the destination stays leased until the file is in place.
  VX_TRY(finish_admission(*entry, false));
  remove(id);
  return quoted(text_form(destination));
}

Status PresentationExportSessions::abort(const std::string& window, std::uint64_t id) {
  std::shared_ptr<ExportSessionEntry> entry;
  {
    std::lock_guard lock(table_mutex_);
    auto it = sessions_.find(id);
    // An id that is not in the table is a success, so aborting again after a commit or an earlier
    // abort does no harm.
    if (it == sessions_.end()) return {};
    entry = it->second;
  }
  // The lookup above only recognises a closed session; this one applies the window and owner
  // checks, so one window cannot abort another's export.
  VX_ASSIGN_OR_RETURN(entry, find(window, id));
  // The partial file is dealt with first: if that fails, the session keeps its entry and its
  // leases, and the call can be repeated.
  VX_TRY(entry->file->abort());
  (void)registry_->revoke_media_owner(entry->owner);
  VX_TRY(finish_admission(*entry, true));
  remove(id);
  return {};
}

}  // namespace vexlo::presentation

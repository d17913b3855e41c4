/*
 * Stores caption cues as a new file in the Reels package bound to the calling window, and replies
 * with its admitted path, cue count, duration and probe as JSON. store_reels_captions takes an
 * update lease first, then validates the cues, resolves the package, writes the file under a
 * generated name and admits it as media. The lease has one owner at a time: either the publishing
 * call takes it over, or the end of store_reels_captions finishes it.
 */
#include "vexlo/nle/reels/reels_captions.h"

#include <sys/stat.h>
#include <unistd.h>

#include <optional>

#include "vexlo/media/package_admission.h"
#include "vexlo/media_probe/asset_probe.h"
#include "vexlo/nle/packages/package_files.h"
#include "vexlo/nle/reels/project_document.h"
#include "vexlo/nle/reels/reels_sessions.h"
#include "vexlo/nle/captions/caption_file.h"
#include "vexlo/runtime/publication.h"
#include "vexlo/update_safety/native_publication.h"
#include "vexlo/core/error_text.h"

namespace vexlo::nle::reels {

using vexlo::media_probe::MediaFileFacts;
using vexlo::media_probe::inspect_media_source_file;
using vexlo::nle::captions::caption_cue_time;
using vexlo::nle::captions::check_caption_cues;
using vexlo::nle::captions::parse_caption_file;
using vexlo::nle::packages::create_nle_package_layout;
using vexlo::nle::packages::kProjectFileName;
using vexlo::nle::packages::normalize_nle_package_path;
using vexlo::nle::saving::refuse;
using vexlo::nle::saving::same_path;

namespace {

namespace us = update_safety;

Error message_of(const Error& error) { return refuse(text_of_error(error)); }

// The largest end among the cues whose end is a non-negative integer.
std::uint64_t duration_of(const json::Value& cues) {
  // Zero is also the result for an empty list. Ends of 1500, 4000 and 3000 give 4000, so the cues
  // need not be sorted.
  std::uint64_t longest = 0;
  for (const auto& cue : cues)
    if (auto end = cue.is_object() ? caption_cue_time(cue, "endUs") : std::nullopt) longest = std::max(longest, *end);
  return longest;
}

// The package a reels captions document may go to: the window's own reels
// package, as its session binds it.
Result<std::filesystem::path> bound_reels_package(const ReelsServices& s, std::string_view label,
                                                      const std::filesystem::path& normalized) {
  VX_ASSIGN_OR_RETURN(std::filesystem::path package, canonical_existing(normalized));
  auto document = read_reels_project(package);
  if (!document.ok() || !*document) return refuse("REELS_DOCUMENT_PATH_MISMATCH");
  VX_ASSIGN_OR_RETURN(std::uint64_t session, window_reels_session(s, label));
  VX_ASSIGN_OR_RETURN(ReelsIdentity identity, reels_project_identity(**document));
  // A readable project is not enough: the path must be the one this window's session is bound to,
  // so one window cannot store captions in a package bound only to another.
  const auto bound = s.sessions->lookup_session_document_path(session, session_identity(identity));
  if (!bound || !same_path(*bound, package)) return refuse("REELS_DOCUMENT_PATH_MISMATCH");
  return package;
}

std::string reply_text(const media::AdmittedMediaPath& admitted, std::size_t cue_count, std::uint64_t duration,
                       const vexlo::media_probe::NleAssetProbe& probe) {
  json::Writer w;
  w.begin_object();
  w.key("path").string(admitted.path);
  if (!admitted.resource_url.empty()) w.key("resourceUrl").string(admitted.resource_url);
  w.key("cueCount").unsigned_integer(cue_count);
  w.key("durationUs").unsigned_integer(duration);
  w.key("fingerprint");
  vexlo::media_probe::write_asset_probe(w, probe);
  w.end_object();
  return w.take();
}

}  // namespace

Status validate_reels_caption_cues(const json::Value& data) {
  if (auto checked = check_caption_cues(data); !checked.ok()) return message_of(checked.error());
  return {};
}

Result<std::string> store_reels_captions(const ReelsServices& s, std::string_view label,
                                             const std::string& project_path, const json::Value& data) {
  if (!s.saving.safety) return refuse("PUBLICATION_NOT_CONFIGURED");
  auto started = us::publish_native_image(*s.saving.safety);
  if (!started.ok()) return message_of(started.error());
  std::optional<us::UpdateLease> lease(std::move(started).value());
  // The work runs in a lambda so that its many early returns still reach the lease check that
  // follows it.
  auto stored = [&]() -> Result<std::string> {
    VX_TRY(validate_reels_caption_cues(data));
    auto normalized = normalize_nle_package_path(project_path);
    if (!normalized.ok()) return message_of(normalized.error());
    VX_ASSIGN_OR_RETURN(std::filesystem::path package, bound_reels_package(s, label, *normalized));
    struct stat st {};
    if (::stat((package / kProjectFileName).c_str(), &st) != 0 || !S_ISREG(st.st_mode))
      return refuse("Caption storage requires an existing project");
    const std::string text = json::to_compact(data);
    if (text.size() > kMaxCaptionsBytes) return refuse("Caption data exceeds 32 MiB");
    // The text is parsed back, and this parsed form, not the caller's data, is what gets written
    // and counted below.
    auto parsed = parse_caption_file(text);
    if (!parsed.ok()) return message_of(parsed.error());
    if (auto layout = create_nle_package_layout(package); !layout.ok()) return message_of(layout.error());
    auto name = runtime::publication_temp_name("reels-captions", "json");
    if (!name.ok()) return message_of(name.error());
    const std::filesystem::path target = package / "media" / "owned" / *name;
    const std::string bytes = json::to_compact(*parsed);
    // Tested while the lease is still held here, so a refusal comes before the caption file is
    // written and the lease is finished in the ordinary way.
    if (!s.approvals || !s.registry) return refuse("MEDIA_OWNER_PROJECT_MISMATCH");
    // An optional stays engaged after its content is moved out. The reset is what tells the code
    // after the lambda that the lease has been handed on.
    us::UpdateLease handed = std::move(*lease);
    lease.reset();
    // Written, admitted and inspected under the leases: a failure after the
    // write leaves them abandoned, the evidence an update keeps of it.
    struct Stored {
      media::AdmittedMediaPath admitted;
      MediaFileFacts facts;
    };
    auto published = us::publish_to_checked_destination(
        std::move(handed), *s.saving.safety, target.string(), [&]() -> Result<Stored> {
          if (auto failed = runtime::publish_bytes_exclusive(target.string(), bytes))
            return Error{failed->message, failed->message};
          struct stat written {};
          // The inode and device number recorded here identify the written file, so the clean-up
          // below leaves alone a file that has since taken its name.
          const bool known = ::lstat(target.c_str(), &written) == 0;
          auto admitted = media::admit_approved_package_file(*s.approvals, *s.registry, label, package.string(),
                                                             target.string(), "caption");
          // Inspection runs only after a successful admission. An error from either step ends up
          // in facts, so one branch cleans up for both.
          Result<MediaFileFacts> facts =
              admitted.ok() ? inspect_media_source_file(target.string()) : Result<MediaFileFacts>(admitted.error());
          if (!facts.ok()) {
            // A file nothing names goes again, if it is still the one written.
            struct stat now {};
            if (known && ::lstat(target.c_str(), &now) == 0 && now.st_ino == written.st_ino &&
                now.st_dev == written.st_dev)
              (void)::unlink(target.c_str());
            return std::move(facts).error();
          }
          return Stored{std::move(*admitted), std::move(*facts)};
        });
    if (!published.ok()) return message_of(published.error());
    const media::AdmittedMediaPath& admitted = published->admitted;
    // Only facts is moved out here; admitted refers to the other member and stays usable for the
    // reply.
    vexlo::media_probe::NleAssetProbe probe{target.string(), std::move(published->facts), false, {}};
    probe.streams.kind = "caption";
    const json::Value& cues = (*parsed)["cues"];
    return reply_text(admitted, cues.size(), duration_of(cues), probe);
  }();
  // Still set when the lambda returned before handing the lease over. If finishing fails, that
  // error replaces the one in stored.
  if (lease) {
    if (auto finished = us::finish_native_image_publication(std::move(*lease)); !finished.ok())
      return message_of(finished.error());
  }
  return stored;
}

}  // namespace vexlo::nle::reels

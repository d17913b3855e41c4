/*
 * Checks that a file offered in place of an asset has the byte length and partial digest the asset
 * was recorded with, and answers with its probe and a media URL as JSON. There are two ways in.
 * One reopens a path through the registry and admits the frozen handle only after the comparison.
 * The other admits a path first, compares, and then commits, so every refusal after the admission
 * has to release the URLs already given out. Both build the same held input and pass it to one
 * shared check, which takes its facts from the frozen handle.
 */
#include "vexlo/nle/packages/asset_relink.h"

#include <fcntl.h>
#include <sys/stat.h>

#include "vexlo/core/refusal_cause.h"
#include "vexlo/core/text.h"
#include "vexlo/media_probe/asset_probe.h"
#include "vexlo/media/held_media_child.h"
#include "vexlo/media/held_media_input.h"
#include "vexlo/media/grant_store.h"
#include "vexlo/media/job_media_inputs.h"
#include "vexlo/media/local_media_registry.h"
#include "vexlo/media/package_admission.h"
#include "vexlo/media/media_scheme.h"
#include "vexlo/media/package_approvals.h"

namespace vexlo::nle::packages {

using vexlo::media_probe::MediaFileFacts;
using vexlo::media_probe::NleAssetProbe;
using vexlo::media_probe::kAssetOfflineText;
using vexlo::media_probe::probe_media_streams;
using vexlo::media_probe::write_asset_probe;

namespace {

constexpr const char* kRelinkCode = "NLE_RELINK";

// The folder part is cut off first, so a dot in a folder name does not count: "/a.b/clip" gives an
// empty string, and so does ".png", whose only dot is its first character. "Clip.MP4" gives "mp4".
std::string extension_of(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {};
  return ascii_lower(name.substr(dot + 1));
}

// Length, time and partial digest of the held file, read through its handle.
Result<MediaFileFacts> held_file_facts(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return make_error(kRelinkCode, std::string(kAssetOfflineText));
  MediaFileFacts facts;
  facts.byte_length = static_cast<std::uint64_t>(st.st_size);
  // Whole seconds and nanoseconds are joined into milliseconds: 12 s and 345678901 ns give 12345.
  // A time before 1970 comes out negative and is stored as 0, since the field is unsigned.
  const std::int64_t ms = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000;
  facts.modified_time_ms = ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
  // The digest is taken over the length fstat just reported, so both values describe the same open
  // file.
  VX_ASSIGN_OR_RETURN(facts.partial_sha256, media::partial_media_fingerprint(fd, facts.byte_length));
  return facts;
}

struct RelinkReply {
  NleAssetProbe probe;
  std::vector<media::AdmittedMediaPath> media_resources;
};

std::string serialize_relink_reply(const RelinkReply& reply) {
  json::Writer w;
  w.begin_object();
  w.key("probe");
  write_asset_probe(w, reply.probe);
  w.member("mediaResources", media::admitted_media_json(reply.media_resources));
  w.end_object();
  return w.take();
}

}  // namespace

// Both members are required, so a request lacking either one is refused before any file is
// touched.
Status read_json(const json::Node& node, NleExpectedFingerprint& out) {
  return json::RecordReader("NleExpectedFingerprint")
      .required("byteLength", out.byte_length)
      .required("partialSha256", out.partial_sha256)
      .read(node);
}

// Decided by the extension alone, in any letter case; the contents are not looked at. Whatever is
// not listed, a missing extension included, counts as video.
media::MediaKind replacement_media_kind(std::string_view path) {
  const std::string ext = extension_of(path);
  if (ext == "png" || ext == "jpg" || ext == "webp") return media::MediaKind::Image;
  if (ext == "m4a" || ext == "wav") return media::MediaKind::Audio;
  return media::MediaKind::Video;
}

// The digest may be in either letter case, but length and digest must both agree.
bool fingerprint_matches(const NleExpectedFingerprint& expected, std::uint64_t length, std::string_view digest) {
  return length == expected.byte_length && digest.size() == expected.partial_sha256.size() &&
         equals_ascii_case_insensitive(digest, expected.partial_sha256);
}

namespace {

// Everything reads the frozen handle, never the name: the file compared is
// the file that is then admitted.
Result<RelinkReply> check_replacement(const media::HeldMediaInput& held, const NleExpectedFingerprint& expected) {
  RelinkReply reply;
  reply.probe.path = held.source.path;
  auto facts = held_file_facts(held.frozen.get());
  // Named, so that the page does not send the person to Relink… again for
  // the file they have just chosen.
  if (!facts.ok()) return make_error(kRelinkCode, std::string(kReplacementOffline), NamedCause{std::string(kCauseUnreadable)});
  reply.probe.file = *facts;
  // The streams are probed before the comparison, so a mismatch throws away a reply that is
  // already filled in.
  reply.probe.streams = probe_media_streams(held.source.path, &held);
  if (!fingerprint_matches(expected, facts->byte_length, facts->partial_sha256))
    return make_error(kRelinkCode, std::string(kReplacementMismatch));
  return reply;
}

}  // namespace

Result<std::string> relink_admitted_replacement(media::PackageMediaApprovals& approvals,
                                                media::LocalMediaRegistry& registry, std::string_view label,
                                                const NleExpectedFingerprint& expected, const std::string& path) {
  VX_ASSIGN_OR_RETURN(media::PackageMediaBinding binding, media::bind_package_media_owner(approvals, registry, label));
  const media::MediaKind kind = replacement_media_kind(path);
  // The token obtained here serves both the reopening and the later admission.
  VX_ASSIGN_OR_RETURN(media::MediaOwnerToken token, media::check_package_lock_owner(approvals, registry, binding));
  VX_ASSIGN_OR_RETURN(media::HeldMediaSource source, registry.reopen_admitted_media_source(token, path, kind));
  VX_ASSIGN_OR_RETURN(fs::UniqueFd frozen, media::verify_and_freeze_media_source(source));
  media::HeldMediaInput held;
  held.source = std::move(source);
  held.mode = media::HeldInputMode::Frozen;
  held.frozen = std::move(frozen);
  VX_ASSIGN_OR_RETURN(RelinkReply reply, check_replacement(held, expected));

  // The frozen handle is moved into the output below, so the check that reads through it has to
  // come first. Because admission follows the match, a mismatch returns without any URL to take
  // back.
  const std::string admitted = held.source.path;
  media::FrozenMediaOutput output{admitted, held.source.modified, held.source.size, std::move(held.frozen), kind};
  VX_ASSIGN_OR_RETURN(std::uint64_t id,
                      registry.admit_produced_output(token, std::move(output), std::nullopt, std::nullopt,
                                                     media::OutputShare::Read));
  reply.media_resources.push_back({admitted, media::media_url(id)});
  return serialize_relink_reply(reply);
}

Result<std::string> relink_chosen_replacement(media::PackageMediaApprovals& approvals,
                                              media::LocalMediaRegistry& registry,
                                              const media::PackageMediaBinding& binding,
                                              const NleExpectedFingerprint& expected, const std::string& path) {
  const media::MediaKind kind = replacement_media_kind(path);
  VX_TRY(media::check_package_lock_owner(approvals, registry, binding));
  VX_ASSIGN_OR_RETURN(media::PendingMediaAdmission pending,
                      media::admit_package_source(approvals, registry, binding, {{path, kind}}));
  // A replacement refused after its admission is served no longer.
  auto refuse = [&](Error error) -> Error {
    for (const auto& resource : pending.media)
      media::release_media_url_entry(registry, binding.token, resource.resource_url);
    return error;
  };
  // Exactly one path was admitted, hence the front element. This is a reference into `pending` and
  // must not be used once `pending` is moved into the commit.
  const media::HeldMediaSource& chosen = pending.held.front();
  auto frozen = media::freeze_media_source(chosen);
  media::HeldMediaInput held;
  // The handle is duplicated, not moved, because `pending` still needs its own for the commit. A
  // failed duplication shows as an invalid handle and is refused together with a failed freeze.
  held.source = {chosen.path, chosen.modified, chosen.size,
                 fs::UniqueFd(::fcntl(chosen.handle.get(), F_DUPFD_CLOEXEC, 0)), chosen.kind};
  if (!frozen.ok() || !held.source.handle.valid()) return refuse(media::media_error("MEDIA_SOURCE_UNAVAILABLE"));
  held.mode = media::HeldInputMode::Frozen;
  held.frozen = std::move(*frozen);
  auto reply = check_replacement(held, expected);
  if (!reply.ok()) return refuse(reply.error());
  auto store = media::resolve_local_media_grants_dir();
  if (!store.ok()) return refuse(store.error());
  // Copied because the commit takes `pending` away, and a failed commit still needs the URLs to
  // release them. For the same reason `refuse`, which reads `pending`, cannot be called after that
  // point.
  std::vector<media::AdmittedMediaPath> resources = pending.media;
  auto committed = media::commit_media_admission(approvals, &*store, registry, std::move(pending));
  if (!committed.ok()) {
    for (const auto& resource : resources)
      media::release_media_url_entry(registry, binding.token, resource.resource_url);
    return committed.error();
  }
  // The reply carries the list the commit returned, not the one from the pending admission.
  reply->media_resources = std::move(*committed);
  return serialize_relink_reply(*reply);
}

}  // namespace vexlo::nle::packages

#include "vexlo/nle/packages/asset_relink.h"

#include <sys/stat.h>

#include "vexlo/core/text.h"
#include "vexlo/nle/jobs/asset_probe.h"
#include "vexlo/media/held_media_child.h"
#include "vexlo/media/held_media_input.h"
#include "vexlo/media/local_media_registry.h"
#include "vexlo/media/media_scheme.h"
#include "vexlo/media/package_approvals.h"

namespace vexlo::nle {
namespace {

constexpr const char* kRelinkCode = "NLE_RELINK";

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
  const std::int64_t ms = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000;
  facts.modified_time_ms = ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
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

Status read_json(const json::Node& node, NleExpectedFingerprint& out) {
  return json::RecordReader("NleExpectedFingerprint")
      .required("byteLength", out.byte_length)
      .required("partialSha256", out.partial_sha256)
      .read(node);
}

media::MediaKind replacement_media_kind(std::string_view path) {
  const std::string ext = extension_of(path);
  if (ext == "png" || ext == "jpg" || ext == "webp") return media::MediaKind::Image;
  if (ext == "m4a" || ext == "wav") return media::MediaKind::Audio;
  return media::MediaKind::Video;
}

bool fingerprint_matches(const NleExpectedFingerprint& expected, std::uint64_t length, std::string_view digest) {
  return length == expected.byte_length && digest.size() == expected.partial_sha256.size() &&
         equals_ascii_case_insensitive(digest, expected.partial_sha256);
}

Result<std::string> relink_admitted_replacement(media::PackageMediaApprovals& approvals,
                                                media::LocalMediaRegistry& registry, std::string_view label,
                                                const NleExpectedFingerprint& expected, const std::string& path) {
  VX_ASSIGN_OR_RETURN(media::PackageMediaBinding binding, media::bind_package_media_owner(approvals, registry, label));
  const media::MediaKind kind = replacement_media_kind(path);
  VX_ASSIGN_OR_RETURN(media::MediaOwnerToken token, media::check_package_lock_owner(approvals, registry, binding));
  VX_ASSIGN_OR_RETURN(media::HeldMediaSource source, registry.reopen_admitted_media_source(token, path, kind));
  VX_ASSIGN_OR_RETURN(fs::UniqueFd frozen, media::verify_and_freeze_media_source(source));

  // Everything below reads the frozen handle, never the name: the file
  // compared is the file that is then admitted.
  RelinkReply reply;
  reply.probe.path = source.path;
  auto facts = held_file_facts(frozen.get());
  if (!facts.ok()) return make_error(kRelinkCode, std::string(kReplacementOffline));
  reply.probe.file = *facts;
  media::HeldMediaInput held;
  held.source = std::move(source);
  held.mode = media::HeldInputMode::Frozen;
  held.frozen = std::move(frozen);
  reply.probe.streams = probe_media_streams(held.source.path, &held);
  if (!fingerprint_matches(expected, facts->byte_length, facts->partial_sha256))
    return make_error(kRelinkCode, std::string(kReplacementMismatch));

  const std::string admitted = held.source.path;
  media::FrozenMediaOutput output{admitted, held.source.modified, held.source.size, std::move(held.frozen), kind};
  VX_ASSIGN_OR_RETURN(std::uint64_t id,
                      registry.admit_produced_output(token, std::move(output), std::nullopt, std::nullopt,
                                                     media::OutputShare::Read));
  reply.media_resources.push_back({admitted, media::media_url(id)});
  return serialize_relink_reply(reply);
}

}  // namespace vexlo::nle

#pragma once
// What a media file holds, as the editor pages and the document's assets see
// it: cheap file facts (length, time, a fingerprint of the first MiB) and one
// FFprobe run for the stream facts. The probe never fails: a file FFprobe
// cannot read gets the kind its extension suggests, a file that cannot be
// inspected the offline record.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "vexlo/core/json.h"
#include "vexlo/core/result.h"
#include "vexlo/media/held_media_child.h"
#include "vexlo/core/frame_rate.h"

namespace vexlo::media_probe {

inline constexpr std::chrono::milliseconds kStreamProbeDeadline{30'000};
inline constexpr std::string_view kAssetOfflineText = "Asset is offline";

struct MediaFileFacts {
  std::uint64_t byte_length = 0;
  std::uint64_t modified_time_ms = 0;
  std::string partial_sha256;
};

struct StreamFacts {
  std::string kind = "video";
  std::optional<std::uint64_t> duration_us;
  std::optional<std::uint32_t> width;
  std::optional<std::uint32_t> height;
  std::optional<FrameRate> frame_rate;
  std::optional<std::string> codec;
  bool variable_frame_rate = false;
  std::optional<std::uint32_t> audio_channels;
  std::optional<std::uint32_t> sample_rate;
  bool has_alpha = false;
};

struct NleAssetProbe {
  std::string path;
  MediaFileFacts file;
  bool offline = false;
  StreamFacts streams;
};

// "image", "audio" or "video" by the path's extension.
std::string extension_kind(std::string_view path);
// "Asset is offline" for anything but an existing regular file.
Result<MediaFileFacts> inspect_media_source_file(const std::string& path);
// The stream facts read from FFprobe's JSON (the path decides the extension kind).
StreamFacts stream_facts_from_probe(std::string_view path, const json::Value& probe);
// One FFprobe run under kStreamProbeDeadline, killed with its group when it
// passes; the failure as it is.
Result<StreamFacts> run_stream_probe(const std::string& path, const media::MediaInputRef& source);
// The same, with degraded facts (the extension kind) on any failure.
StreamFacts probe_media_streams(const std::string& path, const media::MediaInputRef& source);
// Whether the file's video carries alpha: 1 yes, 0 no, kAlphaUnknown when
// the probe failed.
inline constexpr std::uint8_t kAlphaUnknown = 2;
std::uint8_t probe_alpha(const std::string& path);
NleAssetProbe probe_media_asset(const std::string& path);
NleAssetProbe offline_asset_probe(const std::string& path);

std::string serialize_asset_probe(const NleAssetProbe& probe);
void write_asset_probe(json::Writer& w, const NleAssetProbe& probe);

}  // namespace vexlo::media_probe

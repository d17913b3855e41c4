#pragma once
// The release feed document: an unsigned `Envelope` carrying the signed
// `ReleaseManifest` as base64 with a detached minisign signature over exactly
// those bytes. The program reads these documents and never writes one.

#include <cstdint>
#include <string>
#include <string_view>

#include "vexlo/core/json.h"
#include "vexlo/core/result.h"

namespace vexlo::updater {

inline constexpr std::size_t kMaxEnvelopeBytes = 131072;
inline constexpr std::size_t kMaxPayloadChars = 87384;
inline constexpr std::size_t kMaxPayloadBytes = 65536;
inline constexpr std::size_t kMaxNotesBytes = 16384;
inline constexpr std::uint64_t kMaxReleaseSequence = (std::uint64_t{1} << 53) - 1;
inline constexpr std::uint64_t kMaxArtifactSize = std::uint64_t{1} << 34;

struct Envelope {
  std::string payload;    // base64 of the manifest bytes
  std::string signature;  // base64 of a minisign signature file

  bool operator==(const Envelope&) const = default;
};

struct Artifact {
  std::string url;
  std::string signature;  // base64 of a minisign signature file
  std::string sha256;
  std::uint64_t size = 0;

  bool operator==(const Artifact&) const = default;
};

// The feed knows one platform; any other key refuses the document whole.
struct Platforms {
  Artifact linux_x86_64;  // "linux-x86_64"

  bool operator==(const Platforms&) const = default;
};

struct ReleaseManifest {
  std::string schema;
  std::string appId;
  std::string channel;
  std::uint64_t releaseSequence = 0;
  std::string version;
  std::string artifactKeyId;
  std::string commit;
  std::string notes;
  Platforms platforms;

  bool operator==(const ReleaseManifest&) const = default;
};

Status read_json(const json::Node& node, Envelope& out);
Status read_json(const json::Node& node, Artifact& out);
Status read_json(const json::Node& node, Platforms& out);
Status read_json(const json::Node& node, ReleaseManifest& out);

// The whole buffer must be the one record; callers bound its size first.
Result<Envelope> read_envelope(std::string_view bytes);
Result<ReleaseManifest> read_release_manifest(std::string_view bytes);

}  // namespace vexlo::updater

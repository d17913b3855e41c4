#pragma once
// The inputs of the proxy and analysis jobs: each first tries to reuse an
// earlier result in the package (an encoded proxy, a cached analysis), and
// only when that fails holds the user's file for its child processes.
//
// A reuse attempt that fails is never reported (short of the grant store
// failing to load): every media URL published for it is dropped again and
// the job goes on to hold its input.

#include <functional>
#include <string>
#include <string_view>
#include <variant>

#include "vexlo/core/json.h"
#include "vexlo/core/result.h"
#include "vexlo/media/grant_store.h"
#include "vexlo/media/held_media_input.h"
#include "vexlo/media/package_media_inputs.h"

namespace vexlo::media {

// Loads the grant store (resolve_local_media_grants_dir in the program).
using GrantStoreLoader = std::function<Result<MediaGrantStore>()>;

// Drops the registry entry behind a media URL when it belongs to `token`.
// Text after the last "/" that is no decimal id (an optional "+" allowed)
// leaves the registry as it is.
void release_media_url_entry(LocalMediaRegistry& registry, const MediaOwnerToken& token, std::string_view url);

// ---- Proxy job ---------------------------------------------------------------

// The media job's check of an encoded file (duration, streams, decodability).
using VerifyEncodedOutput = std::function<Status(std::string_view path)>;

struct ProxyReuse {
  std::string url;  // of the existing proxy
};
struct ProxyHeld {
  HeldMediaInput input;
  json::Value probe;  // prepare_held_input_for_child
};
using ProxyInput = std::variant<ProxyReuse, ProxyHeld>;

// Codes: MEDIA_STAGE_SOURCE_CHANGED, MEDIA_STAGE_READ (the source changed
// before anything was tried), the grant store's codes, the hold codes and
// those of prepare_held_input_for_child (the held input released first).
Result<ProxyInput> hold_proxy_input(LocalMediaRegistry& registry, const MediaOwnerToken& owner,
                                    std::string_view package_root, HeldMediaSource source,
                                    std::string_view proxy_path, const GrantStoreLoader& grants,
                                    const update_safety::UpdateSafety& safety, const VerifyEncodedOutput& verify);

// ---- Analysis job ------------------------------------------------------------

// True when the cached analysis file is valid for the asset's cache id and
// expected fingerprint text.
using ReadAnalysisCache = std::function<bool(std::string_view analysis_file, std::string_view cache_id,
                                             std::string_view fingerprint)>;
// Admits a package-owned image for the owner under the grant store the
// lookup has loaded (a second load would wait on its own lock) and returns
// its media URL.
using PublishProjectImageUrl = std::function<Result<std::string>(LocalMediaRegistry&, const MediaOwnerToken&,
                                                                 std::string_view image, const MediaGrantStore&)>;

struct AnalysisCached {
  MediaOwnerToken token;
  std::string url;  // of the analysis file
};
using AnalysisInput = std::variant<AnalysisCached, PackageHeldInput>;

struct AnalysisRequest {
  std::string thumbnail_path;
  std::string analysis_file;  // under cache/waveforms
  std::string cache_id;
  std::string fingerprint;
  bool want_thumbnail = false;
};
struct AnalysisChecks {
  ReadAnalysisCache read_cache;
  PublishProjectImageUrl publish_image;
};

// Codes: the grant store's codes (only when a valid cache was found) and the
// hold codes.
Result<AnalysisInput> hold_analysis_input(LocalMediaRegistry& registry, ResolvedPackageSource source,
                                          const AnalysisRequest& request, const GrantStoreLoader& grants,
                                          const update_safety::UpdateSafety& safety, const AnalysisChecks& checks);

}  // namespace vexlo::media

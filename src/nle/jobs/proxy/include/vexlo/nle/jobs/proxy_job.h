#pragma once
// Proxies of a package's video assets: the cache path of each profile, the
// size an H.264 proxy will have, and the job that encodes one. The job runs
// its encode attempts in order (each H.264 candidate first proves itself on
// a black test source of the proxy's size at 60 fps), writes into a staging
// file named after the job, verifies the result with FFprobe and publishes
// it under the proxy's final name as produced video of the window's package.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vexlo/commands/app.h"
#include "vexlo/core/result.h"
#include "vexlo/media/local_media_registry.h"
#include "vexlo/jobs/job_record.h"
#include "vexlo/jobs/job_thread.h"
#include "vexlo/nle/jobs/proxy_command.h"

namespace vexlo::media {
struct MediaStates;
}

namespace vexlo::nle::media_jobs {

using vexlo::jobs::HeldInputs;
using vexlo::jobs::BackgroundJob;

inline constexpr std::chrono::seconds kProxyInactivityLimit{60};

struct ProxyCachePath {
  std::string path;
  std::uint32_t height_limit = 0;  // 0 for "compatibility"
  bool webm = false;
};
// "Asset cache id is invalid", "Proxy fingerprint is invalid", "Proxy
// quality is invalid" (the three profile names, exactly).
Result<ProxyCachePath> proxy_cache_path(std::string_view package_root, std::string_view asset_id,
                                        std::string_view fingerprint, std::string_view quality);
// "proxy-<job id>.partial.<mp4|webm>" beside the proxy.
std::string proxy_staging_path(const ProxyCachePath& proxy, std::string_view job_id);

struct PreflightSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};
PreflightSize proxy_preflight_size(std::uint32_t height_limit, std::optional<std::uint32_t> source_width,
                                   std::optional<std::uint32_t> source_height);

struct EncodeAttempt {
  std::string label;
  std::optional<std::string> encoder;  // H.264 attempts: proved by a preflight
  ProxyEncodeCommand command;
};

// The attempt the proxy runs: the first whose encoder passes its trial on
// the preflight size (every attempt without an encoder, or without a
// preflight size, passes); the failed trials as "<label>: <error>".
struct ProxyAttemptChoice {
  std::optional<std::size_t> chosen;
  std::vector<std::string> failures;
};
ProxyAttemptChoice choose_proxy_attempt(const std::vector<EncodeAttempt>& attempts,
                                        const std::optional<PreflightSize>& size);
inline constexpr std::string_view kNoProxyBackend = "Export has no configured backend";
// "No export backend passed preflight: " + the failures joined by "; ".
std::string no_proxy_backend_text(const std::vector<std::string>& failures);

struct ProxyJobInput {
  std::shared_ptr<BackgroundJob> job;
  media::MediaOwnerToken owner;
  std::string package_root;
  std::vector<EncodeAttempt> attempts;
  std::string staging_path;
  std::string proxy_path;
  std::uint64_t duration_us = 0;
  std::optional<PreflightSize> preflight;  // H.264 only
};

// The thread body: the proxy slot, the attempts, publication, then the held
// input settled (its result does not change the job's end).
void run_proxy_job(const commands::App& app, media::MediaStates& media_states, ProxyJobInput input, HeldInputs held, std::chrono::nanoseconds inactivity_limit = kProxyInactivityLimit);

}  // namespace vexlo::nle::media_jobs

#pragma once
// Person matte uploads: the pages stream a mask video in chunks of up to
// 32 MiB at stated positions into a partial file in the package's
// media/owned; the finish publishes it only when every byte from 0 to the
// largest end arrived, probes it as a video and admits it for the window.
//
// Sessions belong to the window that began them and live in one
// process-wide table. A session ends with its finish or abort, when its
// window closes, when the window's package is no longer the session's, or
// after 30 minutes without a chunk; an ended session's partial file is
// removed. A finish refused because an update is being prepared leaves the
// session open.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "vexlo/core/result.h"
#include "vexlo/media/local_media_registry.h"
#include "vexlo/media/package_approvals.h"
#include "vexlo/update_safety/update_safety.h"

namespace vexlo::nle::tracking {

inline constexpr std::uint64_t kMatteChunkLimit = 32ull * 1024 * 1024;
inline constexpr std::uint64_t kMatteFileLimit = 8ull * 1024 * 1024 * 1024;
inline constexpr std::uint64_t kMatteSmallest = 64;
inline constexpr std::chrono::minutes kMatteIdleLimit{30};

struct MatteServices {
  const media::PackageMediaApprovals& approvals;
  media::LocalMediaRegistry& registry;
  const update_safety::UpdateSafety& safety;
};

// The new session's number.
Result<std::uint64_t> begin_person_matte(const MatteServices& services, std::string_view label,
                                         std::string_view asset_id);
// Headers as they came (none: absent); `bytes` none for a JSON call.
Status write_person_matte(const MatteServices& services, std::string_view label,
                          const std::optional<std::string>& session_header,
                          const std::optional<std::string>& position_header, const std::string* bytes);
// Nothing for a session that is not the window's.
Status abort_person_matte(const MatteServices& services, std::string_view label, std::uint64_t session);
// {"probe":…,"resourceUrl":…}.
Result<std::string> finish_person_matte(const MatteServices& services, std::string_view label,
                                        std::uint64_t session);

// The window is gone: its sessions end.
void close_window_matte_sessions(std::string_view label);
// Open sessions (tests and diagnostics).
std::size_t open_matte_session_count();
// Tests move the idle clock.
void set_matte_clock_for_test(std::function<std::chrono::steady_clock::time_point()> now);

}  // namespace vexlo::nle::tracking

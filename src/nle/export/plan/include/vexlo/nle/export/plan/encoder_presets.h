#pragma once
// Export quality presets: the H.264 encoder candidates of the compatible
// route with their arguments, the proxy encoders, the full-GPU output test
// and the bytes an export needs on its destination. Pure functions.
//
// This FFmpeg has no Media Foundation, AMF or OpenH264 encoder: the software
// candidate encodes with libx264, rate-capped like the original presets, and
// its id ("libx264-software", which the job reports as its backend and the
// diagnostics show) names that encoder. The
// hardware candidates keep their order and fail their trial encode at once
// on a machine without the hardware.
//
// The lists stay whole here; what runs is `platform_*_candidates` of them:
// an encoder the operating system cannot have at all (Media Foundation on
// Linux) is left out of the trials, where it only ever cost an FFmpeg start
// that failed on its first option.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vexlo/core/result.h"

namespace vexlo::nle::export_plan {

struct EncoderCandidate {
  std::string id;
  std::vector<std::string> arguments;  // "-c:v", the encoder, then its options
};

struct ProxyEncoder {
  std::string id;
  std::string encoder;
};

Result<std::vector<EncoderCandidate>> export_encoder_candidates(std::string_view pipeline, std::string_view quality,
                                                                bool hardware_allowed);
std::vector<ProxyEncoder> proxy_encoder_candidates(std::optional<std::pair<std::uint32_t, std::uint32_t>> frame_rate);
// The candidates this operating system can have, in their order.
std::vector<EncoderCandidate> platform_export_candidates(std::vector<EncoderCandidate> candidates);
std::vector<ProxyEncoder> platform_proxy_candidates(std::vector<ProxyEncoder> candidates);
bool vaderaziz_output_supported(std::string_view extension, std::string_view pipeline, std::string_view quality,
                                bool hardware_allowed, std::uint32_t width, std::uint32_t height);
// The bytes the candidate that will run may write, with margin and reserve:
// with hardware allowed a Compatible "quality" export may be encoded
// losslessly, so it counts three bytes a pixel of every frame.
std::uint64_t estimate_export_output_bytes(std::uint64_t duration_us, std::uint32_t width, std::uint32_t height,
                                           std::uint32_t fps, std::string_view pipeline, std::string_view quality,
                                           std::string_view extension, bool hardware_allowed);

}  // namespace vexlo::nle::export_plan

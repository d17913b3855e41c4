#pragma once
// The editor's preview drawn by the export's own compositor at the
// preview's size: the same plan, the same kernels and the same frame
// composition, so what the editor shows is what the export will write.
// The plan, the compositor and its decoders stay open while the document,
// the sequence and the size stay the same, so a scrub or a play onward
// decodes on from the last frame instead of opening the files again.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "vexlo/core/json.h"
#include "vexlo/core/result.h"
#include "vexlo/nle/compositor/frame_compositor.h"

namespace vexlo::nle {

// The widest and tallest preview frame drawn; a larger ask is refused.
inline constexpr std::uint32_t kPreviewFrameLimit = 3840;

class PreviewFrameRenderer {
 public:
  PreviewFrameRenderer();
  ~PreviewFrameRenderer();
  PreviewFrameRenderer(const PreviewFrameRenderer&) = delete;
  PreviewFrameRenderer& operator=(const PreviewFrameRenderer&) = delete;

  // The frame at `time_us` of the sequence, width × height BGRA. Refused
  // with the export's own refusal where the export could not draw it.
  Result<BgraFrame> render(const json::Value& document, std::string_view sequence_id, std::uint64_t time_us,
                           std::uint32_t width, std::uint32_t height);

 private:
  struct Open;
  std::mutex mutex_;
  std::unique_ptr<Open> open_;
};

}  // namespace vexlo::nle

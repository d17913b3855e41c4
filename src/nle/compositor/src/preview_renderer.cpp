#include "vexlo/nle/compositor/preview_renderer.h"

#include "vexlo/nle/compositor/export_plan.h"
#include "vexlo/nle/compositor/export_worker.h"

namespace vexlo::nle {

namespace {

Error preview_error(std::string message) { return make_error("NLE_PREVIEW_FRAME", std::move(message)); }

// What an open plan was made for: the document's whole text, the sequence
// and the size. Any edit makes a new plan.
std::string open_key(const json::Value& document, std::string_view sequence_id, std::uint32_t width,
                     std::uint32_t height) {
  return std::string(sequence_id) + '\n' + std::to_string(width) + 'x' + std::to_string(height) + '\n' +
         json::to_compact(document);
}

}  // namespace

struct PreviewFrameRenderer::Open {
  std::string key;
  D3d11ExportPlan plan;
  std::unique_ptr<FrameCompositor> compositor;
  std::unique_ptr<ExportFrameComposer> composer;
};

PreviewFrameRenderer::PreviewFrameRenderer() = default;
PreviewFrameRenderer::~PreviewFrameRenderer() = default;

Result<BgraFrame> PreviewFrameRenderer::render(const json::Value& document, std::string_view sequence_id,
                                               std::uint64_t time_us, std::uint32_t width, std::uint32_t height) {
  if (width == 0 || height == 0 || width > kPreviewFrameLimit || height > kPreviewFrameLimit)
    return preview_error("preview frame size " + std::to_string(width) + "x" + std::to_string(height) +
                         " is outside 1.." + std::to_string(kPreviewFrameLimit));
  std::lock_guard lock(mutex_);
  std::string key = open_key(document, sequence_id, width, height);
  if (!open_ || open_->key != key) {
    open_.reset();
    auto open = std::make_unique<Open>();
    open->key = std::move(key);
    VX_ASSIGN_OR_RETURN(open->plan, resolve_d3d11_export_plan(document, sequence_id));
    VX_ASSIGN_OR_RETURN(open->compositor,
                        create_cpu_compositor(open->plan, export_segment_list(open->plan), width, height));
    open->composer = std::make_unique<ExportFrameComposer>(open->plan, *open->compositor);
    open_ = std::move(open);
  }
  // The last frame of the sequence stands for any time at or past its end.
  const std::uint64_t duration = open_->plan.sequenceDurationUs;
  const std::uint64_t at = duration > 0 && time_us >= duration ? duration - 1 : time_us;
  BgraFrame frame{width, height, std::vector<std::uint8_t>(std::size_t(width) * height * 4)};
  Status drawn = open_->composer->compose(at, frame);
  if (!drawn.ok()) {
    // A decoder left half-way is not trusted with the next frame.
    open_.reset();
    return std::move(drawn).error();
  }
  return frame;
}

}  // namespace vexlo::nle

/*
 * Puts a thin adapter between the export's BGRA frames and the platform's H.264 encoder. A caller
 * picks a preset with find_h264_preset and passes it to create, which copies it into the encoder
 * settings and opens the file. Each write then borrows the encoder's next picture, converts the
 * frame into it and submits it, and finalize ends the stream after the last frame. Encoder
 * failures from all of these leave through encode_error, so they share one error code and differ
 * in their text.
 */
#include "h264_file_writer.h"

#include "vexlo/platform/media_log.h"
#include "vexlo/platform/video_encode.h"

namespace vexlo::nle::export_render {

namespace {

using platform::H264WriteStep;

// Quality-based VBR per preset: x264's speed preset and constant rate
// factor, the preset's rate as the VBV cap.
const H264Preset kPresets[] = {{"veryfast", 23, 6000000}, {"faster", 20, 12000000}, {"medium", 14, 160000000}};

// The switch has no default, so a compiler can warn when a step is added without a text. A value
// outside the listed steps falls through to the general encode text.
const char* step_text(H264WriteStep step) {
  switch (step) {
    case H264WriteStep::CreateWriter: return "create compositor MP4 writer";
    case H264WriteStep::CreateEncoder: return "create compositor H.264 encoder";
    case H264WriteStep::OpenEncoder: return "open compositor H.264 encoder";
    case H264WriteStep::CreateTrack: return "create compositor MP4 track";
    case H264WriteStep::DescribeTrack: return "describe compositor MP4 track";
    case H264WriteStep::CreateFile: return "create compositor MP4 file";
    case H264WriteStep::WriteHeader: return "write compositor MP4 header";
    case H264WriteStep::CreateFrame: return "create compositor encoder frame";
    case H264WriteStep::PrepareFrame: return "convert compositor frame";
    case H264WriteStep::EncodeFrame: return "encode compositor frame";
    case H264WriteStep::FinishStream: return "finish compositor H.264 stream";
    case H264WriteStep::FinishFile: return "finish compositor MP4 file";
    case H264WriteStep::CloseFile: return "close compositor MP4 file";
    case H264WriteStep::WriteSample: return "write compositor MP4 sample";
  }
  return "encode compositor frame";
}

// The step is read back out of the platform error and put before its message, so a failed
// EncodeFrame with message "m" reads "encode compositor frame: m". The platform error's own code
// is not carried over.
Error encode_error(const Error& failure) {
  return make_error("D3D11_EXPORT_ENCODE", std::string(step_text(platform::h264_write_step(failure))) + ": " + failure.message);
}

Status encode_status(const Status& status) {
  if (!status.ok()) return encode_error(status.error());
  return {};
}

class PlatformH264Writer final : public H264FileWriter {
 public:
  explicit PlatformH264Writer(std::unique_ptr<platform::H264FileEncoder> encoder) : encoder_(std::move(encoder)) {}

  Status write(const BgraFrame& frame, std::int64_t time100, std::int64_t duration100) override {
    // The planes belong to the encoder and encode takes only the times, so the picture must be
    // fetched and filled before encode is called.
    auto planes = encoder_->next_picture();
    if (!planes.ok()) return encode_error(planes.error());
    bgra_to_nv12(frame, planes->y, planes->y_stride, planes->uv, planes->uv_stride);
    return encode_status(encoder_->encode(time100, duration100));
  }

  Status finalize() override { return encode_status(encoder_->finish()); }

 private:
  std::unique_ptr<platform::H264FileEncoder> encoder_;
};

}  // namespace

void quiet_media_logging() { platform::silence_media_log(); }

// The indexes tie each name to a row of kPresets, so reordering the table changes what a name
// means. The pointer refers to static storage and needs no release.
const H264Preset* find_h264_preset(std::string_view quality) {
  if (quality == "fast") return &kPresets[0];
  if (quality == "balanced") return &kPresets[1];
  if (quality == "quality") return &kPresets[2];
  return nullptr;
}

Result<std::unique_ptr<H264FileWriter>> H264FileWriter::create(const std::string& path, std::uint32_t width,
                                                               std::uint32_t height, std::uint32_t fps,
                                                               const H264Preset& preset) {
  platform::H264FileSettings settings;
  settings.width = width;
  settings.height = height;
  settings.fps = fps;
  settings.speed_preset = preset.preset;
  settings.crf = preset.crf;
  settings.max_bits_per_second = preset.vbvBitsPerSecond;
  auto encoder = platform::H264FileEncoder::create(path, settings);
  if (!encoder.ok()) return encode_error(encoder.error());
  return std::unique_ptr<H264FileWriter>(std::make_unique<PlatformH264Writer>(std::move(encoder).value()));
}

}  // namespace vexlo::nle::export_render

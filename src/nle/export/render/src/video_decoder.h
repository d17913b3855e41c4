#pragma once
// The primary clip's frames, decoded with libavcodec and turned into BGRA at
// the source's size. Times are measured from the first frame decoded; the
// decoder reads forward frame by frame and seeks only as the position rules
// say (decode_position.h). A source opened for its alpha (VP9 through
// libvpx, which reads the WebM alpha layer; ProRes 4444 natively) keeps it as
// straight alpha.

#include <cstdint>
#include <memory>
#include <string>

#include "vexlo/core/result.h"
#include "vexlo/nle/export/render/frame_compositor.h"

namespace vexlo::nle::export_render {

struct DecoderPosition {
  std::int64_t base_100ns = 0;              // the first decoded frame's time
  std::int64_t current_relative_100ns = 0;  // the frame shown, from the base
  std::uint64_t seeks = 0;
  std::int64_t last_seek_absolute_100ns = -1;
};

// How a decoder moves through its source, by the part of the export it
// serves. The primary clip seeks when the frame lies behind it or more than
// a second ahead (decode_position.h). An auxiliary video (webcam,
// background) reads forward however far and seeks, to the frame itself,
// only when asked for an earlier one. A person matte's mask reads as an
// auxiliary video but seeks half a second early when more than a second
// behind, and must then land at or before the frame.
enum class DecoderPolicy { Primary, Auxiliary, Mask };

// What a decoder's refusals say and how it seeks.
struct DecoderRole {
  DecoderPolicy policy;
  const char* size;      // "{size} {w}x{h} does not match authored {w}x{h}"
  const char* rotated;   // the stream asks to be turned
  const char* no_frame;  // the first read gives nothing
  const char* aperture;  // the track carries a clean aperture; none: not checked
  // A lighter copy of the authored source (fewer lines, the same times):
  // any stream size is taken and each frame is scaled to the authored size,
  // so the frame composition is the one the source itself would have.
  bool light = false;
  // A light copy's frames kept at the copy's own size, for a layer whose
  // kernel scales its filters to the texels it is given (the card, its
  // source filters and matte, the preview's playing and scrubbing
  // pictures): the copy is then never scaled up only to be filtered down.
  bool own_size = false;
};

inline constexpr const char* kPrimaryAperture = "D3D11 v1 does not implement non-default source aperture metadata";
inline constexpr const char* kAuxiliaryAperture = "D3D11 auxiliary route does not implement source aperture metadata";

inline constexpr DecoderRole kPrimaryDecoder{DecoderPolicy::Primary, "negotiated decode size",
                                             "D3D11 v1 does not implement rotated source metadata",
                                             "D3D11 source produced no decoded video frame",
                                             kPrimaryAperture};
inline constexpr DecoderRole kLightPrimaryDecoder{DecoderPolicy::Primary, "negotiated decode size",
                                                  "D3D11 v1 does not implement rotated source metadata",
                                                  "D3D11 source produced no decoded video frame",
                                                  kPrimaryAperture, true};
inline constexpr DecoderRole kLightOwnSizeDecoder{DecoderPolicy::Primary, "negotiated decode size",
                                                  "D3D11 v1 does not implement rotated source metadata",
                                                  "D3D11 source produced no decoded video frame",
                                                  kPrimaryAperture, true, true};
inline constexpr DecoderRole kAuxiliaryDecoder{DecoderPolicy::Auxiliary, "auxiliary decode size",
                                               "D3D11 auxiliary route does not implement rotated source metadata",
                                               "D3D11 auxiliary source produced no video frame",
                                               kAuxiliaryAperture};
inline constexpr DecoderRole kMaskDecoder{DecoderPolicy::Mask, "auxiliary decode size",
                                          "D3D11 auxiliary route does not implement rotated source metadata",
                                          "D3D11 auxiliary source produced no video frame",
                                          kAuxiliaryAperture};

class VideoDecoder {
 public:
  // A width and height other than 0 are the authored size: a stream of
  // another size, one that asks to be shown rotated, or one whose track
  // narrows the picture to a clean aperture is refused. A source opened for
  // its alpha is not checked for an aperture.
  static Result<std::unique_ptr<VideoDecoder>> open(const std::string& path, bool alpha = false,
                                                    std::uint32_t width = 0, std::uint32_t height = 0,
                                                    const DecoderRole& role = kPrimaryDecoder);
  virtual ~VideoDecoder() = default;
  // The frame shown at the source time: the last whose relative time is at
  // most 5 µs past it (the first frame for a time before it). At the end of
  // the stream the last frame stays.
  virtual Result<const BgraFrame*> frame_at(std::uint64_t source_us) = 0;
  virtual std::uint64_t decoded_frames() const = 0;
  virtual DecoderPosition position() const = 0;
};

}  // namespace vexlo::nle::export_render

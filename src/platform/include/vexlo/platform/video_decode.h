#pragma once
// Reading a video file picture by picture: the container is opened and its
// best video stream found, then (after the caller has looked at the stream)
// the stream's decoder is started, read forward, sought back to key frames,
// and each picture painted as packed RGBA or BGRA at any size into the
// caller's own buffer. Decoded pictures are reference counted: holding or
// sharing one copies no pixels.
//
// Every time the decoder takes or gives is in the caller's unit
// (`ticks_per_second`); times out are rounded up, times in (seeks) down.
// One decoder is used by one thread at a time.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "vexlo/core/result.h"

namespace vexlo::platform {

// The step that failed.
enum class VideoDecodeStep : std::uint8_t {
  Open,            // the file cannot be opened as media
  Probe,           // its streams cannot be read
  FindStream,      // no video stream with a decoder
  CreateDecoder,
  SetUpDecoder,
  OpenDecoder,
  AllocateFrames,
  Seek,
  Read,
  Decode,
  Truncated,       // a packet marked corrupt ended the stream (see the options)
  Convert,
};

// The decoder's refusals: a code of the VIDEO_DECODE_ family for the step
// that failed, the media library's own words for why as the message, and
// the step itself as the detail, for the callers that word each step.
constexpr const char* video_decode_code(VideoDecodeStep step) {
  switch (step) {
    case VideoDecodeStep::Open: return "VIDEO_DECODE_OPEN";
    case VideoDecodeStep::Probe: return "VIDEO_DECODE_PROBE";
    case VideoDecodeStep::FindStream: return "VIDEO_DECODE_FIND_STREAM";
    case VideoDecodeStep::CreateDecoder: return "VIDEO_DECODE_CREATE_DECODER";
    case VideoDecodeStep::SetUpDecoder: return "VIDEO_DECODE_SET_UP_DECODER";
    case VideoDecodeStep::OpenDecoder: return "VIDEO_DECODE_OPEN_DECODER";
    case VideoDecodeStep::AllocateFrames: return "VIDEO_DECODE_ALLOCATE_FRAMES";
    case VideoDecodeStep::Seek: return "VIDEO_DECODE_SEEK";
    case VideoDecodeStep::Read: return "VIDEO_DECODE_READ";
    case VideoDecodeStep::Decode: return "VIDEO_DECODE_DECODE";
    case VideoDecodeStep::Truncated: return "VIDEO_DECODE_TRUNCATED";
    case VideoDecodeStep::Convert: return "VIDEO_DECODE_CONVERT";
  }
  return "VIDEO_DECODE_OPEN";
}

inline Error video_decode_failure(VideoDecodeStep step, std::string detail) {
  return make_error(video_decode_code(step), std::move(detail), step);
}

// The step a decoder refusal names; Open for another error.
inline VideoDecodeStep video_decode_step(const Error& error) {
  const VideoDecodeStep* step = detail_of<VideoDecodeStep>(error);
  return step ? *step : VideoDecodeStep::Open;
}

struct VideoDecodeOptions {
  std::int64_t ticks_per_second = 1'000'000;
  int threads = 0;                    // 0: the decoder chooses
  bool video_only = false;            // the other streams' packets are not even read
  bool alpha = false;                 // VP9 through libvpx, which decodes the alpha layer WebM carries
  bool fast = false;                  // the loop filter left out: a lighter, quicker picture
  bool pass_invalid_packets = false;  // a packet the decoder cannot read is passed over
  // A packet marked corrupt (a file cut short inside its last frame) ends
  // the stream: the whole frames before it come out, then Truncated.
  bool corrupt_packet_ends = false;
  // A seek before the first key frame starts from the beginning instead of
  // failing.
  bool seek_from_start = false;
};

// What the container says of the chosen stream, before anything is decoded.
struct VideoStreamInfo {
  int width = 0, height = 0;
  bool rotated = false;     // a display matrix asks for the picture to be turned
  bool movie_file = false;  // QuickTime or MP4, whose tracks can carry a clean aperture box
  int track_id = 0;         // the container's own id of the stream
};

enum class PackedPixels : std::uint8_t { Rgba, Bgra };

struct DecodedPicture;  // the library's own, never looked into above this layer

// One decoded picture, or none. Moving and sharing pass references; the
// pixels stay where the decoder put them.
class DecodedFrame {
 public:
  DecodedFrame() = default;
  ~DecodedFrame();
  DecodedFrame(DecodedFrame&& other) noexcept;
  DecodedFrame& operator=(DecodedFrame&& other) noexcept;
  DecodedFrame(const DecodedFrame&) = delete;
  DecodedFrame& operator=(const DecodedFrame&) = delete;

  bool empty() const;
  int width() const;
  int height() const;
  // When the picture starts (the decoder's best guess, else its own stamp).
  std::optional<std::int64_t> time() const { return time_; }
  // When it ends, where the stream gives it a duration.
  std::optional<std::int64_t> end() const { return end_; }
  // Another reference to the same picture; empty when there is no memory.
  DecodedFrame share() const;
  // Lets go of the picture; the room for the next one stays.
  void clear();
  void swap(DecodedFrame& other) noexcept;

 private:
  friend class DecodedFrameAccess;
  DecodedPicture* picture_ = nullptr;
  std::optional<std::int64_t> time_, end_;
};

inline void swap(DecodedFrame& a, DecodedFrame& b) noexcept { a.swap(b); }

class VideoFileDecoder {
 public:
  // Opens the file and finds its best video stream that has a decoder.
  static Result<std::unique_ptr<VideoFileDecoder>> open(const std::string& path,
                                                        const VideoDecodeOptions& options);
  virtual ~VideoFileDecoder() = default;

  virtual const VideoStreamInfo& stream() const = 0;
  // Creates and opens the stream's decoder; once, before the first read.
  virtual Status start() = 0;
  // The next picture into `into`; false at the end of the stream.
  virtual Result<bool> read(DecodedFrame& into) = 0;
  // To the key frame at or before `time`, the decoder emptied.
  virtual Status seek(std::int64_t time) = 0;
  // Pictures nothing refers to, whose packets end at or before `time`, are
  // not decoded (they cannot change any picture after it); none: all are.
  virtual void skip_unreferenced_before(std::optional<std::int64_t> time) = 0;
  // Whether pictures come out in another order than they are stored, as
  // far as the decoder knows yet.
  virtual bool reorders() const = 0;
  // The decoder's picture width, 0 before it knows.
  virtual std::uint32_t picture_width() const = 0;
  // `frame` scaled (bilinear) to width x height into `out` (width * 4 bytes
  // a row): the stream's own matrix and range in (untagged is read as
  // BT.601, as FFmpeg's tools read it), full-range BT.709 codes out.
  virtual Status paint(const DecodedFrame& frame, PackedPixels format, int width, int height,
                       std::uint8_t* out) = 0;
};

// The codec of the file's first video stream (not a cover picture), read
// from the container's headers, or from its first packets where the header
// names none: FFmpeg's short name ("h264", "vp9", "prores", "hevc"). None
// when the file cannot be opened or holds no video stream.
std::optional<std::string> probe_video_codec_name(const std::string& path);

}  // namespace vexlo::platform

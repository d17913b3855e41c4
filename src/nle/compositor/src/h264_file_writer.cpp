/*
 * Encodes BGRA frames to H.264 with libx264 and muxes them into an MP4 file through libav. A
 * writer comes from H264FileWriter::create, which returns it only once the encoder is open and the
 * file header written; then come the write calls and one finalize. Each write converts a frame to
 * NV12, sends it to the encoder and drains the finished packets into the file. Frame durations
 * wait in a map keyed by presentation time until their packet appears. Finalize flushes the
 * encoder and writes the trailer that completes the MP4.
 */
#include "h264_file_writer.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
}

#include <algorithm>
#include <map>

namespace vexlo::nle {

namespace {

// Ticks of 100 nanoseconds, ten million to a second: a frame at 25 fps lasts 400000.
constexpr AVRational kTimeBase{1, 10000000};

// Quality-based VBR per preset: x264's speed preset and constant rate
// factor, the preset's rate as the VBV cap.
const H264Preset kPresets[] = {{"veryfast", 23, 6000000}, {"faster", 20, 12000000}, {"medium", 14, 160000000}};

Error encode_error(const std::string& step, int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return make_error("D3D11_EXPORT_ENCODE", step + ": " + text);
}

// Owns the libav objects, which stay null until `open` reaches them, so a writer can be destroyed
// after any failed step. The stream belongs to the format context and is not freed on its own.
class LibavH264Writer final : public H264FileWriter {
 public:
  ~LibavH264Writer() override {
    // Freeing the format context does not close the file, so that happens first. After finalize
    // the pointer is already null and nothing is closed twice.
    if (format_ != nullptr && format_->pb != nullptr) avio_closep(&format_->pb);
    av_frame_free(&frame_);
    av_packet_free(&packet_);
    avcodec_free_context(&codec_);
    avformat_free_context(format_);
  }

  // The steps depend on each other: the encoder must be open before its parameters are copied to
  // the track, and the track and the file must exist before the header is written.
  Status open(const std::string& path, std::uint32_t width, std::uint32_t height, std::uint32_t fps,
              const H264Preset& preset) {
    int rc = avformat_alloc_output_context2(&format_, nullptr, "mp4", path.c_str());
    if (rc < 0) return encode_error("create D3D11 MP4 writer", rc);
    const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
    if (codec == nullptr) return make_error("D3D11_EXPORT_ENCODE", "create D3D11 H.264 encoder: libx264 is missing");
    codec_ = avcodec_alloc_context3(codec);
    if (codec_ == nullptr) return encode_error("create D3D11 H.264 encoder", AVERROR(ENOMEM));
    codec_->width = static_cast<int>(width);
    codec_->height = static_cast<int>(height);
    codec_->pix_fmt = AV_PIX_FMT_NV12;
    codec_->time_base = kTimeBase;
    codec_->framerate = AVRational{static_cast<int>(fps), 1};
    codec_->sample_aspect_ratio = AVRational{1, 1};
    // The colour tags say BT.709 in limited range; `write` puts the same ones on each frame, so
    // change both places together.
    codec_->color_primaries = AVCOL_PRI_BT709;
    codec_->color_trc = AVCOL_TRC_BT709;
    codec_->colorspace = AVCOL_SPC_BT709;
    codec_->color_range = AVCOL_RANGE_MPEG;
    codec_->chroma_sample_location = AVCHROMA_LOC_LEFT;
    codec_->field_order = AV_FIELD_PROGRESSIVE;
    codec_->thread_count = 0;  // every core
    codec_->rc_max_rate = preset.vbvBitsPerSecond;
    // The buffer holds two seconds at the capped rate: 6000000 gives 12000000 and 160000000 gives
    // 320000000. The limit guards the cast, since the field is an int.
    codec_->rc_buffer_size = static_cast<int>(std::min<std::int64_t>(preset.vbvBitsPerSecond * 2, INT32_MAX));
    // Parameter sets travel in the sample description only.
    codec_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    AVDictionary* options = nullptr;
    av_dict_set(&options, "preset", preset.preset, 0);
    av_dict_set_int(&options, "crf", preset.crf, 0);
    // Without B-frames samples decode in presentation order: the MP4's
    // sample durations are then the frames' own, exactly, where a reordered
    // stream's decode-time steps can only approximate uneven frame times
    // (333333, 333333, 333334 at 30 fps).
    codec_->max_b_frames = 0;
    rc = avcodec_open2(codec_, codec, &options);
    // The dictionary is freed before the result is tested, so the error path does not leak it.
    av_dict_free(&options);
    if (rc < 0) return encode_error("open D3D11 H.264 encoder", rc);
    stream_ = avformat_new_stream(format_, nullptr);
    if (stream_ == nullptr) return encode_error("create D3D11 MP4 track", AVERROR(ENOMEM));
    // With the global header flag the parameter sets exist only once the encoder is open, and this
    // copy carries them to the track.
    if ((rc = avcodec_parameters_from_context(stream_->codecpar, codec_)) < 0)
      return encode_error("describe D3D11 MP4 track", rc);
    // This is a request: the muxer may settle on another time base while writing the header, so
    // drain rescales to whatever the stream then holds.
    stream_->time_base = kTimeBase;
    stream_->avg_frame_rate = codec_->framerate;
    stream_->sample_aspect_ratio = AVRational{1, 1};
    if ((rc = avio_open(&format_->pb, path.c_str(), AVIO_FLAG_WRITE)) < 0)
      return encode_error("create D3D11 MP4 file", rc);
    // The edit list is written in the movie's time scale: the track's own
    // keeps it exact (the default, milliseconds, would round the end).
    AVDictionary* muxer = nullptr;
    av_dict_set_int(&muxer, "movie_timescale", kTimeBase.den, 0);
    rc = avformat_write_header(format_, &muxer);
    av_dict_free(&muxer);
    if (rc < 0) return encode_error("write D3D11 MP4 header", rc);
    frame_ = av_frame_alloc();
    packet_ = av_packet_alloc();
    if (frame_ == nullptr || packet_ == nullptr)
      return encode_error("create D3D11 encoder frame", AVERROR(ENOMEM));
    frame_->format = AV_PIX_FMT_NV12;
    frame_->width = codec_->width;
    frame_->height = codec_->height;
    if ((rc = av_frame_get_buffer(frame_, 0)) < 0) return encode_error("create D3D11 encoder frame", rc);
    return {};
  }

  Status write(const BgraFrame& frame, std::int64_t time100, std::int64_t duration100) override {
    // The encoder may still hold a reference to the last frame's buffer; this gives the frame a
    // buffer of its own when needed, so the conversion does not overwrite pixels in use.
    int rc = av_frame_make_writable(frame_);
    if (rc < 0) return encode_error("convert D3D11 frame", rc);
    bgra_to_nv12(frame, frame_->data[0], frame_->linesize[0], frame_->data[1], frame_->linesize[1]);
    frame_->pts = time100;
    frame_->color_primaries = AVCOL_PRI_BT709;
    frame_->color_trc = AVCOL_TRC_BT709;
    frame_->colorspace = AVCOL_SPC_BT709;
    frame_->color_range = AVCOL_RANGE_MPEG;
    frame_->chroma_location = AVCHROMA_LOC_LEFT;
    // Stored before the frame is sent, because the drain that follows may already return its
    // packet. Times must differ from frame to frame, as a repeated one would replace the entry.
    durations_[time100] = duration100;
    if ((rc = avcodec_send_frame(codec_, frame_)) < 0) return encode_error("encode D3D11 frame", rc);
    return drain();
  }

  Status finalize() override {
    // A null frame tells the encoder that no more will come, and the drain then collects what it
    // still holds. After this the encoder accepts no further frames.
    int rc = avcodec_send_frame(codec_, nullptr);
    if (rc < 0) return encode_error("finish D3D11 H.264 stream", rc);
    VX_TRY(drain());
    if ((rc = av_write_trailer(format_)) < 0) return encode_error("finish D3D11 MP4 file", rc);
    // Closing also writes out buffered data, so a full disk can still surface here as an error.
    if ((rc = avio_closep(&format_->pb)) < 0) return encode_error("close D3D11 MP4 file", rc);
    return {};
  }

 private:
  // Frames leave the encoder in their own order (no B-frames), each packet
  // carrying its frame's duration.
  Status drain() {
    for (;;) {
      int rc = avcodec_receive_packet(codec_, packet_);
      // Neither code is a failure: the first means the encoder wants another frame, the second
      // that a flush is complete.
      if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return {};
      if (rc < 0) return encode_error("encode D3D11 frame", rc);
      // The lookup has to happen before the rescaling below, while the packet's time is still in
      // the units of the map's keys.
      if (const auto it = durations_.find(packet_->pts); it != durations_.end()) {
        packet_->duration = it->second;
        durations_.erase(it);
      }
      av_packet_rescale_ts(packet_, kTimeBase, stream_->time_base);
      packet_->stream_index = stream_->index;
      // The call takes over the packet's data and leaves the packet blank, so the same one can be
      // received into again.
      rc = av_interleaved_write_frame(format_, packet_);
      if (rc < 0) return encode_error("write D3D11 MP4 sample", rc);
    }
  }

  AVFormatContext* format_ = nullptr;
  AVCodecContext* codec_ = nullptr;
  AVStream* stream_ = nullptr;
  AVFrame* frame_ = nullptr;
  AVPacket* packet_ = nullptr;
  std::map<std::int64_t, std::int64_t> durations_;

};

}  // namespace

void quiet_media_logging() { av_log_set_level(AV_LOG_QUIET); }

// An unknown name gives null, which callers must check before use. The pointers refer to a static
// table and stay valid for the whole run.
const H264Preset* find_h264_preset(std::string_view quality) {
  if (quality == "fast") return &kPresets[0];
  if (quality == "balanced") return &kPresets[1];
  if (quality == "quality") return &kPresets[2];
  return nullptr;
}

Result<std::unique_ptr<H264FileWriter>> H264FileWriter::create(const std::string& path, std::uint32_t width,
                                                               std::uint32_t height, std::uint32_t fps,
                                                               const H264Preset& preset) {
  auto writer = std::make_unique<LibavH264Writer>();
  // When opening fails, the half-built writer is destroyed on return and its destructor releases
  // what was already made.
  VX_TRY(writer->open(path, width, height, fps, preset));
  return std::unique_ptr<H264FileWriter>(std::move(writer));
}

}  // namespace vexlo::nle

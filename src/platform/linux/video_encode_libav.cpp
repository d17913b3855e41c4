// H.264 MP4 files through libx264 in libavcodec and the MP4 muxer of
// libavformat, in time base 1/10,000,000 so sample times and durations are
// the caller's 100 ns values exactly.
#include "vexlo/platform/video_encode.h"
#include "libav_text.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
}

#include <algorithm>
#include <map>

namespace vexlo::platform {

namespace {

// One tick is 100 ns, so a second is 10,000,000 ticks and a frame at 30 fps about 333,333.
constexpr AVRational kTimeBase{1, 10000000};

Error failure(H264WriteStep step, int code) { return h264_write_failure(step, libav_error_text(code)); }

// These are labels only and convert nothing: the caller's NV12 pixels must already be BT.709 in
// limited range. The overload for frames sets the same values, and the two have to stay in step.
void tag_bt709(AVCodecContext& codec) {
  codec.color_primaries = AVCOL_PRI_BT709;
  codec.color_trc = AVCOL_TRC_BT709;
  codec.colorspace = AVCOL_SPC_BT709;
  codec.color_range = AVCOL_RANGE_MPEG;
  codec.chroma_sample_location = AVCHROMA_LOC_LEFT;
}

void tag_bt709(AVFrame& frame) {
  frame.color_primaries = AVCOL_PRI_BT709;
  frame.color_trc = AVCOL_TRC_BT709;
  frame.colorspace = AVCOL_SPC_BT709;
  frame.color_range = AVCOL_RANGE_MPEG;
  frame.chroma_location = AVCHROMA_LOC_LEFT;
}

// create opens the file; then each picture takes next_picture, filling the planes, and encode;
// finish comes once at the end. One frame and one packet are reused throughout.
class LibavH264Encoder final : public H264FileEncoder {
 public:
  ~LibavH264Encoder() override {
    // avformat_free_context does not close the file, so that comes first. After finish pb is null
    // and this is skipped; without finish the file is closed but has no trailer.
    if (format_ != nullptr && format_->pb != nullptr) avio_closep(&format_->pb);
    av_frame_free(&frame_);
    av_packet_free(&packet_);
    avcodec_free_context(&codec_);
    avformat_free_context(format_);
  }

  Status open(const std::string& path, const H264FileSettings& settings) {
    int rc = avformat_alloc_output_context2(&format_, nullptr, "mp4", path.c_str());
    if (rc < 0) return failure(H264WriteStep::CreateWriter, rc);
    // The encoder is opened before the track is described, because the parameter sets copied into
    // the track exist only once it is open. It also comes before avio_open, so unusable settings
    // fail without touching the path.
    VX_TRY(open_encoder(settings));
    stream_ = avformat_new_stream(format_, nullptr);
    if (stream_ == nullptr) return failure(H264WriteStep::CreateTrack, AVERROR(ENOMEM));
    if ((rc = avcodec_parameters_from_context(stream_->codecpar, codec_)) < 0)
      return failure(H264WriteStep::DescribeTrack, rc);
    stream_->time_base = kTimeBase;
    stream_->avg_frame_rate = codec_->framerate;
    stream_->sample_aspect_ratio = AVRational{1, 1};
    if ((rc = avio_open(&format_->pb, path.c_str(), AVIO_FLAG_WRITE)) < 0)
      return failure(H264WriteStep::CreateFile, rc);
    // The edit list is written in the movie's time scale: the track's own
    // keeps it exact (the default, milliseconds, would round the end).
    AVDictionary* muxer = nullptr;
    av_dict_set_int(&muxer, "movie_timescale", kTimeBase.den, 0);
    rc = avformat_write_header(format_, &muxer);
    av_dict_free(&muxer);
    if (rc < 0) return failure(H264WriteStep::WriteHeader, rc);
    return make_frame();
  }

  // The encoder may still hold the last picture's buffer, in which case the frame gets a new one.
  // The plane pointers can therefore change and must be fetched for each picture; rows are
  // linesize bytes apart, which may be more than the width.
  Result<Nv12Planes> next_picture() override {
    const int rc = av_frame_make_writable(frame_);
    if (rc < 0) return failure(H264WriteStep::PrepareFrame, rc);
    return Nv12Planes{frame_->data[0], frame_->linesize[0], frame_->data[1], frame_->linesize[1]};
  }

  // Both values are in 100 ns units, and times must rise from picture to picture. The duration is
  // noted before sending because drain, called right after, may already need it.
  Status encode(std::int64_t time, std::int64_t duration) override {
    frame_->pts = time;
    tag_bt709(*frame_);
    durations_[time] = duration;
    if (const int rc = avcodec_send_frame(codec_, frame_); rc < 0) return failure(H264WriteStep::EncodeFrame, rc);
    return drain();
  }

  Status finish() override {
    // A null frame tells the encoder that no more come, so the following drain runs until
    // everything it held is written. Only then can the trailer, with the MP4's sample index, be
    // complete.
    int rc = avcodec_send_frame(codec_, nullptr);
    if (rc < 0) return failure(H264WriteStep::FinishStream, rc);
    VX_TRY(drain());
    if ((rc = av_write_trailer(format_)) < 0) return failure(H264WriteStep::FinishFile, rc);
    // Closed here and not left to the destructor, so that a write failing at the very end is
    // reported.
    if ((rc = avio_closep(&format_->pb)) < 0) return failure(H264WriteStep::CloseFile, rc);
    return {};
  }

 private:
  Status open_encoder(const H264FileSettings& settings) {
    const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
    if (codec == nullptr) return h264_write_failure(H264WriteStep::CreateEncoder, "libx264 is missing");
    codec_ = avcodec_alloc_context3(codec);
    if (codec_ == nullptr) return failure(H264WriteStep::CreateEncoder, AVERROR(ENOMEM));
    codec_->width = static_cast<int>(settings.width);
    codec_->height = static_cast<int>(settings.height);
    codec_->pix_fmt = AV_PIX_FMT_NV12;
    codec_->time_base = kTimeBase;
    // The nominal rate only; the real frame times come from each frame's pts.
    codec_->framerate = AVRational{static_cast<int>(settings.fps), 1};
    codec_->sample_aspect_ratio = AVRational{1, 1};
    tag_bt709(*codec_);
    codec_->field_order = AV_FIELD_PROGRESSIVE;
    codec_->thread_count = 0;  // every core
    codec_->rc_max_rate = settings.max_bits_per_second;
    // The buffer holds two seconds at the top rate, so 8,000,000 bits per second gives 16,000,000
    // bits, capped because the field is an int. Together with crf this makes quality the target
    // and the rate a ceiling.
    codec_->rc_buffer_size = static_cast<int>(std::min<std::int64_t>(settings.max_bits_per_second * 2, INT32_MAX));
    // Parameter sets travel in the sample description only.
    codec_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    AVDictionary* options = nullptr;
    av_dict_set(&options, "preset", settings.speed_preset.c_str(), 0);
    av_dict_set_int(&options, "crf", settings.crf, 0);
    // Without B-frames samples decode in presentation order: the MP4's
    // sample durations are then the frames' own, exactly, where a reordered
    // stream's decode-time steps can only approximate uneven frame times
    // (333333, 333333, 333334 at 30 fps).
    codec_->max_b_frames = 0;
    const int rc = avcodec_open2(codec_, codec, &options);
    av_dict_free(&options);
    if (rc < 0) return failure(H264WriteStep::OpenEncoder, rc);
    return {};
  }

  Status make_frame() {
    frame_ = av_frame_alloc();
    packet_ = av_packet_alloc();
    if (frame_ == nullptr || packet_ == nullptr) return failure(H264WriteStep::CreateFrame, AVERROR(ENOMEM));
    // Format and size must be set before av_frame_get_buffer, which works out the planes from
    // them. They match what the encoder was opened with.
    frame_->format = AV_PIX_FMT_NV12;
    frame_->width = codec_->width;
    frame_->height = codec_->height;
    if (const int rc = av_frame_get_buffer(frame_, 0); rc < 0) return failure(H264WriteStep::CreateFrame, rc);
    return {};
  }

  // Frames leave the encoder in their own order (no B-frames), each packet
  // carrying its frame's duration.
  Status drain() {
    for (;;) {
      int rc = avcodec_receive_packet(codec_, packet_);
      // Both are normal ends: EAGAIN means the encoder wants another frame first, EOF that it is
      // empty after finish.
      if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return {};
      if (rc < 0) return failure(H264WriteStep::EncodeFrame, rc);
      // The packet carries its frame's pts, which is the key encode stored the duration under.
      if (const auto it = durations_.find(packet_->pts); it != durations_.end()) {
        packet_->duration = it->second;
        durations_.erase(it);
      }
      // Writing the header may change the track's time base, so times are converted to whatever it
      // is now. The duration is set above so that it is converted with them.
      av_packet_rescale_ts(packet_, kTimeBase, stream_->time_base);
      packet_->stream_index = stream_->index;
      // The muxer takes over the packet's data and leaves packet_ blank for the next round.
      rc = av_interleaved_write_frame(format_, packet_);
      if (rc < 0) return failure(H264WriteStep::WriteSample, rc);
    }
  }

  AVFormatContext* format_ = nullptr;
  AVCodecContext* codec_ = nullptr;
  AVStream* stream_ = nullptr;
  AVFrame* frame_ = nullptr;
  AVPacket* packet_ = nullptr;
  // Durations by pts of the frames still inside the encoder; drain removes each one as its packet
  // comes out.
  std::map<std::int64_t, std::int64_t> durations_;
};

}  // namespace

Result<std::unique_ptr<H264FileEncoder>> H264FileEncoder::create(const std::string& path,
                                                                 const H264FileSettings& settings) {
  auto encoder = std::make_unique<LibavH264Encoder>();
  // If this fails, the encoder's destructor releases whatever had been opened so far.
  VX_TRY(encoder->open(path, settings));
  return std::unique_ptr<H264FileEncoder>(std::move(encoder));
}

}  // namespace vexlo::platform

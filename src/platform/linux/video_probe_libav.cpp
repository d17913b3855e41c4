// A file's video codec from libavformat's reading of its headers.
#include "vexlo/platform/video_decode.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace vexlo::platform {

namespace {

struct InputCloser {
  void operator()(AVFormatContext* context) const { avformat_close_input(&context); }
};

const AVStream* first_video_stream(const AVFormatContext& context) {
  for (unsigned i = 0; i < context.nb_streams; ++i) {
    const AVStream* stream = context.streams[i];
    if (stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO && !(stream->disposition & AV_DISPOSITION_ATTACHED_PIC))
      return stream;
  }
  return nullptr;
}

}  // namespace

std::optional<std::string> probe_video_codec_name(const std::string& path) {
  AVFormatContext* raw = nullptr;
  if (avformat_open_input(&raw, path.c_str(), nullptr, nullptr) < 0) return std::nullopt;
  std::unique_ptr<AVFormatContext, InputCloser> context(raw);
  const AVStream* stream = first_video_stream(*context);
  // Containers without a header that names the codec (raw streams) need a
  // look at their first packets.
  if (stream == nullptr || stream->codecpar->codec_id == AV_CODEC_ID_NONE) {
    if (avformat_find_stream_info(context.get(), nullptr) < 0) return std::nullopt;
    stream = first_video_stream(*context);
  }
  if (stream == nullptr || stream->codecpar->codec_id == AV_CODEC_ID_NONE) return std::nullopt;
  return std::string(avcodec_get_name(stream->codecpar->codec_id));
}

}  // namespace vexlo::platform

/*
 * Opens one media file through the platform's encoder, feeds it pictures and sound, and hands the
 * finished result on as a PartialOutput. A writer moves one way: create, any number of writes,
 * then a single finalize. The drain functions collect captured sound until a wanted number of
 * frames is there or the source stays empty, and write_separate_audio_chunk puts samples into a
 * file it opens on demand. A created writer also holds one use in the shared teardown tracker,
 * which its destructor gives back.
 */
#include "vexlo/recording/recording_writer.h"

#include <algorithm>
#include <chrono>
#include <iostream>
#include <limits>
#include <thread>

#include "vexlo/runtime/diagnostics.h"

namespace vexlo::recording {

namespace {
constexpr const char* kWriterError = "RECORDING_WRITER";
constexpr int kEmptyReadsBeforeGivingUp = 30;
}  // namespace

EncoderParameters recording_encoder_parameters(const std::string& quality, const std::string& codec, std::uint32_t fps,
                                               std::uint32_t width, std::uint32_t height) {
  // Thousandths of a bit per pixel; a quality name not listed here gets 120. At 1920x1080 and 60
  // fps that is 124,416,000 pixels a second times 0.12, so 14,929,920 bit/s.
  const std::uint64_t factor = quality == "economy" ? 50 : quality == "standard" ? 80 : quality == "maximum" ? 500 : 120;
  // Three 32-bit factors times up to 500 can pass 64 bits, so the product is taken in 128. The
  // clamp then bounds it: economy at 1280x720 and 30 fps gives 1,382,400 and is raised to
  // 2,000,000.
  const unsigned __int128 raw = static_cast<unsigned __int128>(width) * height * fps * factor / 1000;
  const std::uint64_t bitrate = std::clamp<unsigned __int128>(raw, 2'000'000, 160'000'000);
  EncoderParameters p;
  p.bitrate = static_cast<std::uint32_t>(bitrate);
  if (quality == "maximum" && codec == "h264") {
    p.quality = 100;
    p.qualityVsSpeed = 100;
    p.lowLatency = false;
  }
  return p;
}

Result<std::unique_ptr<OutputWriter>> OutputWriter::create(int dir, const std::string& partial_name,
                                                           const std::string& final_name,
                                                           const std::optional<platform::VideoEncodeConfig>& video,
                                                           const std::optional<platform::AudioEncodeConfig>& audio,
                                                           std::shared_ptr<EncoderTeardownTracker> tracker) {
  std::unique_ptr<OutputWriter> w(new OutputWriter());
  VX_ASSIGN_OR_RETURN(auto output, PartialOutput::create(dir, partial_name, final_name));
  auto log_line = [](const std::string& line) {
    runtime::record_native_stderr_line(line);
    std::cerr << line << '\n';
  };
  // A failed start leaves the partial file on disk for the recovery listing.
  VX_ASSIGN_OR_RETURN(w->writer_, platform::create_media_file_writer(output.fd(), video, audio, log_line));
  w->output_ = std::move(output);
  w->audio_channels_ = audio ? audio->channels : 0;
  VX_TRY(tracker->acquire_encoder_teardown_use());
  // Stored only once the use is acquired: if that fails, w is destroyed with no tracker and gives
  // back nothing it did not take.
  w->tracker_ = std::move(tracker);
  return w;
}

OutputWriter::~OutputWriter() {
  // Covers a writer dropped without finalize(); a destructor cannot report, so the result is
  // discarded.
  if (writer_ && !finalized_) (void)writer_->finalize();
  // Freeing the encoder joins its threads; what is left to confirm is that
  // the file let go of its descriptor.
  writer_.reset();
  // After a successful finalize() the output belongs to the caller and output_ is empty, which
  // counts as closed.
  const bool closed = !output_ || output_->close().ok();
  if (tracker_) tracker_->release_encoder_teardown_use(closed);
}

Status OutputWriter::write_video_frame(std::shared_ptr<const platform::Nv12Frame> frame, std::int64_t time,
                                       std::int64_t duration) {
  if (!writer_ || finalized_) return make_error(kWriterError, "sink writer already released");
  return writer_->write_video(std::move(frame), time, duration);
}

Status OutputWriter::write_recording_audio(std::span<const float> samples, std::uint64_t frame_position) {
  // Sound for a file without an audio track is dropped as success, even after finalisation, so
  // callers need not check first.
  if (!has_audio()) return ok_status();
  if (!writer_ || finalized_) return make_error(kWriterError, "sink writer already released");
  return writer_->write_audio(samples, frame_position);
}

Result<PartialOutput> OutputWriter::finalize() {
  if (!writer_ || finalized_) return make_error(kWriterError, "sink writer already released");
  // Set before the encoder is asked, so a failed finalisation is not tried again by a second call
  // or by the destructor.
  finalized_ = true;
  VX_TRY(writer_->finalize());
  if (!output_) return make_error(kWriterError, "RECORDING_OUTPUT_UNTRACKED");
  PartialOutput output = std::move(*output_);
  output_.reset();
  VX_TRY(output.finish());
  return output;
}

// Returns whether samples were written. The file is created with the first non-empty chunk, so a
// track that never delivers samples leaves no file. If opening fails, track.writer stays empty and
// the next chunk tries again.
Result<bool> write_separate_audio_chunk(SeparateAudioTrack& track, int dir,
                                        const std::optional<platform::AudioEncodeConfig>& config,
                                        const std::shared_ptr<EncoderTeardownTracker>& tracker,
                                        std::span<const float> samples, std::uint64_t frame_position) {
  if (samples.empty()) return false;
  if (!track.writer) {
    if (!config) return make_error(kWriterError, "audio config exists when separate audio is enabled");
    auto writer = OutputWriter::create(dir, track.partial_name, track.final_name, std::nullopt, config, tracker);
    if (!writer)
      return make_error(kWriterError, "Media Foundation M4A encoder startup failed: " + writer.error().message);
    track.writer = std::move(writer).value();
  }
  VX_TRY(track.writer->write_recording_audio(samples, frame_position));
  return true;
}

namespace {

// Caps the product at the largest 64-bit value, so a huge wanted count means no limit in cut()
// instead of wrapping to a small one.
std::uint64_t saturating_samples(std::uint64_t frames, std::uint64_t channels) {
  const unsigned __int128 p = static_cast<unsigned __int128>(frames) * channels;
  return p > std::numeric_limits<std::uint64_t>::max() ? std::numeric_limits<std::uint64_t>::max()
                                                       : static_cast<std::uint64_t>(p);
}

void cut(std::vector<float>& samples, std::uint64_t wanted, std::uint64_t ch) {
  const std::uint64_t limit = saturating_samples(wanted, ch);
  if (samples.size() > limit) samples.resize(static_cast<std::size_t>(limit));
}

}  // namespace

// The result can be shorter than wanted: 30 empty reads in a row, each followed by a 5 ms sleep,
// end the wait after at least 150 ms. A read error discards what was collected.
Result<std::vector<float>> drain_mixed_audio(AudioCapture& capture, bool muted, std::uint64_t wanted,
                                             std::uint16_t channels) {
  const std::uint64_t ch = std::max<std::uint16_t>(channels, 1);
  std::vector<float> out;
  int empty = 0;
  while (out.size() / ch < wanted && empty < kEmptyReadsBeforeGivingUp) {
    // Only the rest is asked for: with 480 frames wanted, two channels and 600 samples held, 300
    // frames are there and 180 are requested.
    VX_ASSIGN_OR_RETURN(auto chunk, capture.read_mixed_audio(muted, wanted - out.size() / ch));
    if (chunk.empty()) {
      ++empty;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      continue;
    }
    empty = 0;
    out.insert(out.end(), chunk.begin(), chunk.end());
  }
  cut(out, wanted, ch);
  return out;
}

Result<SeparateAudio> drain_separate_audio(AudioCapture& capture, bool muted, std::uint64_t wanted_system,
                                           std::uint64_t wanted_microphone, std::uint16_t channels) {
  const std::uint64_t ch = std::max<std::uint16_t>(channels, 1);
  SeparateAudio out;
  if (capture.has_system()) out.system.emplace();
  if (capture.has_microphone()) out.microphone.emplace();
  // A track that is not captured misses nothing, so it cannot keep the loop waiting.
  auto missing = [&](const std::optional<std::vector<float>>& track, std::uint64_t wanted) -> std::uint64_t {
    if (!track) return 0;
    const std::uint64_t have = track->size() / ch;
    return have < wanted ? wanted - have : 0;
  };
  int empty = 0;
  while ((missing(out.system, wanted_system) > 0 || missing(out.microphone, wanted_microphone) > 0) &&
         empty < kEmptyReadsBeforeGivingUp) {
    VX_ASSIGN_OR_RETURN(auto chunk, capture.read_separate_audio(muted, missing(out.system, wanted_system),
                                                                missing(out.microphone, wanted_microphone)));
    out.system_had_data = out.system_had_data || chunk.system_had_data;
    out.microphone_had_data = out.microphone_had_data || chunk.microphone_had_data;
    // Less than one whole frame counts as an empty read, while a whole frame on either track
    // restarts the count for both.
    const bool some = (chunk.system && chunk.system->size() >= ch) || (chunk.microphone && chunk.microphone->size() >= ch);
    if (chunk.system) out.system->insert(out.system->end(), chunk.system->begin(), chunk.system->end());
    if (chunk.microphone) out.microphone->insert(out.microphone->end(), chunk.microphone->begin(), chunk.microphone->end());
    if (!some) {
      ++empty;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    } else {
      empty = 0;
    }
  }
  if (out.system) cut(*out.system, wanted_system, ch);
  if (out.microphone) cut(*out.microphone, wanted_microphone, ch);
  return out;
}

}  // namespace vexlo::recording

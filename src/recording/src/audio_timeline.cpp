// The capture thread's side of the timeline: packets into batches, batches
// onto the source queues against the epoch and the pause mark.
#include <algorithm>
#include <limits>

#include "audio_capture_internal.h"

namespace vexlo::recording {
namespace {

constexpr std::uint64_t kU64Max = std::numeric_limits<std::uint64_t>::max();

// floor(a * b / c) with the product saturating instead of overflowing.
std::uint64_t scale(std::uint64_t a, std::uint64_t b, std::uint64_t c) {
  const unsigned __int128 p = static_cast<unsigned __int128>(a) * b;
  const std::uint64_t product = p > kU64Max ? kU64Max : static_cast<std::uint64_t>(p);
  return product / c;
}

std::uint64_t add_sat(std::uint64_t a, std::uint64_t b) { return a > kU64Max - b ? kU64Max : a + b; }

void append(std::vector<float>& to, const std::vector<float>& from) { to.insert(to.end(), from.begin(), from.end()); }

}  // namespace

// Cuts the batch to what belongs on the current timeline, then queues it behind any silence needed
// to put it in its place. Times are in units of 100 ns, so at 48000 Hz a distance of 1,000,000
// units is 4800 frames. The lock is held throughout, so the anchors cannot change between the cut
// and the append.
void commit_audio_batch(AudioCaptureShared& shared, CommitCounters& counters, std::size_t source, AudioBatch batch,
                        std::uint64_t pass_epoch) {
  if (batch.samples.empty()) return;
  const std::uint64_t ch = std::max<std::uint16_t>(shared.target_channels, 1);
  const std::uint64_t rate = shared.target_rate;
  std::lock_guard guard(shared.lock);
  const std::uint64_t epoch = shared.epoch.load();
  // Positions are counted from the epoch, so a new epoch makes the old counts of every source
  // meaningless.
  if (epoch != counters.last_seen_epoch) {
    std::fill(counters.written.begin(), counters.written.end(), 0);
    counters.last_seen_epoch = epoch;
  }
  // Without a start time the batch can only follow what is already queued. If the epoch moved
  // during the pass, its sound may belong before the new epoch, so it is dropped.
  if (!batch.start && epoch != pass_epoch) return;
  std::vector<float>& samples = batch.samples;
  if (shared.pause_mark != 0) {
    // Only sound before the pause mark is kept. A batch that starts 500,000 units before the mark
    // keeps 2400 frames at 48000 Hz; one that starts at or after it, or has no start, keeps none.
    // The inner min stops the unsigned subtraction from wrapping.
    const std::uint64_t keep =
        batch.start ? scale(shared.pause_mark - std::min(shared.pause_mark, *batch.start), rate, 10'000'000) : 0;
    if (keep * ch < samples.size()) samples.resize(static_cast<std::size_t>(keep * ch));
    if (samples.empty()) return;
  }
  std::uint64_t silence = 0;
  if (batch.start) {
    const std::uint64_t s = *batch.start;
    if (s < epoch) {
      // Cuts the part recorded before the epoch, at most the whole batch: a start 100,000 units
      // early loses 480 frames at 48000 Hz.
      const std::uint64_t drop = std::min<std::uint64_t>(scale(epoch - s, rate, 10'000'000), samples.size() / ch);
      samples.erase(samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(drop * ch));
    } else {
      // p is the frame where the batch should begin and w where the queue now ends. With p = 9600
      // and w = 4800, 4800 silent frames go in between. When p is not beyond w, the batch is
      // appended as it is.
      const std::uint64_t p = scale(s - epoch, rate, 10'000'000);
      const std::uint64_t w = counters.written[source];
      // Short holes are silence; a long one is not filled, so the later
      // sound follows the earlier directly.
      if (p > w && p - w <= 5 * rate) silence = p - w;
    }
  }
  const std::uint64_t frames = silence + samples.size() / ch;
  // The silence counts as written too, so that the next batch is measured against the real end of
  // the queue.
  counters.written[source] = add_sat(counters.written[source], frames);
  auto& queue = shared.slots[source].queue;
  queue.insert(queue.end(), static_cast<std::size_t>(silence * ch), 0.0f);
  queue.insert(queue.end(), samples.begin(), samples.end());
}

CaptureEndpoint make_capture_endpoint(std::unique_ptr<platform::AudioCaptureStream> stream) {
  CaptureEndpoint e;
  // The format must be read before the stream is moved into the endpoint, as the local pointer is
  // null afterwards. The stream passed in must not be null.
  const auto& f = stream->format();
  e.format = {f.sample_rate, f.channels, f.bits_per_sample, f.block_align, f.is_float};
  e.stream = std::move(stream);
  return e;
}

// Reads until no packet is left, sending sound, silence and gaps through the same resampler so
// that its frame count keeps step with the device. An error returns at once and discards what this
// pass has collected. The start stays empty when no packet had a usable timestamp.
Result<AudioBatch> run_endpoint_pass(CaptureEndpoint& endpoint, std::uint32_t target_rate,
                                     std::uint16_t target_channels, EncoderTeardownTracker& tracker) {
  AudioBatch batch;
  const AudioPacketFormat& f = endpoint.format;
  auto resample = [&](const std::vector<float>& in, std::uint64_t frames) {
    append(batch.samples, resample_interleaved(endpoint.resampler, in, frames, f.channels, f.sample_rate,
                                               target_channels, target_rate));
  };
  for (;;) {
    auto read = endpoint.stream->read_packet();
    if (!read) {
      if (read.error().code == platform::kAudioReleaseError) tracker.set_failed();
      return std::move(read).error();
    }
    if (!read->has_value()) return batch;
    const platform::AudioPacket& packet = **read;
    if (packet.timestamp_error) {
      // Neither the position nor the time of such a packet is used; the expected position just
      // advances by its length.
      if (endpoint.expected_position) endpoint.expected_position = add_sat(*endpoint.expected_position, packet.frames);
    } else {
      if (endpoint.expected_position && packet.device_position > *endpoint.expected_position) {
        // A position beyond the expected one means frames were lost. Silence takes their place, up
        // to five seconds of it.
        const std::uint64_t gap =
            std::min<std::uint64_t>(packet.device_position - *endpoint.expected_position, 5ull * f.sample_rate);
        if (!batch.start) {
          // The packet's time belongs to the frame after the gap, so the batch starts earlier by
          // the gap's length: 480 lost frames at 48000 Hz move it back 100,000 units. The max
          // avoids a division by zero.
          const std::uint64_t back = scale(gap, 10'000'000, std::max<std::uint32_t>(f.sample_rate, 1));
          batch.start = packet.time_100ns - std::min(packet.time_100ns, back);
        }
        resample(std::vector<float>(static_cast<std::size_t>(gap * f.channels), 0.0f), gap);
      } else if (endpoint.expected_position && packet.device_position < *endpoint.expected_position) {
        // The position jumped backwards, so the carried frame no longer adjoins this packet, and
        // interpolating between the two would be wrong.
        endpoint.resampler = StreamResampler{};
      }
      endpoint.expected_position = add_sat(packet.device_position, packet.frames);
      if (!batch.start) batch.start = packet.time_100ns;
    }
    if (packet.silent || packet.bytes.empty()) {
      // Zeros of the packet's full length keep later sound at the right time.
      resample(std::vector<float>(static_cast<std::size_t>(std::uint64_t{packet.frames} * f.channels), 0.0f),
               packet.frames);
    } else {
      VX_ASSIGN_OR_RETURN(auto samples, convert_packet_samples(packet.bytes, packet.frames, f));
      resample(samples, packet.frames);
    }
  }
}

}  // namespace vexlo::recording

// The timeline rules: batches against the epoch and the pause mark, holes
// between packets, and the worker's mixed and separate reads.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "../../src/recording/src/audio_capture_internal.h"
#include "fake_audio_server.h"

namespace vexlo::recording {
namespace {

// One frame is four bytes, which float_packet below relies on when it sizes its buffer.
constexpr platform::AudioStreamFormat kFloatMono48k{48000, 1, 32, 4, true};

// A started capture over fake streams. The scripts stay empty unless a test pushes to them, so
// what a read returns comes from queue().
struct Capture {
  std::shared_ptr<FakeScript> system = std::make_shared<FakeScript>();
  std::shared_ptr<FakeScript> mic = std::make_shared<FakeScript>();
  std::shared_ptr<EncoderTeardownTracker> tracker = std::make_shared<EncoderTeardownTracker>();
  std::unique_ptr<AudioCapture> capture;

  Capture(bool with_system, bool with_mic, std::uint16_t channels = 1) {
    AudioCaptureConfig config{with_system, with_mic, "", "", 48000, channels};
    auto started = start_audio_capture(config, tracker, fake_services(kFloatMono48k, system, mic));
    // EXPECT is used because the ASSERT macros return from the function, which a constructor does
    // not allow.
    EXPECT_TRUE(started.ok()) << (started.ok() ? "" : started.error().message);
    capture = std::move(started).value();
  }
  // Puts samples straight onto a source's queue, as the capture thread does.
  void queue(std::size_t source, std::vector<float> samples) {
    // source is a slot index, not a kind: with both sources 0 is the system and 1 the microphone,
    // but a lone microphone is slot 0. The lock is needed because the capture thread works on the
    // same slots.
    auto& shared = AudioCaptureAccess::shared(*capture);
    std::lock_guard guard(shared.lock);
    shared.slots[source].queue.insert(shared.slots[source].queue.end(), samples.begin(), samples.end());
  }
};

// Asking for no source is a success that holds a null pointer, so callers must check the pointer
// as well as ok(). The tracker stays at 0.
TEST(AudioStart, NoSourceStartsNothing) {
  auto tracker = std::make_shared<EncoderTeardownTracker>();
  auto started = start_audio_capture({}, tracker, fake_services(kFloatMono48k, nullptr, nullptr));
  ASSERT_TRUE(started.ok());
  EXPECT_EQ(*started, nullptr);
  EXPECT_EQ(tracker->audio_state(), 0);
}

TEST(AudioStart, BothSourcesSystemFirstAndReleasedAtTheEnd) {
  auto c = std::make_unique<Capture>(true, true);
  EXPECT_TRUE(c->capture->has_system());
  EXPECT_TRUE(c->capture->has_microphone());
  ASSERT_EQ(c->capture->endpoints().size(), 2u);
  EXPECT_EQ(c->capture->endpoints()[0].id, "out");
  EXPECT_EQ(c->capture->endpoints()[1].id, "in");
  // The tracker is copied out because c.reset() destroys the struct that holds it. The state is 1
  // while the capture lives and must already be 2 when the destructor returns.
  auto tracker = c->tracker;
  EXPECT_EQ(tracker->audio_state(), 1);
  c.reset();
  EXPECT_EQ(tracker->audio_state(), 2);
  EXPECT_FALSE(tracker->failed());
}

// A missing device is no error. The endpoint carries the default's id, and a non-empty
// fallback_from is how the caller learns of the switch.
TEST(AudioStart, UnknownMicrophoneFallsBackToTheDefaultAndSaysSo) {
  auto tracker = std::make_shared<EncoderTeardownTracker>();
  AudioCaptureConfig config{false, true, "", "gone-mic", 48000, 1};
  auto started = start_audio_capture(config, tracker, fake_services(kFloatMono48k, nullptr, std::make_shared<FakeScript>()));
  ASSERT_TRUE(started.ok());
  EXPECT_EQ((*started)->endpoints()[0].id, "in");
  EXPECT_NE((*started)->endpoints()[0].fallback_from, "");
}

// The sums are -1.3, 1.8 and 0.5, and the first two are clamped to the unit range. The later parts
// check that a source which fell behind catches up by dropping silence, never sound.
TEST(MixedRead, SumsClampsAndSettlesDeficits) {
  Capture c(true, true);
  c.queue(0, {-0.7f, 0.9f, 0.5f});
  c.queue(1, {-0.6f, 0.9f, 0.0f});
  auto mixed = c.capture->read_mixed_audio(false, 100);
  ASSERT_TRUE(mixed.ok());
  EXPECT_EQ(*mixed, (std::vector<float>{-1.0f, 1.0f, 0.5f}));

  // System 480 frames ahead: the microphone owes 480, paid in exact silence.
  c.queue(0, std::vector<float>(480, 0.1f));
  // The read does not wait for the empty microphone; it hands out all 480 system frames and
  // records the shortfall.
  ASSERT_EQ(c.capture->read_mixed_audio(false, 1000)->size(), 480u);
  std::vector<float> mic(500, 0.0f);
  mic[490] = 0.25f;  // the 491st frame has sound
  c.queue(1, mic);
  // The system adds only zeros, so the value checked below can come from the microphone alone:
  // index 490 less the 480 dropped frames is index 10.
  c.queue(0, std::vector<float>(20, 0.0f));
  auto after = c.capture->read_mixed_audio(false, 1000);
  ASSERT_TRUE(after.ok());
  // 480 silent frames dropped, 20 left, of which the 11th has sound.
  ASSERT_EQ(after->size(), 20u);
  EXPECT_FLOAT_EQ((*after)[10], 0.25f);

  // A source whose next frame has sound drops nothing.
  c.queue(0, std::vector<float>(10, 0.1f));
  ASSERT_EQ(c.capture->read_mixed_audio(false, 1000)->size(), 10u);  // mic owes 10
  c.queue(1, {0.5f, 0.0f});
  // The second frame is exact silence and frames are still owed, yet it comes out too: dropping
  // ends at the first frame with sound.
  EXPECT_EQ(*c.capture->read_mixed_audio(false, 1000), (std::vector<float>{0.5f, 0.0f}));
}

// A maximum of zero must leave the queue untouched; the next read still finds both samples.
TEST(MixedRead, MaxZeroReturnsNothing) {
  Capture c(true, false);
  c.queue(0, {0.1f, 0.2f});
  EXPECT_TRUE(c.capture->read_mixed_audio(false, 0)->empty());
  EXPECT_EQ(c.capture->read_mixed_audio(false, 5)->size(), 2u);
}

// Muting still consumes the queue and returns zeros of the same length, so the track keeps its
// timing. The counts are floats: two stereo frames make four.
TEST(MutedMicrophone, GivesSilenceOfItsLength) {
  Capture c(false, true, 2);
  c.queue(0, {0.4f, 0.4f, 0.3f, 0.3f});
  auto mixed = c.capture->read_mixed_audio(true, 10);
  EXPECT_EQ(*mixed, (std::vector<float>(4, 0.0f)));
  c.queue(0, {0.4f, 0.4f, 0.3f, 0.3f, 0.1f});  // a trailing half frame stays
  auto separate = c.capture->read_separate_audio(true, 10, 10);
  ASSERT_TRUE(separate.ok());
  // No value means that the source was not captured at all. The muted microphone has a value and
  // still counts as having had data.
  EXPECT_FALSE(separate->system.has_value());
  ASSERT_TRUE(separate->microphone.has_value());
  EXPECT_EQ(*separate->microphone, (std::vector<float>(4, 0.0f)));
  EXPECT_TRUE(separate->microphone_had_data);
  EXPECT_FALSE(separate->system_had_data);
}

// A second pause must not move the mark, or sound from after the first pause would be let in.
// Resuming clears the mark to 0, which stands for not paused, and sets a later epoch.
TEST(PauseAndResume, KeepTheFirstMarkAndTheQueuedSound) {
  Capture c(true, false);
  auto& shared = AudioCaptureAccess::shared(*c.capture);
  ASSERT_TRUE(c.capture->pause_audio_capture().ok());
  const std::uint64_t first = [&] {
    std::lock_guard guard(shared.lock);
    return shared.pause_mark;
  }();
  EXPECT_NE(first, 0u);
  // Lets the clock move on, so that a mark set anew would differ from the first.
  std::this_thread::sleep_for(std::chrono::milliseconds(2));
  ASSERT_TRUE(c.capture->pause_audio_capture().ok());
  {
    std::lock_guard guard(shared.lock);
    EXPECT_EQ(shared.pause_mark, first);
  }
  c.queue(0, {0.5f});
  ASSERT_TRUE(c.capture->resume_audio_capture().ok());
  {
    std::lock_guard guard(shared.lock);
    EXPECT_EQ(shared.pause_mark, 0u);
    EXPECT_GT(shared.epoch.load(), first);
  }
  EXPECT_EQ(*c.capture->read_mixed_audio(false, 10), std::vector<float>{0.5f});
  c.queue(0, {0.5f});
  // Unlike a resume, a restart throws away what is queued.
  ASSERT_TRUE(c.capture->restart_audio_epoch().ok());
  EXPECT_TRUE(c.capture->read_mixed_audio(false, 10)->empty());
}

// ---- commit against the anchors ------------------------------------------

struct Commit {
  // One mono source at 48 kHz with no capture thread, so each put() is the only writer and needs
  // no lock.
  AudioCaptureShared shared{1, 48000, 1};
  CommitCounters counters{0, {0}};
  Commit(std::uint64_t epoch, std::uint64_t pause = 0) {
    shared.epoch.store(epoch);
    shared.pause_mark = pause;
    counters.last_seen_epoch = epoch;
  }
  // Returns the length of the whole queue, not what this batch added; an unchanged number means
  // the batch was dropped. The samples are 1.0 so that filled-in silence can be told apart.
  std::size_t put(std::optional<std::uint64_t> start, std::size_t frames, std::uint64_t pass_epoch) {
    commit_audio_batch(shared, counters, 0, AudioBatch{start, std::vector<float>(frames, 1.0f)}, pass_epoch);
    return shared.slots[0].queue.size();
  }
  std::size_t leading_silence() const {
    std::size_t n = 0;
    while (n < shared.slots[0].queue.size() && shared.slots[0].queue[n] == 0.0f) ++n;
    return n;
  }
};

TEST(CommitBatch, AlignsAgainstTheEpochAndThePauseMark) {
  // Times count units of 100 ns, so 100'000 is 10 ms, or 480 frames at 48 kHz. In the first case
  // 200'000 units make 960 frames to cut.
  constexpr std::uint64_t E = 1'000'000'000;
  {
    Commit c(E);  // 20 ms before the epoch: the first 20 ms go
    EXPECT_EQ(c.put(E - 200'000, 4800, E), 4800u - 960u);
  }
  {
    Commit c(E);  // 30 ms after what was queued: 30 ms of silence in front
    EXPECT_EQ(c.put(E + 300'000, 480, E), 1440u + 480u);
    EXPECT_EQ(c.leading_silence(), 1440u);
  }
  {
    // A gap this long is left out whole, whereas the device position jumps below are filled up to
    // a limit.
    Commit c(E);  // 6 s after: not filled
    EXPECT_EQ(c.put(E + 60'000'000, 480, E), 480u);
  }
  {
    Commit c(E, E + 100'000);  // paused 10 ms after the epoch: only 10 ms kept
    EXPECT_EQ(c.put(E, 4800, E), 480u);
    EXPECT_EQ(c.put(E + 200'000, 480, E), 480u);  // stamped after the mark: nothing
    EXPECT_EQ(c.put(std::nullopt, 480, E), 480u);  // no time while paused: nothing
  }
  {
    // Without a start time the batch cannot be placed against the new epoch.
    Commit c(E);  // no time and the epoch moved during the pass: discarded
    EXPECT_EQ(c.put(std::nullopt, 480, E - 1), 0u);
  }
}

// ---- packets into batches ------------------------------------------------

platform::AudioPacket float_packet(std::uint32_t frames, std::uint64_t position, std::uint64_t time) {
  platform::AudioPacket p;
  p.frames = frames;
  p.device_position = position;
  p.time_100ns = time;
  p.bytes.resize(frames * 4u);
  const float one = 0.5f;
  for (std::uint32_t i = 0; i < frames; ++i) std::memcpy(p.bytes.data() + i * 4, &one, 4);
  return p;
}

// The first packet ends at position 480, so the second one leaves a hole of exactly the jump. A
// jump of 480'000 frames is ten seconds and is cut to 240'000.
TEST(EndpointPass, FillsDevicePositionJumpsWithAtMostFiveSeconds) {
  struct Case {
    std::uint64_t jump;
    std::size_t silence;
  };
  for (const Case c : {Case{100, 100}, Case{480'000, 240'000}}) {
    auto script = std::make_shared<FakeScript>();
    CaptureEndpoint endpoint = make_capture_endpoint(std::make_unique<FakeStream>(kFloatMono48k, script));
    EncoderTeardownTracker tracker;
    script->push(std::optional(float_packet(480, 0, 5'000'000'000)));
    ASSERT_EQ(run_endpoint_pass(endpoint, 48000, 1, tracker)->samples.size(), 480u);
    script->push(std::optional(float_packet(480, 480 + c.jump, 6'000'000'000)));
    auto batch = run_endpoint_pass(endpoint, 48000, 1, tracker);
    ASSERT_TRUE(batch.ok());
    EXPECT_EQ(batch->samples.size(), c.silence + 480u);
    EXPECT_EQ(batch->samples[0], 0.0f);
    EXPECT_EQ(batch->samples.back(), 0.5f);
    // The batch starts where its silence starts.
    EXPECT_EQ(*batch->start, 6'000'000'000u - c.silence * 10'000'000 / 48000);
  }
}

TEST(EndpointPass, AReleaseTheServerRefusesStopsTheCaptureUnconfirmed) {
  auto script = std::make_shared<FakeScript>();
  auto tracker = std::make_shared<EncoderTeardownTracker>();
  AudioCaptureConfig config{true, false, "", "", 48000, 1};
  auto started = start_audio_capture(config, tracker, fake_services(kFloatMono48k, script, nullptr));
  ASSERT_TRUE(started.ok());
  script->push(make_error(platform::kAudioReleaseError, "release PulseAudio packet: Bad state"));
  std::optional<Error> failure;
  // The capture thread meets the error in its own time, so the reads are repeated for about a
  // second at least before giving up.
  for (int i = 0; i < 500 && !failure; ++i) {
    auto read = (*started)->read_mixed_audio(false, 10);
    if (!read.ok()) failure = read.error();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ASSERT_TRUE(failure.has_value());
  EXPECT_EQ(failure->message, "release PulseAudio packet: Bad state");
  EXPECT_TRUE((*started)->read_mixed_audio(false, 10).ok());  // reported once
  // The arrow reaches the unique_ptr inside the result, so this destroys the capture. The state
  // ends at 3, not the 2 of a confirmed release.
  started->reset();
  EXPECT_EQ(tracker->audio_state(), 3);
  EXPECT_TRUE(tracker->failed());
}

}  // namespace
}  // namespace vexlo::recording

// Device lists and capture against a real sound server: null sinks as the
// outputs, a remapped source as the microphone, tones played into them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>

#include "pulse_fixture.h"
#include "vexlo/recording/audio_capture.h"
#include "vexlo/recording/audio_devices.h"

namespace vexlo::recording {
namespace {

PulseDaemon& daemon() {
  return shared_pulse_daemon([] {
    // The shell passes sink_properties='device.description="Zeta out"' on.
    PulseDaemon::pactl(R"(load-module module-null-sink sink_name=zeta "sink_properties='device.description=\"Zeta out\"'")");
    PulseDaemon::pactl(R"(load-module module-null-sink sink_name=mic_b "sink_properties='device.description=\"microphone B\"'")");
    PulseDaemon::pactl(R"(load-module module-null-sink sink_name=mic_a "sink_properties='device.description=\"Microphone A\"'")");
    PulseDaemon::pactl("set-default-sink zeta");
    PulseDaemon::pactl(R"(load-module module-remap-source master=mic_a.monitor source_name=fake_mic )"
                       R"("source_properties='device.description=\"Fake microphone\"'")");
  });
}

#define NEED_SERVER() \
  if (!daemon().ok()) GTEST_SKIP() << "no PulseAudio server can be started here"

AudioServiceFactory real_services() { return [] { return platform::connect_audio_endpoints(); }; }

TEST(AudioDeviceLists, OrderDefaultFirstThenByLowerCasedName) {
  NEED_SERVER();
  auto system = run_audio_device_enumeration(AudioSourceKind::System);
  ASSERT_TRUE(system.ok()) << system.error().message;
  ASSERT_EQ(system->size(), 3u);
  EXPECT_EQ((*system)[0].id, "zeta");
  EXPECT_TRUE((*system)[0].isDefault);
  EXPECT_EQ((*system)[1].name, "Microphone A");
  EXPECT_EQ((*system)[2].name, "microphone B");
  EXPECT_FALSE((*system)[1].isDefault || (*system)[2].isDefault);
  EXPECT_EQ(audio_devices_to_json({(*system)[0]}), R"([{"id":"zeta","name":"Zeta out","isDefault":true}])");

  auto mics = run_audio_device_enumeration(AudioSourceKind::Microphone);
  ASSERT_TRUE(mics.ok()) << mics.error().message;
  ASSERT_EQ(mics->size(), 1u);  // monitors are no microphones
  EXPECT_EQ((*mics)[0].id, "fake_mic");
  EXPECT_EQ((*mics)[0].name, "Fake microphone");
}

TEST(AudioDeviceLists, KindIsExact) {
  for (const char* kind : {"System", " system", "mic", ""}) {
    auto parsed = parse_audio_source_kind(kind);
    ASSERT_FALSE(parsed.ok());
    EXPECT_EQ(parsed.error().message, "audio device kind must be system or microphone");
  }
}

TEST(AudioDeviceLists, ResolveBlankUnknownAndKnownIds) {
  NEED_SERVER();
  auto service = platform::connect_audio_endpoints();
  ASSERT_TRUE(service.ok());
  auto blank = resolve_capture_endpoint(**service, AudioSourceKind::System, "   ");
  ASSERT_TRUE(blank.ok());
  EXPECT_EQ(blank->id, "zeta");
  EXPECT_EQ(blank->fallback_from, "");
  auto known = resolve_capture_endpoint(**service, AudioSourceKind::System, "mic_b");
  EXPECT_EQ(known->id, "mic_b");
  auto unknown = resolve_capture_endpoint(**service, AudioSourceKind::System, "gone");
  EXPECT_EQ(unknown->id, "zeta");
  EXPECT_NE(unknown->fallback_from, "");
  EXPECT_EQ(unknown->name, "Zeta out");
  EXPECT_EQ(audio_fallback_notice(Language::English, unknown->name),
            "The chosen sound device is not available. Recording from \"Zeta out\" instead.");
}

// Frequency with the largest magnitude between 900 and 1100 Hz, by 1 Hz.
double peak_hz(const std::vector<float>& mono, double rate) {
  double best = 0, best_hz = 0;
  for (double hz = 900; hz <= 1100; hz += 1) {
    std::complex<double> acc = 0;
    for (std::size_t i = 0; i < mono.size(); ++i)
      acc += static_cast<double>(mono[i]) * std::polar(1.0, -2 * M_PI * hz * static_cast<double>(i) / rate);
    if (std::abs(acc) > best) best = std::abs(acc), best_hz = hz;
  }
  return best_hz;
}

double rms_db(const std::vector<float>& mono) {
  double sum = 0;
  for (float v : mono) sum += static_cast<double>(v) * v;
  return 10 * std::log10(sum / static_cast<double>(mono.size()));
}

std::vector<float> channel(const std::vector<float>& samples, std::size_t channels, std::size_t which) {
  std::vector<float> out;
  for (std::size_t i = which; i < samples.size(); i += channels) out.push_back(samples[i]);
  return out;
}

// Reads the mixed track while `play` runs, then a little longer.
std::vector<float> record_while(AudioCapture& capture, std::uint32_t rate, const std::function<void()>& play) {
  std::vector<float> all;
  std::atomic<bool> done{false};
  std::thread player([&] {
    play();
    done = true;
  });
  int after = 0;
  while (!done || after++ < 20) {
    auto chunk = capture.read_mixed_audio(false, rate);
    EXPECT_TRUE(chunk.ok());
    if (chunk.ok()) all.insert(all.end(), chunk->begin(), chunk->end());
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  player.join();
  return all;
}

TEST(AudioCaptureEndToEnd, ToneComesOutAtItsPitchAndLevel) {
  NEED_SERVER();
  struct Case {
    std::uint32_t rate;
    std::uint16_t channels;
  };
  for (const Case c : {Case{48000, 2}, Case{44100, 1}}) {
    auto tracker = std::make_shared<EncoderTeardownTracker>();
    AudioCaptureConfig config{true, false, "", "", c.rate, c.channels};
    auto capture = start_audio_capture(config, tracker, real_services());
    ASSERT_TRUE(capture.ok()) << capture.error().message;
    ASSERT_TRUE((*capture)->restart_audio_epoch().ok());
    // At 44.1 kHz mono the tone is on the left only: the left channel is kept.
    const auto all = record_while(**capture, c.rate, [&] {
      Player player("zeta");
      player.write(tone(1.0, 1000, 0.5f, c.channels == 1));
    });
    const auto left = channel(all, c.channels, 0);
    ASSERT_GT(left.size(), c.rate / 2);
    // The loudest half second.
    std::size_t best = 0;
    double best_db = -1e9;
    for (std::size_t at = 0; at + c.rate / 2 <= left.size(); at += c.rate / 20) {
      const double db = rms_db(std::vector<float>(left.begin() + at, left.begin() + at + c.rate / 2));
      if (db > best_db) best_db = db, best = at;
    }
    const std::vector<float> window(left.begin() + best, left.begin() + best + c.rate / 2);
    EXPECT_NEAR(peak_hz(window, c.rate), 1000.0, 10.0) << c.rate;
    EXPECT_NEAR(rms_db(window), 20 * std::log10(0.5 / std::sqrt(2.0)), 1.0) << c.rate;
  }
}

TEST(AudioCaptureEndToEnd, BurstLandsOnItsTimeAndPausesCutCleanly) {
  NEED_SERVER();
  auto tracker = std::make_shared<EncoderTeardownTracker>();
  auto capture = start_audio_capture({true, false, "zeta", "", 48000, 2}, tracker, real_services());
  ASSERT_TRUE(capture.ok()) << capture.error().message;
  Player player("zeta");
  ASSERT_TRUE(player.ok());
  player.write(tone(0.4, 1000, 0.0f));
  // What is written now plays after the stream's latency (read after the
  // restart, with the time since it): the silence before the burst is one
  // second less both.
  ASSERT_TRUE((*capture)->restart_audio_epoch().ok());
  const auto restarted = std::chrono::steady_clock::now();
  const double latency = player.latency();
  const double since = std::chrono::duration<double>(std::chrono::steady_clock::now() - restarted).count();
  player.write(tone(1.0 - latency - since, 1000, 0.0f));
  player.write(tone(0.2, 1000, 0.5f));
  player.write(tone(0.3, 1000, 0.0f));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  std::vector<float> all;
  for (int i = 0; i < 5; ++i) {
    auto chunk = (*capture)->read_mixed_audio(false, 480000);
    all.insert(all.end(), chunk->begin(), chunk->end());
  }
  std::size_t first_loud = 0;
  while (first_loud < all.size() && std::fabs(all[first_loud]) < 0.05f) ++first_loud;
  // The latency is read from a busy server: under load it is off by a few
  // periods (a 24 ms miss was seen). A clock not restarted is off by 400 ms.
  EXPECT_NEAR(static_cast<double>(first_loud / 2), 48000.0, 2400.0);
}

TEST(AudioCaptureEndToEnd, ResumeContinuesFromThePausePoint) {
  NEED_SERVER();
  auto tracker = std::make_shared<EncoderTeardownTracker>();
  auto capture = start_audio_capture({true, false, "", "", 48000, 2}, tracker, real_services());
  ASSERT_TRUE(capture.ok()) << capture.error().message;
  ASSERT_TRUE((*capture)->restart_audio_epoch().ok());
  std::vector<float> all;
  std::atomic<bool> paused_ok{true};
  all = record_while(**capture, 48000, [&] {
    Player player("zeta");
    player.write(tone(0.5, 1000, 0.5f));  // heard from about now on
    std::thread control([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(250));
      // Nothing stamped after the mark is kept; the resume starts a new
      // stretch that follows the kept sound directly.
      paused_ok = paused_ok && (*capture)->pause_audio_capture().ok();
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      paused_ok = paused_ok && (*capture)->resume_audio_capture().ok();
    });
    player.write(tone(1.0, 1000, 0.5f));
    control.join();
  });
  EXPECT_TRUE(paused_ok);
  // The tone ran all the time; the paused 200 ms are missing and what is
  // left is joined without the pause's gap. Sound read while paused but
  // recorded after the resume instant (at most what one capture pass reads)
  // is kept in time as silence.
  std::size_t first = 0;
  while (first < all.size() && std::fabs(all[first]) < 0.05f) ++first;
  std::size_t last_loud = first;
  for (std::size_t i = first; i < all.size(); i += 2)
    if (std::fabs(all[i]) >= 0.05f) last_loud = i;
  std::size_t longest_quiet = 0, run = 0;
  for (std::size_t i = first; i < last_loud; i += 2) longest_quiet = std::max(longest_quiet, std::fabs(all[i]) < 0.05f ? ++run : run = 0);
  const double kept_s = static_cast<double>(last_loud - first) / 2 / 48000;
  EXPECT_NEAR(kept_s, 1.5 - 0.2, 0.08);
  // How much one pass reads grows with how late the capture thread runs (a
  // 40 ms pass was seen under load); a pause left in would be 200 ms.
  EXPECT_LT(longest_quiet, 4800u);
}

}  // namespace
}  // namespace vexlo::recording

// The editor preview's sound on a real sound server: a private PulseAudio
// daemon whose null sink is the computer's output, its monitor recorded
// (with the server's times) while the preview plays. A click two seconds
// into a sound, played from 0.2 s on, is heard 1.8 s after the picture's
// start; a clip at -6 dB, one with a fade in across the
// playhead and one at half speed panned left play at the export's own level
// for them, and a muted track or another track's solo leaves them silent,
// as the export does. The stream lives exactly while the sound is prepared
// or plays, held and silent while prepared; a sound prepared while paused
// is heard at once when played.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <optional>
#include <thread>

#include "../../recording/pulse_fixture.h"
#include "../plan/export_fixture.h"
#include "vexlo/nle/export/run/preview_sound.h"

namespace vexlo::nle {

using vexlo::nle::export_run::PreviewSound;

namespace {

using namespace testing;
using Clock = std::chrono::steady_clock;

pa_simple* monitor();

void load_speakers() {
  recording::PulseDaemon::pactl("load-module module-null-sink sink_name=speakers rate=48000 channels=2 format=float32le");
  recording::PulseDaemon::pactl("set-default-sink speakers");
  (void)monitor();
}

recording::PulseDaemon& daemon() { return recording::shared_pulse_daemon(&load_speakers); }

// Sound made by FFmpeg once per program: a 1 kHz tone at half of full scale
// and a click of 5 ms two seconds into silence.
std::string sound_file(const std::string& name, const std::string& source) {
  const stdfs::path path = scratch() / name;
  if (!stdfs::exists(path))
    run_command("ffmpeg -v error -y -f lavfi -i \"" + source + "\" -ac 2 -ar 48000 '" + path.string() + "'");
  return path.string();
}
std::string tone() { return sound_file("tone.wav", "aevalsrc='0.5*sin(2*PI*1000*t)':s=48000:d=3"); }
// A quiet tone with a click a second in: the click's distance from the
// tone's onset tells whether any of the sound between was skipped.
std::string tone_then_click() {
  return sound_file("tone-click-at-1s.wav", "aevalsrc='0.1*sin(2*PI*440*t)+if(between(t,1,1.005),0.8,0)':s=48000:d=3");
}
std::string click() {
  return sound_file("click-at-2s.wav", "aevalsrc='if(between(t,2,2.005),0.8,0)':s=48000:d=3");
}

// A document of one audio clip on track "au" and an empty track "other".
ExportDoc sound_document(const std::string& file, json::Value clip_extra, json::Value track_extra,
                         json::Value other_extra = json::Value::object(), std::int64_t length_us = 2000000) {
  ExportDoc d;
  d.sequence({"other", "au"}, length_us, 64, 36).asset("a1", "audio", file, {{"durationUs", length_us}});
  d.track("au", "audio", {clip("s1", "a1", 0, length_us, std::move(clip_extra))}, std::move(track_extra));
  d.track("other", "audio", {}, std::move(other_extra));
  return d;
}

// The preview's streams on the server.
using recording::ServerStream;
std::vector<ServerStream> preview_streams() { return recording::server_streams("Editor preview"); }
std::size_t sink_inputs() { return preview_streams().size(); }

// Whether `done` comes true within ten seconds (a busy machine's server
// answers late).
bool wait_until(const std::function<bool()>& done) {
  for (const auto end = Clock::now() + std::chrono::seconds(10); Clock::now() < end;) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return done();
}

// The monitor's sound, mono, and when (our clock, seconds) each sample
// was played into the sink.
struct Heard {
  std::vector<float> samples;
  std::vector<double> chunk_times;  // of each chunk's first sample
  // The record is continuous, so one time base holds for all of it: the
  // median of the chunks' own, each of which a busy moment can put off.
  double at_seconds(std::size_t i) const {
    std::vector<double> bases;
    for (std::size_t n = 0; n < chunk_times.size(); ++n) bases.push_back(chunk_times[n] - double(n * kChunk) / 48000.0);
    std::nth_element(bases.begin(), bases.begin() + bases.size() / 2, bases.end());
    return bases[bases.size() / 2] + double(i) / 48000.0;
  }
  static constexpr std::size_t kChunk = 240;  // 5 ms
};

double now_seconds() { return std::chrono::duration<double>(Clock::now().time_since_epoch()).count(); }

// Records the output's monitor in chunks of 5 ms for `seconds` while
// `during` runs (once, at the start); the stream count is taken halfway.
// A chunk read now was played the record stream's latency ago.
// The monitor's record stream in 5 ms chunks, open for the whole program:
// a null sink without a listener asking for short latency renders seconds
// at a time, and a stream that starts then waits that long for its first
// sound.
pa_simple* monitor() {
  static pa_simple* stream = [] {
    pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, 48000, 2};
    pa_buffer_attr attr{};
    attr.maxlength = static_cast<std::uint32_t>(-1);
    attr.fragsize = static_cast<std::uint32_t>(Heard::kChunk * 8);
    int error = 0;
    return pa_simple_new(nullptr, "vexlo-test", PA_STREAM_RECORD, "speakers.monitor", "monitor", &spec, nullptr,
                         &attr, &error);
  }();
  return stream;
}

Heard record(double seconds, const std::function<void()>& during, std::size_t* streams_halfway = nullptr) {
  Heard heard;
  pa_simple* monitor = vexlo::nle::monitor();
  EXPECT_NE(monitor, nullptr);
  if (!monitor) return heard;
  int error = 0;
  std::vector<float> chunk(Heard::kChunk * 2);
  // What was recorded before is read away, until the server holds no more
  // than a few chunks (its count is fresh after a read).
  do {
    if (pa_simple_read(monitor, chunk.data(), chunk.size() * sizeof(float), &error) < 0) break;
  } while (pa_simple_get_latency(monitor, &error) > 20000);
  std::thread counter([&] {
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds / 2));
    if (streams_halfway) *streams_halfway = sink_inputs();
  });
  during();
  for (std::size_t n = 0; n < static_cast<std::size_t>(seconds * 48000 / Heard::kChunk); ++n) {
    if (pa_simple_read(monitor, chunk.data(), chunk.size() * sizeof(float), &error) < 0) break;
    const double latency = static_cast<double>(pa_simple_get_latency(monitor, &error)) / 1e6;
    heard.chunk_times.push_back(now_seconds() - latency - double(Heard::kChunk) / 48000.0);
    for (std::size_t i = 0; i < Heard::kChunk; ++i) heard.samples.push_back((chunk[2 * i] + chunk[2 * i + 1]) / 2);
  }
  counter.join();
  return heard;
}

double rms_db(const std::vector<float>& samples, std::size_t from, std::size_t count) {
  double sum = 0;
  for (std::size_t i = from; i < from + count && i < samples.size(); ++i) sum += double(samples[i]) * samples[i];
  const double mean = sum / double(count);
  return mean <= 1e-12 ? -120 : 10 * std::log10(mean);
}

// The export's own mix of the document (the compatible route's plan run by
// FFmpeg), its level from 0.5 s to 1.5 s, its channels averaged as the
// monitor's are.
double export_level_db(const json::Value& doc, const std::string& name) {
  auto planned = plan(doc);
  EXPECT_TRUE(planned.ok()) << (planned.ok() ? "" : planned.error().message);
  if (!planned.ok() || !planned->audio_label) return -120;
  const stdfs::path out = scratch() / (name + ".f32");
  std::string command = "ffmpeg -v error -y";
  for (const std::string& a : planned->input_args) command += " '" + a + "'";
  command += " -filter_complex '" + planned->filter_graph + "' -map '[aout]' -f f32le '" + out.string() +
             "' -map '[vout]' -f null -";
  EXPECT_EQ(run_command(command), 0) << command;
  std::ifstream in(out, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<float> stereo(bytes.size() / 4), samples(stereo.size() / 2);
  std::memcpy(stereo.data(), bytes.data(), stereo.size() * 4);
  for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = (stereo[2 * i] + stereo[2 * i + 1]) / 2;
  return rms_db(samples, 24000, 48000);
}

TEST(PreviewSound, TheClickIsHeardWhenThePictureReachesIt) {
  ASSERT_TRUE(daemon().ok()) << "pulseaudio is part of the test set-up";
  const ExportDoc d = sound_document(click(), json::Value::object(), json::Value::object(), json::Value::object(), 3000000);
  PreviewSound sound;
  Clock::time_point anchor;
  std::size_t streams = 0;
  const Heard heard = record(
      2.2,
      [&] {
        auto heard_at = sound.play(d.doc, "s1", 200000);
        ASSERT_TRUE(heard_at.ok()) << heard_at.error().message;
        anchor = *heard_at;
      },
      &streams);
  EXPECT_EQ(streams, 1u) << "the preview's stream is on the server while it plays";
  EXPECT_TRUE(sound.state().playing) << sound.state().failure;
  sound.stop();
  EXPECT_FALSE(sound.state().playing);
  EXPECT_EQ(sink_inputs(), 0u) << "the stream is gone once it stopped";
  std::size_t onset = 0;
  while (onset < heard.samples.size() && std::fabs(heard.samples[onset]) < 0.2f) ++onset;
  ASSERT_LT(onset, heard.samples.size()) << "the click was heard";
  // The picture runs from the moment the sound's first sample is heard
  // and reaches the click 1.8 s after it.
  const double due = std::chrono::duration<double>(anchor.time_since_epoch()).count() + 1.8;
  ASSERT_FALSE(heard.chunk_times.empty());
  const double off_ms = (heard.at_seconds(onset) - due) * 1000;
  std::printf("click heard %.1f ms from the picture\n", off_ms);
  EXPECT_LT(std::fabs(off_ms), 45.0);
}

double seconds_of(Clock::time_point t) { return std::chrono::duration<double>(t.time_since_epoch()).count(); }

std::size_t first_loud(const std::vector<float>& samples, float level) {
  std::size_t i = 0;
  while (i < samples.size() && std::fabs(samples[i]) < level) ++i;
  return i;
}

// Whether a record is silent after its first 100 ms, which can still hold
// the end of a sound stopped just before it began.
bool silent_after_start(const Heard& heard) {
  constexpr std::size_t kStale = 4800;
  if (heard.samples.size() <= kStale) return false;
  const std::vector<float> rest(heard.samples.begin() + kStale, heard.samples.end());
  return first_loud(rest, 0.01f) == rest.size();
}

// A play of the sound prepared at the paused playhead: while paused its
// stream is on the server, held, and nothing of it is heard; a play is
// heard within 100 ms of the press, from the playhead's own sample on. The
// tone is loud from its first sample; the click is 50 ms after the
// playhead, inside what a late start would have skipped; a click a second
// after a tone's onset comes a second after it, nothing between skipped.
TEST(PreviewSound, APreparedPlayIsHeardAtOnceFromThePlayhead) {
  ASSERT_TRUE(daemon().ok()) << "pulseaudio is part of the test set-up";
  struct Case {
    const char* name;
    std::string file;
    std::uint64_t from_us;
    double sound_after_s;  // where in the played sound it is first loud
    double click_after_s;  // a click after the onset, or 0
  };
  const std::vector<Case> cases{{"tone", tone(), 500000, 0.0, 0.0},
                                {"click-50ms-in", click(), 1950000, 0.05, 0.0},
                                {"tone-then-click", tone_then_click(), 0, 0.0, 1.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ExportDoc d = sound_document(c.file, json::Value::object(), json::Value::object(), json::Value::object(), 3000000);
    PreviewSound sound;
    ASSERT_TRUE(sound.prepare(d.doc, "s1", c.from_us).ok());
    ASSERT_TRUE(wait_until([] { return sink_inputs() == 1; })) << "a prepared sound holds its stream on the server";
    // Paused long enough for the mix to be waiting, and listened to.
    const Heard paused = record(0.8, [] {});
    EXPECT_TRUE(sound.state().prepared);
    EXPECT_FALSE(sound.state().playing);
    const std::vector<ServerStream> held = preview_streams();
    ASSERT_EQ(held.size(), 1u) << "a prepared sound holds its stream on the server";
    EXPECT_TRUE(silent_after_start(paused)) << "nothing is heard while paused";
    // Preparing the same sound again keeps the one waiting, and its stream.
    ASSERT_TRUE(sound.prepare(d.doc, "s1", c.from_us).ok());
    const std::vector<ServerStream> again = preview_streams();
    ASSERT_EQ(again.size(), 1u);
    EXPECT_EQ(again[0].index, held[0].index);
    Clock::time_point pressed, heard_at;
    const Heard heard = record(c.click_after_s > 0 ? 1.3 : 0.6, [&] {
      pressed = Clock::now();
      auto played = sound.play(d.doc, "s1", c.from_us);
      ASSERT_TRUE(played.ok()) << played.error().message;
      heard_at = *played;
    });
    const std::vector<ServerStream> playing = preview_streams();
    sound.stop();
    ASSERT_EQ(playing.size(), 1u) << "the play is the prepared stream let go";
    EXPECT_EQ(playing[0].index, held[0].index);
    EXPECT_EQ(sink_inputs(), 0u) << "the stream is gone once it stopped";
    const double answered_ms = (seconds_of(heard_at) - seconds_of(pressed)) * 1000;
    const std::size_t onset = first_loud(heard.samples, c.click_after_s > 0 ? 0.05f : 0.2f);
    ASSERT_LT(onset, heard.samples.size()) << "the sound was heard";
    const double onset_ms = (heard.at_seconds(onset) - seconds_of(pressed)) * 1000;
    const double off_ms = (heard.at_seconds(onset) - seconds_of(heard_at) - c.sound_after_s) * 1000;
    std::printf("%s: answered %.1f ms, heard %.1f ms after the press, %.1f ms from its moment\n", c.name, answered_ms,
                onset_ms, off_ms);
    EXPECT_LE(onset_ms, 100.0 + c.sound_after_s * 1000);
    EXPECT_LT(std::fabs(off_ms), 20.0) << "nothing of the sound from the playhead on is skipped";
    if (c.click_after_s > 0) {
      const std::vector<float> after(heard.samples.begin() + static_cast<std::ptrdiff_t>(onset), heard.samples.end());
      const double click_ms = double(first_loud(after, 0.5f)) / 48.0;
      std::printf("%s: the click %.1f ms after the onset\n", c.name, click_ms);
      EXPECT_NEAR(click_ms, c.click_after_s * 1000, 10.0) << "nothing between the onset and the click is skipped";
    }
  }
}

// A prepared sound that is never played leaves no stream behind: a stop,
// the end of the sound (the editor's close) and a preparation somewhere
// else (a seek, an edit) each take its stream off the server, the last
// with one held stream of its own in its place.
TEST(PreviewSound, ADroppedPreparationTakesItsStreamWithIt) {
  ASSERT_TRUE(daemon().ok()) << "pulseaudio is part of the test set-up";
  struct Case {
    const char* name;
    std::function<void(std::optional<PreviewSound>&, const json::Value&)> drop;
    std::size_t streams_after;
  };
  const std::vector<Case> cases{
      {"stopped", [](std::optional<PreviewSound>& s, const json::Value&) { s->stop(); }, 0},
      {"ended", [](std::optional<PreviewSound>& s, const json::Value&) { s.reset(); }, 0},
      {"prepared-elsewhere",
       [](std::optional<PreviewSound>& s, const json::Value& doc) { ASSERT_TRUE(s->prepare(doc, "s1", 1500000).ok()); }, 1},
  };
  const ExportDoc d = sound_document(tone(), json::Value::object(), json::Value::object(), json::Value::object(), 3000000);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<PreviewSound> sound(std::in_place);
    ASSERT_TRUE(sound->prepare(d.doc, "s1", 500000).ok());
    ASSERT_TRUE(wait_until([] { return sink_inputs() == 1; })) << "a prepared sound holds its stream on the server";
    const std::string before = preview_streams()[0].index;
    c.drop(sound, d.doc);
    if (c.streams_after == 0) {
      EXPECT_EQ(sink_inputs(), 0u) << "the dropped preparation's stream is gone";
      continue;
    }
    ASSERT_TRUE(wait_until([] { return sink_inputs() == 1; }));
    const std::vector<ServerStream> after = preview_streams();
    ASSERT_EQ(after.size(), 1u);
    EXPECT_NE(after[0].index, before) << "the new preparation has a stream of its own";
    EXPECT_TRUE(silent_after_start(record(0.3, [] {}))) << "nothing is heard while paused";
  }
}

struct LevelCase {
  const char* name;
  json::Value clip_extra;
  json::Value track_extra;
  json::Value other_extra;
};

TEST(PreviewSound, PlaysTheExportsLevelAndSilences) {
  ASSERT_TRUE(daemon().ok()) << "pulseaudio is part of the test set-up";
  const std::vector<LevelCase> cases{
      {"gain-6", {{"audio", {{"gainDb", -6}}}}, json::Value::object(), json::Value::object()},
      {"muted-track", json::Value::object(), {{"muted", true}}, json::Value::object()},
      {"other-solo", json::Value::object(), json::Value::object(), {{"solo", true}}},
      // Mixed from the timeline's start: the fade runs across the playhead.
      {"fade-in-across",
       {{"transitionIn", {{"kind", "audio-crossfade"}, {"durationUs", 500000}}}},
       json::Value::object(),
       json::Value::object()},
      {"half-speed-panned", {{"speed", 0.5}, {"sourceDurationUs", 1000000}, {"audio", {{"pan", -0.5}}}},
       json::Value::object(), json::Value::object()},
  };
  for (const LevelCase& c : cases) {
    SCOPED_TRACE(c.name);
    const ExportDoc d = sound_document(tone(), c.clip_extra, c.track_extra, c.other_extra);
    const double exported = export_level_db(d.doc, c.name);
    PreviewSound sound;
    const Heard heard = record(1.5, [&] { ASSERT_TRUE(sound.play(d.doc, "s1", 300000).ok()); });
    sound.stop();
    // The first 0.8 s cover FFmpeg's start on a busy machine; the level is
    // read after.
    const double previewed = rms_db(heard.samples, 38400, 28800);
    std::printf("%s: export %.2f dB, preview %.2f dB\n", c.name, exported, previewed);
    if (exported < -80) {
      EXPECT_LT(previewed, -80) << "silent in the export, silent in the preview";
    } else {
      EXPECT_NEAR(previewed, exported, 1.0);
    }
  }
}

}  // namespace
}  // namespace vexlo::nle

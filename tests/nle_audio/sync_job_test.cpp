// Audio synchronisation end to end: espeak-ng speech over noise, copies
// shifted by known amounts with their own noise, filters and gain, encoded by
// FFmpeg into M4A and MP4 and synchronised by the job to the millisecond.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>

#include "../nle_jobs/package_fixture.h"
#include "vexlo/nle/audio/audio_commands.h"
#include "vexlo/nle/audio/sync_decode.h"

namespace vexlo::nle::audio {

using vexlo::jobs::JobKindPool;
using vexlo::jobs::JobProgress;
using vexlo::jobs::acquire_job_kind_slot;
using vexlo::jobs::is_terminal_phase;

namespace {

using nle::testing::kEditor;

std::string job_id_of(const std::string& reply) {
  auto v = json::parse_value(reply);
  EXPECT_TRUE(v.ok()) << reply;
  return v.ok() ? v->value("jobId", "") : "";
}

struct SyncJob : nle::testing::PackageFixture {
  SyncJob() { register_nle_audio_commands(table, states, states, states, states, states); }

  // Sixty seconds of synthetic speech at 48 kHz, made once per test.
  std::string speech() {
    const std::string wav = dir / "speech.wav";
    // Words in a random order from a fixed seed, so that no stretch of the
    // speech repeats another (a repeating text would align at many lags).
    const char* words[] = {"the", "quick", "brown", "fox", "jumps", "over", "seven", "lazy", "dogs", "while",
                           "bright", "copper", "kettles", "whistle", "loudly", "near", "quiet", "harbour", "walls",
                           "every", "morning", "painters", "gather", "yellow", "ochre", "under", "ancient", "bridges",
                           "and", "sing", "about", "distant", "mountains", "river", "stones", "silver", "lanterns",
                           "glow", "beside", "narrow", "streets", "where", "merchants", "argue", "over", "prices"};
    std::mt19937 gen(2026);
    std::string text;
    for (int i = 0; i < 230; ++i) {
      text += words[gen() % (sizeof words / sizeof *words)];
      text += gen() % 9 == 0 ? ". " : (gen() % 7 == 0 ? ", " : " ");
    }
    std::ofstream(dir / "speech.txt") << text;
    const std::string cmd = "espeak-ng -s 190 -w '" + wav + "' -f '" + (dir / "speech.txt") + "'";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
    return wav;
  }
  // `filter` shapes the speech; pink noise of its own seed is mixed in.
  std::string clip(const std::string& name, const std::string& speech_wav, const std::string& filter, int seed,
                   double seconds = 60, media::MediaKind kind = media::MediaKind::Audio) {
    const std::string inputs = "-i '" + speech_wav + "' -f lavfi -i anoisesrc=d=" + std::to_string(seconds + 10) +
                               ":c=pink:r=48000:a=0.03:s=" + std::to_string(seed);
    const std::string graph = "-filter_complex \"[0:a]aresample=48000," + filter + ",apad[s];[s][1:a]amix=inputs=2:"
                              "duration=shortest\" -t " + std::to_string(seconds) + " -c:a aac -b:a 96k";
    return make_clip(name, inputs, graph, kind);
  }
  static std::string input(const std::string& id, const std::string& path, std::uint64_t duration = 66'000'000,
                           std::uint64_t start = 0) {
    return "{\"clipId\":\"" + id + "\",\"assetId\":\"asset\",\"assetPath\":\"" + path +
           "\",\"sourceStartUs\":" + std::to_string(start) + ",\"sourceDurationUs\":" + std::to_string(duration) + "}";
  }
  std::string request(const std::string& reference, const std::vector<std::string>& others) {
    std::string list;
    for (const std::string& o : others) list += (list.empty() ? "" : ",") + o;
    return "{\"request\":{\"projectPath\":\"" + root + "\",\"reference\":" + reference + ",\"others\":[" + list + "]}}";
  }
};

TEST_F(SyncJob, ClipsLineUpToTheMillisecond) {
  const std::string s = speech();
  const std::string ref = clip("ref.m4a", s, "anull", 1);
  const std::string late = clip("late.m4a", s, "adelay=154421S,highpass=f=180,volume=0.6", 2, 64);  // +3.2171 s
  const std::string early = clip("early.mp4", s, "atrim=start=1.5,asetpts=PTS-STARTPTS,lowpass=f=3200,volume=1.5", 3,
                                   60, media::MediaKind::Video);
  const std::string tiny = clip("tiny.m4a", s, "adelay=6S,bandpass=f=1200:width_type=o:w=3,volume=0.8", 4);  // +0.125 ms
  // 40,004 / 40,000: the other clock runs exactly 100 ppm fast.
  const std::string fast = clip("fast.m4a", s, "aresample=40000,asetrate=40004,aresample=48000,volume=0.9", 5);
  const std::string noise = clip("noise.m4a", s, "volume=0", 6);
  const std::string quiet = make_clip("quiet.m4a", "-f lavfi -i anullsrc=r=48000:cl=mono -t 60", "-c:a aac",
                                      media::MediaKind::Audio);
  const std::string short_one = clip("short.m4a", s, "anull", 7, 9);

  const std::string reply = call("nle_sync_audio", request(input("ref", ref), {input("late", late), input("early", early),
                                                           input("tiny", tiny), input("fast", fast), input("noise", noise),
                                                           input("quiet", quiet), input("short", short_one)}));
  auto answer = json::parse_value(reply);
  ASSERT_TRUE(answer.ok()) << reply;
  EXPECT_EQ((*answer)["phase"], "queued");
  EXPECT_EQ((*answer)["kind"], "audio-sync");
  EXPECT_EQ((*answer)["total"], 100);
  EXPECT_EQ((*answer)["backend"], "ffmpeg-audio-sync");
  const JobProgress done = wait_terminal(job_id_of(reply));
  ASSERT_EQ(done.phase, "completed") << done.error.value_or("");
  ASSERT_TRUE(done.audio_sync);
  const auto& result = *done.audio_sync;
  EXPECT_EQ(result["referenceClipId"], "ref");
  ASSERT_EQ(result["results"].size(), 7u);
  auto entry = [&](std::size_t i) { return result["results"][i]; };
  struct Expect {
    std::string id;
    double lag_us;
  };
  for (const auto& [i, e] : std::vector<std::pair<std::size_t, Expect>>{
           {0, {"late", 3'217'104}}, {1, {"early", -1'500'000}}, {2, {"tiny", 125}}, {3, {"fast", 0}}}) {
    const auto r = entry(i);
    // Reported beside the assertions, so that a run shows the margins.
    std::printf("%-6s lagUs %lld (error %.0f us)  coarseLagUs %lld  driftPpm %.2f\n", e.id.c_str(),
                static_cast<long long>(r["lagUs"].get<double>()), r["lagUs"].get<double>() - e.lag_us,
                static_cast<long long>(r["coarseLagUs"].get<double>()), r["driftPpm"].get<double>());
    EXPECT_EQ(r["clipId"], e.id);
    ASSERT_EQ(r["ok"], true) << r.dump();
    if (e.id != "fast") {
      EXPECT_NEAR(r["lagUs"].get<double>(), e.lag_us, 1000.0) << r.dump();
      EXPECT_NEAR(r["driftPpm"].get<double>(), 0.0, 10.0) << r.dump();
    }
    EXPECT_NEAR(r["coarseLagUs"].get<double>(), e.lag_us, 10'000.0) << r.dump();
    EXPECT_GE(r["confidence"].get<double>(), 1.5);
    EXPECT_TRUE(r["error"].is_null());
  }
  // The sound at t is heard at t / 1.0001 in the fast clip: the lag falls by
  // 99.99 µs a second.
  EXPECT_NEAR(entry(3)["driftPpm"].get<double>(), -99.99, 10.0) << entry(3).dump();
  EXPECT_NEAR(entry(3)["driftUsOverOverlap"].get<double>(), -6000.0, 600.0) << entry(3).dump();
  EXPECT_EQ(entry(4)["error"], "LOW_CONFIDENCE");
  EXPECT_GT(entry(4)["correlation"].get<double>(), 0.0);
  EXPECT_EQ(entry(5)["error"], "SILENT");
  EXPECT_EQ(entry(6)["error"], "TOO_SHORT");
  for (std::size_t i = 4; i < 7; ++i) {
    EXPECT_EQ(entry(i)["ok"], false);
    EXPECT_EQ(entry(i)["lagUs"], 0);
  }
  const auto events = events_of(done.job_id);
  ASSERT_FALSE(events.empty());
  double last = 0;
  for (const auto& e : events) {
    EXPECT_GE(e["completed"].get<double>(), last);
    last = e["completed"].get<double>();
  }
}

TEST_F(SyncJob, RequestChecks) {
  const std::string a = make_clip("a.m4a", "-f lavfi -i sine=d=1", "-c:a aac", media::MediaKind::Audio);
  const std::string ok = input("r", a, 1'000'000);
  std::vector<std::string> nine(9, input("x", a));
  const std::string many = [&] {
    std::vector<std::string> v;
    for (int i = 0; i < 9; ++i) v.push_back(input("c" + std::to_string(i), a));
    return request(ok, v);
  }();
  struct Case {
    std::string args, error;
  };
  const std::string long_id(161, 'x');
  std::vector<Case> cases = {
      {request(ok, {}), "Audio sync needs 1 to 8 clips besides the reference"},
      {many, "Audio sync needs 1 to 8 clips besides the reference"},
      {request(input("", a), {input("o", a)}), "Audio sync clip id is invalid"},
      {request(input(long_id, a), {input("o", a)}), "Audio sync clip id is invalid"},
      {request(ok, {input("o", a, 0)}), "Audio sync source range is invalid"},
      {request(ok, {input("o", a, 14'400'000'001ull)}), "Audio sync source range is invalid"},
      {request(ok, {input("o", a, 1, UINT64_MAX)}), "Audio sync source range is invalid"},
      {request(ok, {input("o", dir / "")}), "Audio sync source is offline"},
      {request(ok, {input("r", a)}), "Audio sync clip ids must be unique"},
      // Clip by clip: the first other's bad asset id comes before the second's duplicate.
      {request(ok, {"{\"clipId\":\"o\",\"assetId\":\"a b\",\"assetPath\":\"" + a +
                        "\",\"sourceStartUs\":0,\"sourceDurationUs\":1}",
                    input("r", a)}),
       "Asset cache id is invalid"},
      {"{\"request\":{\"projectPath\":\"" + root + "\",\"reference\":" + ok + "}}", ""},
  };
  for (const Case& c : cases) {
    const std::string reply = call("nle_sync_audio", c.args);
    if (c.error.empty())
      EXPECT_TRUE(reply.starts_with("ERR ")) << reply;
    else
      EXPECT_EQ(reply, "ERR " + c.error) << c.args;
  }
  // 160 bytes of a multi-byte id (80 two-byte letters) and 8 others pass.
  std::string wide;
  for (int i = 0; i < 80; ++i) wide += "\xc3\xa9";
  std::vector<std::string> eight;
  for (int i = 0; i < 8; ++i) eight.push_back(input("e" + std::to_string(i), a, 1'000'000));
  const std::string accepted = call("nle_sync_audio", request(input(wide, a, 14'400'000'000ull), eight));
  EXPECT_FALSE(accepted.starts_with("ERR ")) << accepted;
  EXPECT_EQ(state->job_count(), 1u);
}

// The request records as JSON objects or positional arrays: a short array
// names the record and its field count, a long one says so, a wrong type
// names the record, and a fraction or a negative number is no integer.
TEST_F(SyncJob, RequestRecordTexts) {
  const std::string a = make_clip("a.m4a", "-f lavfi -i sine=d=1", "-c:a aac", media::MediaKind::Audio);
  const std::string path = "\"" + a + "\"";
  const std::string ok = input("r", a, 1'000'000);
  const std::string pkg = "\"" + root + "\"";
  struct Case {
    std::string command, request, text;
  };
  const std::vector<Case> cases = {
      {"nle_sync_audio", "[" + pkg + "," + ok + "]", "struct NleAudioSyncRequest with 3 elements"},
      {"nle_sync_audio", "[" + pkg + "," + ok + ",[" + ok + "],1]", "fewer elements in array"},
      {"nle_sync_audio", "7", "struct NleAudioSyncRequest"},
      {"nle_sync_audio", "[" + pkg + ",[\"r\",\"asset\"," + path + ",0],[" + ok + "]]",
       "struct NleAudioSyncInput with 5 elements"},
      {"nle_sync_audio", "[" + pkg + ",[\"r\",\"asset\"," + path + ",0,1,2],[" + ok + "]]", "fewer elements in array"},
      {"nle_sync_audio", "[" + pkg + ",true,[" + ok + "]]", "struct NleAudioSyncInput"},
      {"nle_sync_audio", "[" + pkg + ",[\"r\",\"asset\"," + path + ",0.5,1],[" + ok + "]]", "u64"},
      {"nle_sync_audio", "[" + pkg + ",[\"r\",\"asset\"," + path + ",-1,1],[" + ok + "]]", "u64"},
      {"nle_audio_envelope", "[" + pkg + "," + path + ",\"asset\"]", "struct NleAudioEnvelopeRequest with 4 elements"},
      {"nle_audio_envelope", "[" + pkg + "," + path + ",\"asset\",\"" + std::string(64, 'a') + "\",1]",
       "fewer elements in array"},
      {"nle_audio_envelope", "\"x\"", "struct NleAudioEnvelopeRequest"},
  };
  for (const Case& c : cases) {
    const std::string reply = call(c.command, "{\"request\":" + c.request + "}");
    EXPECT_TRUE(reply.starts_with("ERR ")) << c.request;
    EXPECT_NE(reply.find(c.text), std::string::npos) << c.request << "\n" << reply;
  }
  // The positional form of a good request is taken as the object form is.
  const std::string positional = call(
      "nle_sync_audio", "{\"request\":[" + pkg + ",[\"r\",\"asset\"," + path + ",0,1000000],[[\"o\",\"asset\"," + path +
                            ",0,1000000]]]}");
  EXPECT_FALSE(positional.starts_with("ERR ")) << positional;
  EXPECT_EQ(state->job_count(), 1u);
}

// Once no job thread can start (the program is ending), a sync request gets
// the reason, and its job ends "failed" with it rather than staying "queued":
// no start in progress nor a place of the sync pool is left held, so the
// jobs can still be frozen for an update.
TEST_F(SyncJob, AThreadThatCannotStartEndsTheJobFailed) {
  const std::string a = make_clip("a.m4a", "-f lavfi -i sine=d=1", "-c:a aac", media::MediaKind::Audio);
  state->end_jobs(app);
  const std::string args = request(input("r", a, 1'000'000), {input("o", a, 1'000'000)});
  for (std::size_t attempt = 1; attempt <= 2; ++attempt) {
    EXPECT_EQ(call("nle_sync_audio", args), "ERR Caption preparation worker: failed to spawn thread");
    ASSERT_EQ(state->job_count(), attempt);
  }
  std::vector<std::string> ids;
  state->walk([&](const update_safety::JobView& v) {
    ids.emplace_back(v.id);
    EXPECT_FALSE(v.busy);
    return true;
  });
  for (const std::string& id : ids) {
    const JobProgress job = state->get_job(id).value();
    EXPECT_EQ(job.kind, "audio-sync");
    EXPECT_EQ(job.phase, "failed");
    EXPECT_EQ(job.error.value_or(""), "failed to spawn thread");
    EXPECT_FALSE(job.audio_sync);
  }
  {
    JobKindPool& pool = state->pools().pool_for("audio-sync");
    std::lock_guard<std::mutex> lock(pool.mu);
    EXPECT_EQ(pool.in_use, 0u);
  }
  auto freeze = state->update_gate()->freeze_nle_jobs_for_update();
  ASSERT_TRUE(freeze.ok()) << text_of_error(freeze.error());
  EXPECT_EQ(freeze->jobs().size(), 2u);
}

TEST_F(SyncJob, ReferenceChangedAndCancelWhileQueued) {
  const std::string s = speech();
  const std::string ref = clip("ref.m4a", s, "anull", 1, 20);
  const std::string other = clip("other.m4a", s, "adelay=4000S", 2, 20);
  // Hold the one audio-sync place so the next jobs wait "queued".
  auto blocker = state->register_nle_job("audio-sync", 100, "test");
  ASSERT_TRUE(blocker.ok());
  auto place = acquire_job_kind_slot(app, **blocker, "audio-sync");
  ASSERT_TRUE(place);
  const std::string changed_id =
      job_id_of(call("nle_sync_audio", request(input("ref", ref), {input("a", other), input("b", other)})));
  const std::string cancelled_id = job_id_of(call("nle_sync_audio", request(input("ref", ref), {input("a", other)})));
  // The reference rewritten after the command checked it.
  {
    std::ofstream out(ref, std::ios::binary | std::ios::app);
    out << "more bytes";
  }
  ASSERT_TRUE(state->cancel_job(app, cancelled_id).ok());
  place.reset();
  const JobProgress changed = wait_terminal(changed_id);
  ASSERT_EQ(changed.phase, "completed") << changed.error.value_or("");
  for (const auto& r : (*changed.audio_sync)["results"]) {
    EXPECT_EQ(r["ok"], false);
    EXPECT_EQ(r["error"], "SOURCE_CHANGED");
  }
  const JobProgress cancelled = wait_terminal(cancelled_id);
  EXPECT_EQ(cancelled.phase, "cancelled");
  EXPECT_EQ(cancelled.completed, 0);
  EXPECT_FALSE(cancelled.error);
  EXPECT_FALSE(cancelled.audio_sync);
}

TEST_F(SyncJob, ReferenceRewrittenWhileFfmpegDecodes) {
  // Twenty minutes, so that FFmpeg is still reading the reference when it grows.
  const std::string long_one = make_clip("long.flac", "-f lavfi -i anoisesrc=d=1200:r=16000:s=5", "-c:a flac",
                                         media::MediaKind::Audio);
  const std::string other = make_clip("other.m4a", "-f lavfi -i anoisesrc=d=12:r=16000:s=6", "-c:a aac",
                                      media::MediaKind::Audio);
  const std::string id = job_id_of(call("nle_sync_audio", request(input("ref", long_one, 1'200'000'000ull),
                                                                  {input("a", other), input("b", other)})));
  auto job = state->find(id);
  ASSERT_TRUE(job);
  // The first child is the reference's decoder.
  std::uint32_t pid = 0;
  for (int i = 0; i < 20'000 && pid == 0 && !is_terminal_phase(job->snapshot().phase); ++i) {
    pid = job->child_pid.load();
    if (pid == 0) std::this_thread::sleep_for(std::chrono::microseconds(500));
  }
  if (pid == 0) GTEST_SKIP() << "the reference decode ended before it could be rewritten";
  {
    // Not held up by the decoder's reader (it carries no lease to break).
    std::ofstream out(long_one, std::ios::binary | std::ios::app);
    out << "more bytes";
  }
  // Still the same decoder after the write: its source check comes later.
  if (job->child_pid.load() != pid) GTEST_SKIP() << "the reference decode ended before it was rewritten";
  const JobProgress done = wait_terminal(id);
  ASSERT_EQ(done.phase, "completed") << done.error.value_or("");
  ASSERT_TRUE(done.audio_sync);
  ASSERT_EQ((*done.audio_sync)["results"].size(), 2u);
  for (const auto& r : (*done.audio_sync)["results"]) {
    EXPECT_EQ(r["ok"], false);
    EXPECT_EQ(r["error"], "SOURCE_CHANGED");
    EXPECT_EQ(r["lagUs"], 0);
  }
  EXPECT_EQ(job->child_pid.load(), 0u);
  EXPECT_NE(::kill(static_cast<pid_t>(pid), 0), 0);
}

TEST_F(SyncJob, CancelWhileFfmpegDecodes) {
  // Twenty minutes, so that FFmpeg is still decoding when the cancel comes.
  const std::string long_one = make_clip("long.flac", "-f lavfi -i anoisesrc=d=1200:r=16000:s=3", "-c:a flac",
                                         media::MediaKind::Audio);
  const std::string id = job_id_of(call("nle_sync_audio", request(input("ref", long_one, 1'200'000'000ull),
                                                                  {input("o", long_one, 1'200'000'000ull)})));
  auto job = state->find(id);
  ASSERT_TRUE(job);
  std::uint32_t pid = 0;
  for (int i = 0; i < 20'000 && pid == 0 && !is_terminal_phase(job->snapshot().phase); ++i) {
    pid = job->child_pid.load();
    if (pid == 0) std::this_thread::sleep_for(std::chrono::microseconds(500));
  }
  if (pid == 0) GTEST_SKIP() << "the decode ended before it could be cancelled";
  const auto asked = std::chrono::steady_clock::now();
  ASSERT_TRUE(state->cancel_job(app, id).ok());
  const JobProgress done = wait_terminal(id);
  // Reported, not asserted: a loaded machine decides the figure.
  std::printf("cancel to FFmpeg reaped: %lld ms\n", static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                        std::chrono::steady_clock::now() - asked).count()));
  EXPECT_EQ(done.phase, "cancelled");
  EXPECT_EQ(done.completed, 0);
  EXPECT_FALSE(done.error);
  EXPECT_FALSE(done.audio_sync);
  EXPECT_EQ(job->child_pid.load(), 0u);  // reaped: its end was seen
  EXPECT_FALSE(job->cleanup_unconfirmed.load());
  EXPECT_NE(::kill(static_cast<pid_t>(pid), 0), 0);
}

TEST(SyncDecode, ArgumentsAndSamples) {
  EXPECT_EQ(build_sync_decode_args(true, 0, 2'500'000),
            (std::vector<std::string>{"-hide_banner", "-nostdin", "-loglevel", "error", "-protocol_whitelist", "file", "-i",
                                      "/proc/self/fd/0", "-t", "2.500000", "-af", "aresample=async=1:first_pts=0", "-vn",
                                      "-ac", "1", "-ar", "8000", "-f", "s16le", "pipe:1"}));
  const auto with_start = build_sync_decode_args(true, 1, 2'500'000);
  EXPECT_EQ(with_start[4], "-ss");
  EXPECT_EQ(with_start[5], "0.000001");
  // An odd read followed by another gives the samples of one read.
  const std::string bytes = {'\x01', '\x02', '\x03', '\x04', '\xff', '\x7f'};
  SyncSampleReader split(2'500'000), whole(2'500'000);
  ASSERT_TRUE(split.push(bytes.substr(0, 3)));
  ASSERT_TRUE(split.push(bytes.substr(3)));
  ASSERT_TRUE(whole.push(bytes));
  EXPECT_EQ(split.samples(), whole.samples());
  EXPECT_EQ(whole.samples(), (std::vector<std::int16_t>{0x0201, 0x0403, 0x7fff}));
  // 20,000 expected samples: 52,000 are accepted, 52,768 are not.
  SyncSampleReader bounded(2'500'000);
  EXPECT_TRUE(bounded.push(std::string(104'000, '\0')));
  EXPECT_FALSE(bounded.push(std::string(1536, '\0')));
}

}  // namespace
}  // namespace vexlo::nle::audio

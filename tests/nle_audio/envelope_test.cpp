// Audio envelopes: the level bytes, the cache file's rules, and the command
// from its first call (a job) to the answer from the file.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "../nle_jobs/package_fixture.h"
#include "vexlo/nle/audio/audio_commands.h"
#include "vexlo/nle/audio/envelope_job.h"
#include "vexlo/nle/audio/envelope_levels.h"
#include "vexlo/nle/audio/envelope_cache.h"

namespace vexlo::nle::audio {

using vexlo::jobs::JobKindSlot;
using vexlo::jobs::BackgroundJob;
using vexlo::jobs::JobProgress;
using vexlo::jobs::acquire_job_kind_slot;

namespace {

std::string floats(const std::vector<float>& values) {
  std::string out(values.size() * 4, '\0');
  std::memcpy(out.data(), values.data(), out.size());
  return out;
}

TEST(EnvelopeLevels, Buckets) {
  EXPECT_EQ(envelope_level(0, 40), 0);
  EXPECT_EQ(envelope_level(40, 40), 240);  // constant full scale
  EnvelopeDecoder d;
  std::vector<float> bucket(40, 1.5f);  // counts as 1.0
  bucket[3] = NAN;                      // counts as 0 but takes its place
  bucket[4] = INFINITY;
  const std::string bytes = floats(bucket) + floats(std::vector<float>(40, 0.0f)) + floats({0.5f, -0.5f, 0.5f});
  d.push(bytes.substr(0, 7));  // a sample split across reads
  d.push(bytes.substr(7));
  d.push("\x01\x02");  // stray bytes at the end are ignored
  auto levels = d.finish();
  ASSERT_TRUE(levels.ok());
  ASSERT_EQ(levels->size(), 3u);
  EXPECT_EQ(static_cast<unsigned char>((*levels)[0]), envelope_level(38, 40));
  EXPECT_EQ(static_cast<unsigned char>((*levels)[1]), 0);
  // The partial last bucket of 3 samples: mean square 0.25 → -6.02 dB.
  EXPECT_EQ(static_cast<unsigned char>((*levels)[2]), 228);
  EnvelopeDecoder empty;
  empty.push("\x01\x02\x03");
  EXPECT_EQ(empty.finish().error().message, "Audio envelope returned no samples");

  // Inputs shorter than a bucket still give one level, over the samples
  // there are; a 41st sample opens a second bucket.
  auto one_loud = [](std::size_t n) {
    std::vector<float> v(n, 0.0f);
    v[0] = 1.0f;
    return v;
  };
  struct Row {
    std::vector<float> samples;
    std::string levels;
  };
  const Row rows[] = {
      {{0.5f}, "\xE4"},                               // mean square 0.25: -6.02 dB → 228
      {{1.0f}, "\xF0"},                               // full scale → 240
      {{0.0f}, std::string(1, '\0')},                 // silence → 0
      {std::vector<float>(39, 0.5f), "\xE4"},         // 39 samples of the same level
      {one_loud(39), "\xD0"},                         // 1/39: -15.91 dB → 208
      {std::vector<float>(40, 0.5f), "\xE4"},         // exactly one bucket
      {std::vector<float>(41, 0.5f), "\xE4\xE4"},     // one bucket and one sample
  };
  for (const Row& row : rows) {
    EnvelopeDecoder one;
    const std::string bytes = floats(row.samples);
    for (char b : bytes) one.push(std::string(1, b));  // byte by byte
    auto got = one.finish();
    ASSERT_TRUE(got.ok()) << row.samples.size();
    EXPECT_EQ(*got, row.levels) << row.samples.size() << " samples";
  }
}

TEST(EnvelopeLevels, SixHoursAndOneSampleMore) {
  const std::string chunk(40 * 4 * 10'000, '\0');
  EnvelopeDecoder exact, over;
  for (int i = 0; i < 432; ++i) {
    exact.push(chunk);
    over.push(chunk);
  }
  over.push(std::string(4, '\0'));
  auto ok = exact.finish();
  ASSERT_TRUE(ok.ok());
  EXPECT_EQ(ok->size(), 4'320'000u);
  EXPECT_EQ(over.finish().error().message, "AUDIO_ENVELOPE_TOO_LONG: the audio is longer than 6 hours");
}

TEST(EnvelopeFile, Rules) {
  const std::string fp = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
  std::string upper = fp;
  for (char& c : upper) c = static_cast<char>(std::toupper(c));
  const std::string file = encode_audio_envelope_file(upper, std::string(10, '\x05'));
  EXPECT_EQ(file.substr(8, 64), fp);  // stored in lower case
  EXPECT_EQ(read_audio_envelope_file(file, upper), std::string(10, '\x05'));
  EXPECT_FALSE(read_audio_envelope_file(file + "x", fp));  // count 10, 11 levels
  std::string other_bucket = file;
  other_bucket[72] = static_cast<char>(4000 & 0xFF);
  other_bucket[73] = static_cast<char>(4000 >> 8);
  EXPECT_FALSE(read_audio_envelope_file(other_bucket, fp));
  EXPECT_FALSE(read_audio_envelope_file(file.substr(0, 76) + std::string(4, '\0'), fp));  // 80 bytes, count 0
  std::string stored_upper = file;
  stored_upper.replace(8, 64, upper);
  EXPECT_FALSE(read_audio_envelope_file(stored_upper, fp));
  EXPECT_FALSE(read_audio_envelope_file(file, std::string(64, 'f')));
  const std::string largest = encode_audio_envelope_file(fp, std::string(4'320'000, '\x01'));
  EXPECT_TRUE(read_audio_envelope_file(largest, fp));
}

std::string job_id_of(const json::Value& v) { return v["job"].is_null() ? "" : v["job"].value("jobId", ""); }

struct EnvelopeCommand : nle::testing::PackageFixture {
  EnvelopeCommand() { register_nle_audio_commands(table, states, states, states, states, states); }
  json::Value envelope(const std::string& path, const std::string& id, const std::string& fp) {
    const std::string reply = call("nle_audio_envelope", "{\"request\":{\"projectPath\":\"" + root + "\",\"assetPath\":\"" +
                                                             path + "\",\"assetId\":\"" + id + "\",\"fingerprint\":\"" +
                                                             fp + "\"}}");
    if (reply.starts_with("ERR ")) return json::Value(reply);
    auto v = json::parse_value(reply);
    EXPECT_TRUE(v.ok()) << reply;
    return v.ok() ? *v : json::Value(reply);
  }
};

TEST_F(EnvelopeCommand, JobThenLevelsFromTheFile) {
  const std::string clip =
      make_clip("tone.m4a", "-f lavfi -i sine=frequency=300:sample_rate=48000:duration=2", "-af volume=0.5 -c:a aac",
                media::MediaKind::Audio);
  const std::string fp = fingerprint_of(clip);
  std::string upper = fp;
  for (char& c : upper) c = static_cast<char>(std::toupper(c));
  // Both analysis places taken: the job waits "queued" and stays in flight.
  std::vector<std::shared_ptr<BackgroundJob>> blockers;
  std::vector<JobKindSlot> places;
  for (int i = 0; i < 2; ++i) {
    blockers.push_back(*state->register_nle_job("analysis", 100, "test"));
    places.push_back(std::move(*acquire_job_kind_slot(app, *blockers.back(), "analysis")));
  }
  const json::Value first = envelope(clip, "tone", fp);
  EXPECT_EQ(first["bucketUs"], 5000);
  EXPECT_TRUE(first["levels"].is_null());
  EXPECT_EQ(first["job"]["kind"], "analysis");
  EXPECT_EQ(first["job"]["backend"], "ffmpeg-audio-envelope");
  EXPECT_EQ(first["job"]["phase"], "queued");
  EXPECT_EQ(job_id_of(envelope(clip, "tone", upper)), job_id_of(first));
  const json::Value other = envelope(clip, "tone", std::string(64, 'a'));
  EXPECT_NE(job_id_of(other), job_id_of(first));
  ASSERT_TRUE(state->cancel_job(app, job_id_of(other)).ok());
  places.clear();
  EXPECT_EQ(wait_terminal(job_id_of(other)).phase, "cancelled");
  const JobProgress done = wait_terminal(job_id_of(first));
  ASSERT_EQ(done.phase, "completed") << done.error.value_or("");
  for (int i = 0; i < 200 && audio_envelope_jobs_in_flight() != 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));

  const json::Value cached = envelope(clip, "tone", upper);
  EXPECT_TRUE(cached["job"].is_null());
  ASSERT_TRUE(cached["levels"].is_string());
  const std::string b64 = cached["levels"];
  EXPECT_NEAR(static_cast<double>(b64.size()), 400.0 * 4 / 3, 8.0);  // 2 s of 5 ms levels
  EXPECT_EQ(state->job_count(), 4u);  // two blockers, the envelope and the cancelled one; no new job
}

TEST_F(EnvelopeCommand, RefusalsAndAThreadThatCannotStart) {
  const std::string clip = make_clip("t.m4a", "-f lavfi -i sine=d=1", "-c:a aac", media::MediaKind::Audio);
  const std::string fp = fingerprint_of(clip);
  EXPECT_EQ(envelope(clip, "a b", fp), "ERR Asset cache id is invalid");
  EXPECT_EQ(envelope(clip, "t", fp.substr(1) + "g"), "ERR Audio envelope fingerprint is invalid");
  EXPECT_EQ(envelope(clip, "t", fp.substr(1)), "ERR Audio envelope fingerprint is invalid");
  EXPECT_EQ(envelope(dir / "missing.m4a", "t", fp), "ERR Audio envelope source is offline");
  // At the program's end no job thread starts: the job ends "failed" and
  // leaves no entry behind, so a later request is not stuck with it.
  state->end_jobs(app);
  const json::Value refused = envelope(clip, "t", fp);
  EXPECT_EQ(refused, "ERR Caption preparation worker: failed to spawn thread");
  EXPECT_EQ(audio_envelope_jobs_in_flight(), 0u);
  bool failed = false;
  state->walk([&](const update_safety::JobView& v) {
    failed = failed || v.phase == "failed";
    return true;
  });
  EXPECT_TRUE(failed);
}

}  // namespace
}  // namespace vexlo::nle::audio

// The stream probe on files made by FFmpeg, the probe record's JSON, the
// fingerprint, and the checks of an encoded output, FFprobe's deadline
// included.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "vexlo/media_probe/asset_probe.h"
#include "vexlo/media_probe/output_verification.h"

namespace vexlo::nle {

using vexlo::media_probe::EncodedOutputExpectation;
using vexlo::media_probe::NleAssetProbe;
using vexlo::media_probe::StreamFacts;
using vexlo::media_probe::check_encoded_output;
using vexlo::media_probe::inspect_media_source_file;
using vexlo::media_probe::kAlphaUnknown;
using vexlo::media_probe::packet_count_deadline;
using vexlo::media_probe::probe_alpha;
using vexlo::media_probe::probe_media_asset;
using vexlo::media_probe::serialize_asset_probe;
using vexlo::media_probe::stream_facts_from_probe;
using vexlo::media_probe::verify_encoded_output;

namespace {

namespace stdfs = std::filesystem;

// Fixture for the tests that need real media. The files are made once per suite in a static
// directory, and the tests that use them add files of their own next to them, so a new test must
// pick a name that no other test counts on being absent, such as missing.webm or missing.mp4.
class Probe : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The process id in the name keeps two test processes that run at once out of each other's
    // files.
    dir = stdfs::temp_directory_path() / ("nle-probe-" + std::to_string(::getpid()));
    stdfs::create_directories(dir);
    const std::string q = "ffmpeg -v error -y ";
    const std::string d = dir.string() + "/";
    // The order matters: portrait.mp4 is a stream copy of landscape.mp4, so its source has to be
    // made first. Output names are relative because the command changes into the directory before
    // it starts FFmpeg.
    const char* made[] = {
        "-f lavfi -i testsrc=size=64x48:rate=30000/1001 -t 0.5 -c:v libx264 -pix_fmt yuv420p ntsc.mp4",
        "-f lavfi -i testsrc=size=192x108:rate=10 -t 0.3 -c:v libx264 -pix_fmt yuv420p landscape.mp4",
        // A stream copy keeps the rotation as the stream's display matrix.
        "-i landscape.mp4 -c copy -metadata:s:v:0 rotate=90 portrait.mp4",
        "-f lavfi -i color=c=red@0.5:size=32x32:rate=10,format=yuva420p -t 0.3 -c:v libvpx-vp9 -pix_fmt yuva420p "
        "alpha.webm",
        "-f lavfi -i sine=frequency=440:sample_rate=48000 -t 0.2 -ac 2 song.wav",
        "-f lavfi -i color=c=blue:size=16x16 -frames:v 1 -f image2 -c:v png clip.PNG",
        "-f lavfi -i testsrc=size=64x48:rate=10 -f lavfi -i sine=sample_rate=48000 -t 1 -c:v libx264 -pix_fmt yuv420p "
        "-c:a aac -shortest tenfps.mp4",
    };
    // The shell's && makes the status nonzero when either the cd or FFmpeg fails, and the ASSERT
    // stops the loop there, so no later entry runs on a file that was not made.
    for (const char* args : made) {
      const std::string cmd = "cd " + dir.string() + " && " + q + args;
      ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    }
    (void)d;
  }
  // Removes the files the tests wrote as well, the fake ffprobe folder included.
  static void TearDownTestSuite() { stdfs::remove_all(dir); }
  static std::string at(const char* name) { return (dir / name).string(); }
  static stdfs::path dir;
};
stdfs::path Probe::dir;

// Runs real files through the whole probe. The NTSC rate must come back as the exact fraction
// 30000/1001, not as a rounded 29.97, and the 192x108 picture with a 90 degree rotation must be
// reported as it is displayed, 108x192.
TEST_F(Probe, StreamFactsOfMadeFiles) {
  struct Case {
    const char* file;
    const char* kind;
    std::optional<std::uint32_t> width, height;
    // An empty rate means that the rate is not compared, unlike the other optional columns, where
    // empty means that the probe must report nothing.
    std::optional<std::pair<std::uint32_t, std::uint32_t>> rate;
    bool alpha;
    std::optional<std::uint32_t> channels, sample_rate;
    // song.wav expects no codec although it holds an audio stream.
    bool has_codec;
  };
  const Case cases[] = {
      {"ntsc.mp4", "video", 64, 48, std::pair{30000u, 1001u}, false, {}, {}, true},
      {"portrait.mp4", "video", 108, 192, std::pair{10u, 1u}, false, {}, {}, true},
      {"alpha.webm", "video", 32, 32, std::pair{10u, 1u}, true, {}, {}, true},
      {"song.wav", "audio", {}, {}, {}, false, 2u, 48000u, false},
      {"clip.PNG", "image", 16, 16, {}, false, {}, {}, true},
  };
  for (const Case& c : cases) {
    const NleAssetProbe p = probe_media_asset(at(c.file));
    SCOPED_TRACE(c.file);
    EXPECT_FALSE(p.offline);
    EXPECT_EQ(p.streams.kind, c.kind);
    EXPECT_EQ(p.streams.width, c.width);
    EXPECT_EQ(p.streams.height, c.height);
    if (c.rate) {
      // Fatal, because the next two lines dereference the optional.
      ASSERT_TRUE(p.streams.frame_rate.has_value());
      EXPECT_EQ(p.streams.frame_rate->numerator, c.rate->first);
      EXPECT_EQ(p.streams.frame_rate->denominator, c.rate->second);
    }
    EXPECT_EQ(p.streams.has_alpha, c.alpha);
    EXPECT_EQ(p.streams.audio_channels, c.channels);
    EXPECT_EQ(p.streams.sample_rate, c.sample_rate);
    EXPECT_EQ(p.streams.codec.has_value(), c.has_codec);
  }
}

// The answer has three values, so a caller can tell a file without alpha (0) from one that could
// not be probed. missing.webm is never created.
TEST_F(Probe, AlphaAnswers) {
  EXPECT_EQ(probe_alpha(at("alpha.webm")), 1);
  EXPECT_EQ(probe_alpha(at("ntsc.mp4")), 0);
  EXPECT_EQ(probe_alpha(at("missing.webm")), kAlphaUnknown);
}

// Covers what identifies a file apart from its streams: the partial digest, the length, and the
// record that stands in for a file that cannot be opened.
TEST_F(Probe, FingerprintsAndTheOfflineRecord) {
  const std::string empty = at("empty.mov");
  std::ofstream(empty).close();
  const NleAssetProbe e = probe_media_asset(empty);
  // An empty file is not offline: it gets a digest of its own, different from the 64 zeros of the
  // offline record below.
  EXPECT_EQ(e.file.partial_sha256, "af5570f5a1810b7af78caf4bc70a660f0df51e42baf91d4de5b2328de0e83dfc");
  EXPECT_EQ(e.file.byte_length, 0u);
  // There is no stream to judge by here, so the kind cannot come from the content.
  EXPECT_EQ(e.streams.kind, "video");
  EXPECT_FALSE(e.streams.duration_us.has_value());

  const std::string mib(1024 * 1024, 'x');
  // The stream is a temporary that closes at the end of the statement, so the whole file is on
  // disk before it is fingerprinted.
  std::ofstream(at("a.bin"), std::ios::binary) << mib << "tail-one";
  std::ofstream(at("b.bin"), std::ios::binary) << mib << "tail-two";
  std::ofstream(at("c.bin"), std::ios::binary) << mib << "longer-tail";
  const auto fa = inspect_media_source_file(at("a.bin")).value().partial_sha256;
  // Both files are 1,048,576 + 8 bytes and differ in their last three, yet share a fingerprint:
  // bytes that far in are not hashed. c.bin has the same first MiB but is 1,048,576 + 11 bytes
  // long, and must differ.
  EXPECT_EQ(fa, inspect_media_source_file(at("b.bin")).value().partial_sha256);
  EXPECT_NE(fa, inspect_media_source_file(at("c.bin")).value().partial_sha256);

  const std::string missing = at("missing.mp4");
  EXPECT_EQ(inspect_media_source_file(missing).error().message, "Asset is offline");
  // A directory exists but is not a media file, and gives the same error as a path with nothing
  // behind it.
  EXPECT_EQ(inspect_media_source_file(dir.string()).error().message, "Asset is offline");
  // The whole text is compared, so key order and the explicit nulls are part of the contract. The
  // path goes in unescaped, which holds as long as the temporary directory's name needs no JSON
  // escapes.
  EXPECT_EQ(serialize_asset_probe(probe_media_asset(missing)),
            "{\"path\":\"" + missing +
                "\",\"byteLength\":0,\"modifiedTimeMs\":0,\"partialSha256\":\"" + std::string(64, '0') +
                "\",\"offline\":true,\"kind\":\"video\",\"durationUs\":null,\"width\":null,\"height\":null,"
                "\"frameRate\":null,\"codec\":null,\"variableFrameRate\":false,\"audioChannels\":null,"
                "\"sampleRate\":null,\"hasAlpha\":false}");
}

// Feeds hand-written ffprobe answers straight to the parser, so no process runs. The path still
// matters, since its extension takes part in choosing the kind.
TEST(ProbeJson, ReadsFfprobeAnswers) {
  auto facts = [](const char* path, const char* text) {
    return stream_facts_from_probe(path, json::parse_value(text).value());
  };
  struct Case {
    const char* path;
    const char* json;
    // A video stream makes song.M4A a video even when an audio stream comes first, but clip.PNG
    // stays an image in spite of its video stream. With no streams the extension decides, and an
    // unknown one gives video.
    const char* kind;
    // Microseconds, with halves rounded up: 0.0000025 s is 2.5 and gives 3, where rounding to even
    // would give 2. A zero or unreadable duration is absent, not 0.
    std::optional<std::uint64_t> duration;
    // Set when the nominal and average rates disagree by more than a small tolerance: 30 against
    // 299/10 = 29.9 is variable, 30 against 29999/1000 = 29.999 is not.
    bool variable;
    // Display size, not stored size: a rotation of -90 swaps 1920x1080 to 1080x1920, and a 2:1
    // sample aspect ratio widens 100 to 200 while the height stays 50.
    std::optional<std::uint32_t> width, height;
    // Comes from the pixel format or from the alpha_mode tag. Both match in any letter case and
    // the tag's value is trimmed, so " 1 " counts, while "0" does not.
    bool alpha;
  };
  const Case cases[] = {
      {"a.mp4", R"({"format":{"duration":"N/A"}})", "video", {}, false, {}, {}, false},
      {"a.mp4", R"({"format":{"duration":"0.000000"}})", "video", {}, false, {}, {}, false},
      {"a.mp4", R"({"format":{"duration":"0.0000005"}})", "video", 1, false, {}, {}, false},
      {"a.mp4", R"({"format":{"duration":"0.0000025"}})", "video", 3, false, {}, {}, false},
      {"a.mp4", R"({"streams":[{"codec_type":"video","r_frame_rate":"30/1","avg_frame_rate":"299/10"}]})", "video", {},
       true, {}, {}, false},
      {"a.mp4", R"({"streams":[{"codec_type":"video","r_frame_rate":"30/1","avg_frame_rate":"29999/1000"}]})", "video",
       {}, false, {}, {}, false},
      {"a.mp4", R"({"streams":[{"codec_type":"video","width":1920,"height":1080,"side_data_list":[{"rotation":-90}]}]})",
       "video", {}, false, 1080, 1920, false},
      {"a.mp4", R"({"streams":[{"codec_type":"video","width":100,"height":50,"sample_aspect_ratio":"2:1"}]})", "video",
       {}, false, 200, 50, false},
      {"a.mov", R"({"streams":[{"codec_type":"video","pix_fmt":"YUVA420P"}]})", "video", {}, false, {}, {}, true},
      {"a.webm", R"({"streams":[{"codec_type":"video","pix_fmt":"yuv420p","tags":{"ALPHA_MODE":" 1 "}}]})", "video", {},
       false, {}, {}, true},
      {"a.webm", R"({"streams":[{"codec_type":"video","pix_fmt":"yuv420p","tags":{"alpha_mode":"0"}}]})", "video", {},
       false, {}, {}, false},
      {"song.M4A", R"({"streams":[{"codec_type":"audio"},{"codec_type":"video"}]})", "video", {}, false, {}, {}, false},
      {"clip.PNG", R"({"streams":[{"codec_type":"video"}]})", "image", {}, false, {}, {}, false},
      {"noext", "{}", "video", {}, false, {}, {}, false},
      {"x.flac", "{}", "audio", {}, false, {}, {}, false},
  };
  for (const Case& c : cases) {
    const StreamFacts f = facts(c.path, c.json);
    // The JSON is part of the trace because many rows share the path a.mp4.
    SCOPED_TRACE(std::string(c.path) + " " + c.json);
    EXPECT_EQ(f.kind, c.kind);
    EXPECT_EQ(f.duration_us, c.duration);
    EXPECT_EQ(f.variable_frame_rate, c.variable);
    EXPECT_EQ(f.width, c.width);
    EXPECT_EQ(f.height, c.height);
    EXPECT_EQ(f.has_alpha, c.alpha);
  }
  // A rate with a zero denominator is reported as absent, so no caller divides by it.
  EXPECT_FALSE(facts("a.mp4", R"({"streams":[{"codec_type":"video","r_frame_rate":"0/0"}]})").frame_rate.has_value());
}

TEST(Verification, ChecksRunInOrderWithTheirTexts) {
  // Builds an ffprobe answer with numbers as quoted strings, the way ffprobe prints them.
  // extra_audio is pasted inside the streams array after the video stream, so it must begin with a
  // comma.
  auto probe = [](const char* duration, const char* packets, const char* extra_audio = "") {
    return std::string(R"({"format":{"duration":")") + duration + R"("},"streams":[{"codec_type":"video","nb_read_packets":")" +
           packets + R"(","width":64,"height":48,"r_frame_rate":"30/1","avg_frame_rate":"30/1"})" + extra_audio + "]}";
  };
  // The numbers agree with each other: 300 frames in 10 s is 30 FPS. A row then breaks one of them
  // through the JSON alone.
  EncodedOutputExpectation base;
  base.duration_us = 10'000'000;
  base.frame_count = 300;
  base.width = 64;
  base.height = 48;
  base.rate_numerator = 30;
  base.rate_denominator = 1;
  EncodedOutputExpectation audio = base;
  audio.audio_expected = true;
  // With this flag the rate the file declares is what counts: 300 packets in 10.5 s measure 28.571
  // FPS, yet the row is sound because the stream says 30/1.
  EncodedOutputExpectation declared = base;
  declared.declared_rate_check = true;
  struct Case {
    std::string json;
    // Without an expectation, what is left to check is that there are video frames and a duration
    // above zero.
    std::optional<EncodedOutputExpectation> expect;
    std::string error;  // empty: sound
  };
  // The rows sit on both sides of the limits. 9.75 s of 10 passes and 9.74 is truncated. 297 of
  // 300 frames pass the count but measure 29.7 FPS, while 296 fail the count first, though their
  // rate is off too. 300 / 10.0067 = 29.980 is refused and 300 / 10.0017 = 29.995 accepted. Audio
  // may start at -0.040 s but not at 0.060 s.
  const Case cases[] = {
      {probe("9.75", "300"), declared, ""},
      {probe("9.74", "300"), base, "Encoded output is truncated (9.740s of 10.000s)"},
      {probe("10", "297"), base, "Encoded output frame rate is 29.700 FPS, expected 30.000 FPS"},
      {probe("10", "296"), base, "Encoded output is missing frames (296 of 300)"},
      {probe("10.0067", "300"), base, "Encoded output frame rate is 29.980 FPS, expected 30.000 FPS"},
      {probe("10.0017", "300"), base, ""},
      {probe("10", "N/A"), std::nullopt, "Encoded output has no decodable video frames or duration"},
      {probe("0", "1"), std::nullopt, "Encoded output has no decodable video frames or duration"},
      {probe("0.1", "1"), std::nullopt, ""},
      {probe("10", "300"), audio, "Encoded output is missing the expected audio track"},
      {probe("10", "300", R"(,{"codec_type":"audio","start_time":"0.060000","duration":"10.0"})"), audio,
       "Encoded audio timing is invalid (start 0.060s, duration 10.000s)"},
      {probe("10", "300", R"(,{"codec_type":"audio","start_time":"-0.040000","duration":"10.0"})"), audio, ""},
      {probe("10.5", "300"), declared, ""},
  };
  for (const Case& c : cases) {
    Status got = check_encoded_output(json::parse_value(c.json).value(), c.expect);
    // A sound status maps to the empty string, so error() is not called on it.
    EXPECT_EQ(got.ok() ? std::string() : got.error().message, c.error) << c.json;
  }
  // Only nb_read_packets counts when present; two video streams give the larger count.
  EXPECT_FALSE(check_encoded_output(json::parse_value(R"({"format":{"duration":"1"},"streams":[{"codec_type":"video","nb_read_packets":"N/A","nb_read_frames":"30"}]})").value(), std::nullopt).ok());
  // With the packet key absent, the frame count stands in: the same 30 that did not help above is
  // enough here.
  EXPECT_TRUE(check_encoded_output(json::parse_value(R"({"format":{"duration":"1"},"streams":[{"codec_type":"video","nb_read_frames":"30"}]})").value(), std::nullopt).ok());
}

// First a real one-second file against matching and then wrong expectations, then an ffprobe that
// never answers.
TEST_F(Probe, VerifiesARealFileAndKillsAHangingFfprobeAtItsDeadline) {
  EncodedOutputExpectation e;
  e.duration_us = 1'000'000;
  e.frame_count = 10;
  e.width = 64;
  e.height = 48;
  e.rate_numerator = 10;
  e.audio_expected = true;
  e.declared_rate_check = true;
  const Status sound = verify_encoded_output(at("tenfps.mp4"), e);
  // The message is streamed only when the expectation fails, so error() is not reached on an ok
  // status.
  EXPECT_TRUE(sound.ok()) << sound.error().message;
  e.width = 640;
  EXPECT_EQ(verify_encoded_output(at("tenfps.mp4"), e).error().message,
            "Encoded output dimensions are 64x48, expected 640x48");

  const stdfs::path fake = dir / "hang";
  stdfs::create_directories(fake);
  // The background sleep inherits the script's output handles and outlives the script's own
  // process, which exec turns into the second sleep. Killing that one process and then waiting for
  // the end of output would therefore still wait out the 300 seconds.
  std::ofstream(fake / "ffprobe") << "#!/bin/sh\nsleep 300 &\nexec sleep 300\n";
  // A file written through ofstream has no execute permission, and without it the fake could not
  // be started.
  stdfs::permissions(fake / "ffprobe", stdfs::perms::owner_all);
  ::setenv("VEXLO_FFMPEG_DIR", fake.c_str(), 1);
  const Status hung = verify_encoded_output(at("tenfps.mp4"), std::nullopt, std::chrono::milliseconds(300));
  ::unsetenv("VEXLO_FFMPEG_DIR");
  // The variable is unset before this point because a failed ASSERT leaves the test, and later
  // probes would then still find the fake ffprobe.
  ASSERT_FALSE(hung.ok());
  EXPECT_NE(hung.error().message.find("did not finish"), std::string::npos) << hung.error().message;
  EXPECT_EQ(packet_count_deadline(0), std::chrono::milliseconds(30'000));
  // 3 GiB adds 45 s to the 30 s base, which fits 15 s per GiB. The ull suffix is needed, as 3 <<
  // 30 does not fit in an int.
  EXPECT_EQ(packet_count_deadline(3ull << 30), std::chrono::milliseconds(75'000));
}

}  // namespace
}  // namespace vexlo::nle

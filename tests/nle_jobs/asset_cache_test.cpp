// The asset cache id, the analysis record and its loader, the waveform peak
// fold and the package path rules.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>

#include "../media/media_test_support.h"
#include "vexlo/jobs/asset_cache.h"
#include "vexlo/nle/jobs/waveform_peaks.h"

namespace vexlo::nle {

using vexlo::jobs::NleAssetAnalysis;
using vexlo::jobs::analysis_cache_paths;
using vexlo::jobs::is_partial_sha256_text;
using vexlo::jobs::load_cached_asset_analysis;
using vexlo::jobs::parse_asset_analysis;
using vexlo::jobs::serialize_asset_analysis;
using vexlo::jobs::serialize_asset_analysis_reply;
using vexlo::jobs::validate_asset_cache_id;
using vexlo::nle::media_jobs::WaveformPeakAccumulator;
using vexlo::nle::media_jobs::WaveformPeaks;
using vexlo::nle::media_jobs::initial_waveform_bucket;

namespace {

using media::testing::Scratch;
namespace stdfs = std::filesystem;

// Checks the stored analysis record as text, as a file in a package and as a reply, and the fold
// that makes its peaks. The message_of pair turns a Status or a Result into its error message,
// with an empty string for success, so refusals and acceptances are compared in the same way.
// Parsing looks at the shape of the JSON alone, while load_cached_asset_analysis also holds the
// record to the wanted fingerprint, the waveform version and the limits on size. The accumulator
// tests build raw float bytes with samples, push them, and then call finish for the peaks.
std::string message_of(const Status& s) { return s.ok() ? "" : s.error().message; }
template <class T>
std::string message_of(const Result<T>& r) {
  return r.ok() ? "" : r.error().message;
}

TEST(AssetCache, CacheIdsAndFingerprints) {
  // The longest id allowed is 160 characters, and letters, digits, underscore and hyphen all pass.
  EXPECT_EQ(message_of(validate_asset_cache_id(std::string(160, 'a'))), "");
  EXPECT_EQ(message_of(validate_asset_cache_id("clip_1-A")), "");
  for (std::string bad : {std::string(161, 'a'), std::string("a.b"), std::string(""), std::string("a b")})
    EXPECT_EQ(message_of(validate_asset_cache_id(bad)), "Asset cache id is invalid") << bad;
  // A fingerprint is 64 hex digits, and capitals pass this check of form; whether they match a
  // stored record is decided by the loader.
  EXPECT_TRUE(is_partial_sha256_text(std::string(64, 'A')));
  EXPECT_FALSE(is_partial_sha256_text(std::string(63, 'a')));
  EXPECT_FALSE(is_partial_sha256_text(std::string(65, 'a')));
  EXPECT_FALSE(is_partial_sha256_text(std::string(63, 'a') + "g"));
}

TEST(AssetCache, RecordRoundTripAndLoaderRules) {
  Scratch dir;
  const std::string pkg = dir / "P.vexlo";
  stdfs::create_directories(stdfs::path(pkg) / "cache/waveforms");
  const std::string fp(64, 'a');
  // These peaks are exact in binary, so their decimal text is short and can be written out in full
  // below.
  NleAssetAnalysis a{"a1", fp, std::nullopt, analysis_cache_paths(pkg, "a1").record, 2, 3, 8000, {0.5f, 0.25f, 1.0f}};
  const std::string text = serialize_asset_analysis(a);
  EXPECT_EQ(text, "{\"assetId\":\"a1\",\"fingerprint\":\"" + fp + "\",\"thumbnailPath\":null,\"waveformPath\":\"" +
                      *a.waveform_path + "\",\"waveformVersion\":2,\"waveformBucketSamples\":3,"
                      "\"waveformSampleRate\":8000,\"peaks\":[0.5,0.25,1.0]}");
  const std::string record = analysis_cache_paths(pkg, "a1").record;
  // The record hasn't been written yet, so the loader fails on reading. Only the start of the
  // message is compared, because what follows it is the detail of the failure.
  EXPECT_EQ(message_of(load_cached_asset_analysis(pkg, "a1", fp)).rfind("Read media analysis: ", 0), 0u);
  media::testing::write_file(record, text);
  auto loaded = load_cached_asset_analysis(pkg, "a1", fp);
  ASSERT_TRUE(loaded.ok());
  EXPECT_EQ(loaded->peaks, a.peaks);
  // The fingerprint is compared exactly, case included.
  EXPECT_EQ(message_of(load_cached_asset_analysis(pkg, "a1", std::string(64, 'A'))), "Media analysis cache is invalid");

  // Changes a copy of the good record, writes it over the same file and gives the loader's
  // message. As every call starts again from a, one case can't carry its damage into the next.
  auto with = [&](auto change) {
    NleAssetAnalysis b = a;
    change(b);
    media::testing::write_file(record, serialize_asset_analysis(b));
    return message_of(load_cached_asset_analysis(pkg, "a1", fp));
  };
  EXPECT_EQ(with([](NleAssetAnalysis& b) { b.waveform_version = 1; }), "Media analysis cache is invalid");
  // The limit is inclusive: 100,000 peaks load, one more is refused.
  EXPECT_EQ(with([](NleAssetAnalysis& b) { b.peaks.assign(100'001, 0.5f); }), "Media analysis cache is invalid");
  EXPECT_EQ(with([](NleAssetAnalysis& b) { b.peaks.assign(100'000, 0.5f); }), "");
  media::testing::write_file(record, "{\"assetId\":");
  EXPECT_EQ(message_of(load_cached_asset_analysis(pkg, "a1", fp)).rfind("Parse media analysis: ", 0), 0u);
  // One byte past the limit, 16,777,217 bytes, and the answer is about the size instead of a parse
  // error.
  media::testing::make_sized_file(record, 16 * 1024 * 1024 + 1);
  EXPECT_EQ(message_of(load_cached_asset_analysis(pkg, "a1", fp)), "Media analysis exceeds the 16 MiB safety limit");
}

TEST(AssetCache, StoredRecordReadsAndWritesBackByteForByte) {
  const std::string fp(64, 'b');
  // Text that is read and written back has to come out the same, down to 0.00003, which must not
  // turn into exponent form. The second record has waveform version 1, which parses here although
  // the loader refuses it.
  const std::string stored[] = {
      "{\"assetId\":\"a1\",\"fingerprint\":\"" + fp +
          "\",\"thumbnailPath\":\"/p/cache/thumbnails/a1.png\",\"waveformPath\":null,\"waveformVersion\":2,"
          "\"waveformBucketSamples\":288,\"waveformSampleRate\":8000,\"peaks\":[0.0,1.0,0.125,0.00003]}",
      "{\"assetId\":\"clip_2\",\"fingerprint\":\"" + fp +
          "\",\"thumbnailPath\":null,\"waveformPath\":null,\"waveformVersion\":1,"
          "\"waveformBucketSamples\":0,\"waveformSampleRate\":44100,\"peaks\":[]}",
  };
  for (const std::string& text : stored) {
    auto read = parse_asset_analysis(text);
    ASSERT_TRUE(read.ok()) << read.error().message;
    EXPECT_EQ(serialize_asset_analysis(*read), text);
  }
}

TEST(AssetCache, ReplyListsTheRecordThenItsMediaResources) {
  const NleAssetAnalysis a{"a1", "f", "/t.png", std::nullopt, 2, 3, 8000, {0.5f}};
  EXPECT_EQ(serialize_asset_analysis_reply(a, {}),
            "{\"assetId\":\"a1\",\"fingerprint\":\"f\",\"thumbnailPath\":\"/t.png\",\"waveformPath\":null,"
            "\"waveformVersion\":2,\"waveformBucketSamples\":3,\"waveformSampleRate\":8000,\"peaks\":[0.5],"
            "\"mediaResources\":[]}");
  // The resources are written as they are passed in and aren't matched to the record: /w.json is
  // listed although the record's waveform path is null.
  EXPECT_EQ(serialize_asset_analysis_reply(a, {{"/t.png", "vexlo-media://m/1"}, {"/w.json", "vexlo-media://m/2"}}),
            "{\"assetId\":\"a1\",\"fingerprint\":\"f\",\"thumbnailPath\":\"/t.png\",\"waveformPath\":null,"
            "\"waveformVersion\":2,\"waveformBucketSamples\":3,\"waveformSampleRate\":8000,\"peaks\":[0.5],"
            "\"mediaResources\":[{\"path\":\"/t.png\",\"resourceUrl\":\"vexlo-media://m/1\"},"
            "{\"path\":\"/w.json\",\"resourceUrl\":\"vexlo-media://m/2\"}]}");
}

TEST(AssetCache, ReaderRefusals) {
  struct Case {
    const char* text;
    const char* message;
  };
  // Columns count from 1 and are part of the expected text. In the second row the 7 stands at
  // column 50, and for the short arrays the column is that of the closing bracket. The first row
  // leaves out both paths as well, yet the complaint is about peaks, so an object may omit the
  // paths.
  const Case cases[] = {
      {R"({"assetId":"a","fingerprint":"f","waveformVersion":2,"waveformBucketSamples":1,"waveformSampleRate":8000})",
       "Parse media analysis: missing field `peaks` at line 1 column 105"},
      {R"({"assetId":"a","fingerprint":"f","thumbnailPath":7})",
       "Parse media analysis: invalid type: integer `7`, expected a string at line 1 column 50"},
      {R"({"assetId":"a","assetId":"b"})", "Parse media analysis: duplicate field `assetId` at line 1 column 28"},
      // The two paths hold their places in the array form.
      {R"(["a","f"])",
       "Parse media analysis: invalid length 2, expected struct NleAssetAnalysis with 8 elements at line 1 column 9"},
      {R"(["a","f",null,null,2,1,8000])",
       "Parse media analysis: invalid length 7, expected struct NleAssetAnalysis with 8 elements at line 1 column 28"},
  };
  for (const Case& c : cases) EXPECT_EQ(message_of(parse_asset_analysis(c.text)), c.message) << c.text;
  // The array form is accepted once all eight places are filled, with null standing for a path
  // that is absent.
  EXPECT_EQ(message_of(parse_asset_analysis(R"(["a","f",null,null,2,1,8000,[0.5]])")), "");
}

// Packs the values as 4-byte floats in the machine's own byte order, the form in which the
// accumulator takes its input.
std::string samples(std::initializer_list<float> values) {
  std::string out(values.size() * 4, '\0');
  std::size_t i = 0;
  for (float v : values) std::memcpy(out.data() + 4 * i++, &v, 4);
  return out;
}

TEST(WaveformPeaks, FoldsBucketsAndHalvesAtTheLimit) {
  // Even a clip of no length gets a bucket of 1, so the bucket size can be used as a divisor or a
  // count.
  EXPECT_EQ(initial_waveform_bucket(0), 1u);
  EXPECT_EQ(initial_waveform_bucket(12'000'000), 1u);           // 96,000 samples
  // An hour at 8000 samples a second is 28,800,000 samples, and spread over at most 100,000 peaks
  // that makes 288 samples each.
  EXPECT_EQ(initial_waveform_bucket(3'600'000'000ull), 288u);   // one hour
  // The expected value divides the largest duration itself, with no factor of 8000 in it, so a
  // product that wrapped round would not pass.
  EXPECT_EQ(initial_waveform_bucket(UINT64_MAX), UINT64_MAX / 1'000'000 / 100'000 + 1);

  WaveformPeakAccumulator acc(2);
  const std::string bytes = samples({0.1f, -0.7f, NAN, INFINITY, 2.0f});
  acc.push_bytes(std::string_view(bytes).substr(0, 3));  // a sample split across reads
  acc.push_bytes(std::string_view(bytes).substr(3));
  auto peaks = acc.finish();
  ASSERT_TRUE(peaks.ok());
  // In buckets of 2, 0.1 and -0.7 give 0.7, NaN and infinity are skipped and leave 0, and the lone
  // 2.0 is held to 1.
  EXPECT_EQ(peaks->peaks, (std::vector<float>{0.7f, 0.0f, 1.0f}));
  EXPECT_EQ(peaks->bucket_samples, 2u);

  WaveformPeakAccumulator many(1);
  std::string run;
  // At one sample per peak this is one more than the 100,000 allowed, so neighbours are merged by
  // their maximum and the bucket doubles to 2. The 50,000 pairs and the sample left over make
  // 50,001 peaks.
  for (int i = 0; i < 100'001; ++i) run += samples({static_cast<float>(i % 7) / 10.0f});
  many.push_bytes(run);
  auto halved = many.finish();
  ASSERT_TRUE(halved.ok());
  EXPECT_EQ(halved->bucket_samples, 2u);
  EXPECT_EQ(halved->peaks.size(), 50'001u);
  EXPECT_FLOAT_EQ(halved->peaks[0], 0.1f);  // max(0.0, 0.1)

  // Three bytes never complete a 4-byte sample, and finish reports that remainder instead of
  // dropping it.
  WaveformPeakAccumulator partial(1);
  partial.push_bytes("abc");
  EXPECT_EQ(message_of(partial.finish()), "Incomplete waveform sample");
  WaveformPeakAccumulator none(1);
  EXPECT_EQ(message_of(none.finish()), "Waveform returned no samples");
}

}  // namespace
}  // namespace vexlo::nle

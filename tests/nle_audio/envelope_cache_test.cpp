// The audio envelope cache file: only exact files are read back.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "vexlo/nle/audio/envelope_cache.h"

namespace vexlo::nle {

using vexlo::nle::audio::encode_audio_envelope_file;
using vexlo::nle::audio::kEnvelopeMaxBuckets;
using vexlo::nle::audio::read_audio_envelope_file;
using vexlo::nle::audio::waveform_cache_path;

namespace {

// Encodes a small envelope file, then changes one thing at a time and expects the reader to return
// nothing rather than a partial result. The fingerprint may be given in either case but is stored
// in lower case, and the file's length must agree with its level count. The path helper is checked
// for the place of the file and for refusing an id that would climb out of the cache folder.
TEST(EnvelopeCache, AcceptsOnlyExactFiles) {
  const std::string key(64, 'a');
  const std::string upper(64, 'A');
  const std::string levels = "\x01\x02\x03";
  const std::string good = encode_audio_envelope_file(upper, levels);
  // 8 bytes of magic, 64 of fingerprint, 4 of bucket length, 4 of count and 3 levels.
  ASSERT_EQ(good.size(), 83u);
  EXPECT_EQ(good.substr(8, 64), key);
  EXPECT_EQ(read_audio_envelope_file(good, key), levels);
  EXPECT_EQ(read_audio_envelope_file(good, upper), levels);
  EXPECT_EQ(read_audio_envelope_file(good, std::string(64, 'b')), std::nullopt);
  EXPECT_EQ(read_audio_envelope_file(good, key + "a"), std::nullopt);
  EXPECT_EQ(read_audio_envelope_file(good + "x", key), std::nullopt);
  EXPECT_EQ(read_audio_envelope_file(good.substr(0, 80), key), std::nullopt);
  std::string bucket = good;
  bucket[72] = static_cast<char>(0x10);  // 10000 = 0x2710
  bucket[73] = static_cast<char>(0x27);
  EXPECT_EQ(read_audio_envelope_file(bucket, key), std::nullopt);
  std::string magic = good;
  magic[7] = '2';
  EXPECT_EQ(read_audio_envelope_file(magic, key), std::nullopt);

  const std::string most(kEnvelopeMaxBuckets, '\x7f');
  EXPECT_EQ(read_audio_envelope_file(encode_audio_envelope_file(key, most), key)->size(), kEnvelopeMaxBuckets);
  // The encoder still writes one level too many; the limit is applied on reading.
  EXPECT_EQ(read_audio_envelope_file(encode_audio_envelope_file(key, most + "\x7f"), key), std::nullopt);

  EXPECT_EQ(waveform_cache_path("/p/A.vexlo", "asset_1")->string(), "/p/A.vexlo/cache/waveforms/asset_1-envelope.bin");
  EXPECT_EQ(waveform_cache_path("/p", "../x").error().message, "Asset cache id is invalid");
}

}  // namespace
}  // namespace vexlo::nle

// Image assets: kinds and sizes from headers, labels, base64 forms, and a
// JPEG whose segment lengths run past its data.
#include <gtest/gtest.h>

#include "test_documents.h"
#include "vexlo/core/base64.h"
#include "vexlo/lottie/sanitizer.h"

namespace vexlo::lottie {
namespace {

// The braces wrap the asset in a one element array, so first_p can read it back at index 0.
Result<SanitizedLottie> with_asset(json::Value asset, const LottieAssetResolver& resolver) {
  json::Value doc = testing::composition(10, 10);
  doc["assets"] = {std::move(asset)};
  return sanitize_lottie_document(doc.dump(), resolver);
}

// Acceptance is returned as a word too, so a wrongly accepted asset shows up as a readable
// mismatch.
std::string asset_error(json::Value asset) {
  RejectExternalLottieAssets refuse;
  auto r = with_asset(std::move(asset), refuse);
  return r.ok() ? "accepted" : r.error().message;
}

// Reads the source from the sanitised JSON, which shows what was written out instead of what was
// passed in.
std::string first_p(const SanitizedLottie& s) {
  return json::parse_value(s.json).value()["assets"][0]["p"].get<std::string>();
}

TEST(LottieImageAsset, JpegInPngClothingIsRewrittenAsJpeg) {
  RejectExternalLottieAssets refuse;
  const std::string jpeg = testing::jpeg_header(640, 480);
  auto r = with_asset({{"id", 7}, {"p", testing::data_uri("image/png", jpeg)}}, refuse);
  ASSERT_TRUE(r.ok()) << r.error().message;
  // The kind is taken from the image bytes, and the declared image/png is replaced to match them.
  // A header with its dimensions is enough, and a numeric id is accepted.
  EXPECT_EQ(first_p(*r), "data:image/jpeg;base64," + encode_base64(jpeg));
}

TEST(LottieImageAsset, Base64WithLineBreaksAndWithoutPadding) {
  RejectExternalLottieAssets refuse;
  const std::string png = testing::png_header(3, 3, 34);  // 34 bytes: two padding characters
  std::string b64 = encode_base64(png);
  // 34 bytes are eleven groups of three and one byte over, so the encoding ends in two padding
  // characters. The test needs that for the cuts below.
  ASSERT_TRUE(b64.ends_with("=="));
  const std::string unpadded = b64.substr(0, b64.size() - 2);
  const std::string broken = unpadded.substr(0, 10) + "\r\n\t " + unpadded.substr(10);
  auto r = with_asset({{"id", "a"}, {"p", "data:image/png;base64," + broken}}, refuse);
  ASSERT_TRUE(r.ok()) << r.error().message;
  // The output is encoded anew: the whitespace is gone and the padding is back.
  EXPECT_EQ(first_p(*r), "data:image/png;base64," + b64);
  // In the final group, the second character carries two data bits and four bits that must be
  // zero. "B" stands for 1 and sets one of those, so the text is refused although its length is
  // possible.
  EXPECT_TRUE(asset_error({{"id", "a"}, {"p", "data:image/png;base64," + b64.substr(0, b64.size() - 3) + "B"}})
                  .starts_with("asset \"a\" rejected: invalid base64: "));
}

TEST(LottieImageAsset, LabelsWithoutIdAreCutAtEightyBytes) {
  const std::string u(40, 'u'), p(60, 'p');
  // Without an id, the label is u and p joined and cut: 40 + 60 = 100 bytes become 80, followed by
  // dots. The path inside the reason stays complete.
  EXPECT_EQ(asset_error({{"u", u}, {"p", p}}),
            "asset \"" + u + std::string(40, 'p') + "...\" rejected: external asset \"" + u + p +
                "\" not allowed (no asset directory configured)");
}

TEST(LottieImageAsset, JpegSegmentsThatRunPastTheDataEndTheSearch) {
  // The explicit lengths keep the zero bytes in the literals. In the first row the segment claims
  // 0xFFF0 = 65520 bytes where three remain. In the third, the frame header claims 17 but stops
  // within the height. No size can be read from these rows, so they get the same message as data
  // of an unknown kind.
  const std::vector<std::pair<const char*, std::string>> table = {
      {"length past the end", std::string("\xFF\xD8\xFF\xE0\xFF\xF0\x00", 7)},
      {"length byte cut off", std::string("\xFF\xD8\xFF\xE0\x00", 5)},
      {"frame header cut off", std::string("\xFF\xD8\xFF\xC0\x00\x11\x08\x00", 8)},
      {"scan before a frame", std::string("\xFF\xD8\xFF\xDA\x00\x02", 6)},
      {"fill bytes only", std::string("\xFF\xD8\xFF\xFF\xFF", 5)},
  };
  for (const auto& [name, bytes] : table) {
    EXPECT_EQ(asset_error({{"id", "j"}, {"p", testing::data_uri("image/jpeg", bytes)}}),
              "asset \"j\" rejected: only PNG and JPEG images are supported")
        << name;
  }
}

TEST(LottieImageAsset, OversizedInlineImagesAreRefusedBeforeDecoding) {
  LottieLimits limits;
  // The image has 40 bytes and the limit is lowered to 30, so the refusal can be tested without a
  // large document.
  limits.max_asset_bytes = 30;
  json::Value doc = testing::composition(10, 10);
  doc["assets"] = {{{"id", "big"}, {"p", testing::data_uri("image/png", testing::png_header(1, 1, 40))}}};
  RejectExternalLottieAssets refuse;
  auto r = sanitize_lottie_document(doc.dump(), refuse, limits);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message, "asset \"big\" rejected: inline asset is larger than 30 bytes");
}

}  // namespace
}  // namespace vexlo::lottie

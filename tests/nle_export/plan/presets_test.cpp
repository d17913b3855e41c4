// Encoder candidates, proxy encoders, the full-GPU output test and the
// destination estimate.
#include <gtest/gtest.h>

#include "vexlo/nle/export/plan/encoder_presets.h"

namespace vexlo::nle {

using vexlo::nle::export_plan::EncoderCandidate;
using vexlo::nle::export_plan::ProxyEncoder;
using vexlo::nle::export_plan::estimate_export_output_bytes;
using vexlo::nle::export_plan::export_encoder_candidates;
using vexlo::nle::export_plan::platform_export_candidates;
using vexlo::nle::export_plan::platform_proxy_candidates;
using vexlo::nle::export_plan::proxy_encoder_candidates;
using vexlo::nle::export_plan::vaderaziz_output_supported;

namespace {

// Pins the encoder-planning rules by calling the planning functions directly and comparing ids,
// argument lists, messages and byte counts; no encoder is run. A pipeline, a quality and a
// hardware flag go in, and export_encoder_candidates answers with an ordered list or a refusal,
// which platform_export_candidates then thins without reordering. Proxy lists come from a frame
// rate held as numerator and denominator. The size estimates take the same pipeline, quality and
// flag, so the 120M cap in the first test comes back in the byte counts of the later ones.
TEST(EncoderPresets, CandidatesAndRefusals) {
  // Both arguments are unacceptable here, and the message names the pipeline: that check has to
  // come before the quality check.
  auto none = export_encoder_candidates("vaderaziz", "bogus", true);
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error().message,
            "Vaderaziz does not use CPU-compositor encoder candidates; select Compatible for this route");
  // Qualities match exactly, with no case folding or trimming, and a pipeline's name is not a
  // quality.
  for (const char* quality : {"vaderaziz", "Fast", "FAST", " fast"}) {
    auto refused = export_encoder_candidates("compatible", quality, true);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().message, "Unknown NLE export quality");
  }
  auto software = export_encoder_candidates("compatible", "quality", false);
  ASSERT_TRUE(software.ok());
  ASSERT_EQ(software->size(), 1u);
  EXPECT_EQ((*software)[0].id, "libx264-software");
  EXPECT_EQ((*software)[0].arguments, (std::vector<std::string>{"-c:v", "libx264", "-preset", "slow", "-crf", "14",
                                                                "-maxrate", "120M", "-bufsize", "240M"}));
  // The position in the list is the order of trial, so libx264 has to stay last, behind the
  // hardware encoders.
  auto all = export_encoder_candidates("compatible", "fast", true);
  ASSERT_TRUE(all.ok());
  std::vector<std::string> ids;
  for (const EncoderCandidate& c : *all) ids.push_back(c.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"nvidia-nvenc", "intel-qsv", "amd-amf", "media-foundation", "libx264-software"}));
  EXPECT_EQ((*all)[1].arguments, (std::vector<std::string>{"-c:v", "h264_qsv", "-preset", "fast", "-global_quality", "28"}));
}

// What the trials run on Linux: the whole lists less Media Foundation, the
// one Windows interface among them, in the lists' order.
TEST(EncoderPresets, TrialsLeaveOutWhatLinuxCannotHave) {
  auto all = export_encoder_candidates("compatible", "balanced", true);
  ASSERT_TRUE(all.ok());
  std::vector<std::string> ids;
  for (const EncoderCandidate& c : platform_export_candidates(*all)) ids.push_back(c.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"nvidia-nvenc", "intel-qsv", "amd-amf", "libx264-software"}));
  using Rate = std::optional<std::pair<std::uint32_t, std::uint32_t>>;
  for (const Rate& rate : {Rate({30, 1}), Rate({241, 1}), Rate(std::nullopt)}) {
    const std::vector<ProxyEncoder> proxy = platform_proxy_candidates(proxy_encoder_candidates(rate));
    ASSERT_EQ(proxy.size(), 1u);
    EXPECT_EQ(proxy[0].encoder, "libx264");
  }
}

TEST(EncoderPresets, ProxyChoiceAndFullGpuTest) {
  using Rate = std::optional<std::pair<std::uint32_t, std::uint32_t>>;
  // The limit is 240 frames a second, inclusive. 240001/1000 is 240.001 and already loses an
  // encoder, so the fraction must not be truncated to 240 before the comparison. A zero
  // denominator counts as within the limit instead of dividing by zero.
  EXPECT_EQ(proxy_encoder_candidates(Rate({240, 1})).size(), 2u);
  EXPECT_EQ(proxy_encoder_candidates(Rate({60, 0})).size(), 2u);
  EXPECT_EQ(proxy_encoder_candidates(std::nullopt).back().encoder, "libx264");
  EXPECT_EQ(proxy_encoder_candidates(Rate({241, 1})).size(), 1u);
  EXPECT_EQ(proxy_encoder_candidates(Rate({240001, 1000})).size(), 1u);
  // The accepted baseline; the refusals below change one argument of it at a time, so each points
  // at a single rule.
  EXPECT_TRUE(vaderaziz_output_supported("mp4", "vaderaziz", "balanced", true, 1920, 1080));
  EXPECT_FALSE(vaderaziz_output_supported("mp4", "vaderaziz", "balanced", true, 1921, 1080));
  EXPECT_FALSE(vaderaziz_output_supported("mp4", "vaderaziz", "balanced", true, 1920, 1));
  EXPECT_FALSE(vaderaziz_output_supported("mp4", "vaderaziz", "balanced", false, 1920, 1080));
  EXPECT_FALSE(vaderaziz_output_supported("MP4", "vaderaziz", "balanced", true, 1920, 1080));
  EXPECT_FALSE(vaderaziz_output_supported("mp4", "vaderaziz", "maximum", true, 1920, 1080));
}

TEST(EncoderPresets, DestinationEstimate) {
  // With no duration and no frames a fixed part remains: 268435456 + 5000000 = 273435456.
  EXPECT_EQ(estimate_export_output_bytes(0, 0, 0, 0, "compatible", "fast", "gif", true), 273435456u);
  EXPECT_EQ(estimate_export_output_bytes(10000000, 1920, 1080, 30, "compatible", "fast", "mp4", true), 301875456u);
  // Ten minutes of 1080p60 at "quality" with libx264 alone: its rate cap,
  // not raw pixels, so an ordinary disk can take it.
  const std::uint64_t compatible =
      estimate_export_output_bytes(600000000, 1920, 1080, 60, "compatible", "quality", "mp4", false);
  // 120.32 Mbit/s for 600 s is 9024000000 bytes, and 10 % more makes 9926400000. That literal
  // exceeds 32 bits and so takes a 64-bit type, which keeps the sum from wrapping.
  EXPECT_EQ(compatible, 9926400000u + 268435456u);
  // Size and frame rate drop out once a rate cap applies, even where the raw frames (600 x 64 x 36
  // x 3 = 4147200 bytes) would be far smaller.
  EXPECT_EQ(compatible, estimate_export_output_bytes(600000000, 64, 36, 1, "compatible", "quality", "mp4", false));
  EXPECT_GT(estimate_export_output_bytes(600000000, 1920, 1080, 60, "vaderaziz", "quality", "mp4", true), compatible);
  // Overflow saturates at the largest 64-bit value; a wrapped product could pass for a small file.
  EXPECT_EQ(estimate_export_output_bytes(~0ull, 65535, 65535, 1000, "compatible", "fast", "gif", true), ~0ull);
}

// The estimate covers the encoder that will run: with hardware allowed the
// Compatible "quality" candidates tried first are lossless or constant-QP 0
// with no rate cap, so the raw frames count; libx264 alone keeps its cap.
TEST(EncoderPresets, TheEstimateCoversTheCandidateThatRuns) {
  // The capped rows carry the same 10 % margin as the raw one: 120.32 Mbit/s for 10 s is 150400000
  // bytes, and 165440000 with the margin. At "fast" the hardware flag leaves the figure unchanged,
  // unlike at "quality".
  const struct Case {
    const char* pipeline;
    const char* quality;
    bool hardware;
    std::uint64_t bytes;  // ten seconds of 1080p30 to MP4
  } cases[] = {
      {"compatible", "quality", true, 2052864000u + 268435456u},  // 300 x 1920 x 1080 x 3, +10 %
      {"compatible", "quality", false, 165440000u + 268435456u},  // 120.32 Mbit/s
      {"compatible", "fast", true, 33440000u + 268435456u},
      {"compatible", "fast", false, 33440000u + 268435456u},
      {"compatible", "balanced", true, 66440000u + 268435456u},
      {"vaderaziz", "quality", true, 275440000u + 268435456u},  // 200.32 Mbit/s
  };
  for (const Case& c : cases)
    EXPECT_EQ(estimate_export_output_bytes(10000000, 1920, 1080, 30, c.pipeline, c.quality, "mp4", c.hardware), c.bytes)
        << c.pipeline << " " << c.quality << " hardware " << c.hardware;
}

}  // namespace
}  // namespace vexlo::nle

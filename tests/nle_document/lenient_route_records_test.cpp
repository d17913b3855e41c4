// The admission's own lenient readings: what is written as a text is kept
// as written (an empty id is an id), anything else is absent, never a failure.
#include <gtest/gtest.h>

#include "read_helpers.h"
#include "vexlo/core/json.h"
#include "vexlo/nle/document/lenient_route_records.h"

namespace vexlo::nle {
namespace {

using testing::parse;

// A text member comes back unchanged, so "" is a present empty string and not nullopt; callers can
// thus tell an empty id from no id. A number, null, a missing member, or a clip value that is an
// array or a bare string gives nullopt from both readers.
TEST(LenientRouteRecords, IdsAndBlendModesAreTextsAsWrittenOrNone) {
  const struct {
    const char* json;
    std::optional<std::string> id, blend;
  } cases[] = {
      {R"({"id":"c1","blendMode":"screen"})", "c1", "screen"},
      {R"({"id":"","blendMode":""})", "", ""},
      {R"({"id":7,"blendMode":null})", std::nullopt, std::nullopt},
      {R"({})", std::nullopt, std::nullopt},
      {R"(["c1","screen"])", std::nullopt, std::nullopt},
      {R"("c1")", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    // The rows share one test without a trace scope, so the JSON streamed into the checks is what
    // names the failing row.
    const json::Value clip = parse(c.json);
    EXPECT_EQ(lenient_written_id(clip), c.id) << c.json;
    EXPECT_EQ(lenient_blend_mode(clip), c.blend) << c.json;
  }
}

// Speed and opacity accept a JSON number without a range check: -2, 0 and -3 come through as they
// are, while the texts "2" and "1" are not converted.
TEST(LenientRouteRecords, ASpeedIsAnyNumberAndATransitionIsWrittenUnlessNull) {
  const struct {
    const char* json;
    std::optional<double> speed, opacity;
    bool in, out;
  } cases[] = {
      {R"({"speed":-2,"transitionIn":{"kind":"fade-color"},"transitionOut":null})", -2.0, std::nullopt, true, false},
      {R"({"speed":0,"opacity":-3,"transitionIn":0,"transitionOut":"x"})", 0.0, -3.0, true, true},
      {R"({"speed":"2","opacity":"1","transitionIn":null})", std::nullopt, std::nullopt, false, false},
      {R"({})", std::nullopt, std::nullopt, false, false},
  };
  for (const auto& c : cases) {
    const json::Value clip = parse(c.json);
    EXPECT_EQ(lenient_written_speed(clip), c.speed) << c.json;
    EXPECT_EQ(lenient_written_opacity(clip), c.opacity) << c.json;
    // Presence of a non-null value decides, not its type: 0 and "x" count as a transition, null
    // and a missing member do not. lenient_clip_transition differs here, as it gives a value for a
    // null member.
    EXPECT_EQ(has_written_transition(clip, ClipEnd::In), c.in) << c.json;
    EXPECT_EQ(has_written_transition(clip, ClipEnd::Out), c.out) << c.json;
  }
}

// Missing members stay nullopt instead of taking a default, so a written scale of 1 differs from
// no scale. A written duration of 0 is kept, while -5 and 1.5 are dropped. A container of the
// wrong type, such as 7 for the transform or an array for the crop, reads as if its members were
// not written.
TEST(LenientRouteRecords, PlacementAndLengthsAreOnlyWhatIsWritten) {
  const struct {
    const char* json;
    std::optional<double> scale_x, anchor_y, crop_left;
    std::optional<std::uint64_t> duration;
    std::optional<std::string> background;
  } cases[] = {
      {R"({"transform":{"scaleX":1,"anchorY":0.25},"crop":{"left":0.1},"durationUs":0,"background":"black"})", 1.0,
       0.25, 0.1, 0, "black"},
      {R"({"transform":{"scaleX":"1","anchorY":null},"crop":[0.1],"durationUs":-5,"background":0})", std::nullopt,
       std::nullopt, std::nullopt, std::nullopt, std::nullopt},
      {R"({"transform":7,"durationUs":1.5})", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
      {R"({})", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    const json::Value value = parse(c.json);
    EXPECT_EQ(lenient_written_transform(value).scaleX, c.scale_x) << c.json;
    EXPECT_EQ(lenient_written_transform(value).anchorY, c.anchor_y) << c.json;
    // No row writes positionX, so this also shows that a transform holding other members does not
    // fill in the rest.
    EXPECT_EQ(lenient_written_transform(value).positionX, std::nullopt) << c.json;
    EXPECT_EQ(lenient_written_crop(value).left, c.crop_left) << c.json;
    EXPECT_EQ(lenient_written_duration_us(value), c.duration) << c.json;
    EXPECT_EQ(lenient_sequence_settings(value).background, c.background) << c.json;
  }
}

// Kind and codec are plain strings in which a missing or non-text value becomes "". The path is
// optional, so a written "" stays apart from none. The array and null rows show that a value which
// is no object still yields an asset.
TEST(LenientRouteRecords, AnAssetCarriesItsKindFileAndCodecOnlyAsTexts) {
  const struct {
    const char* json;
    const char* kind;
    std::optional<std::string> path;
    const char* codec;
    std::optional<std::uint32_t> width;
  } cases[] = {
      {R"({"kind":"video","location":{"path":"/m/a.mp4"},"codec":"h264","width":64})", "video", "/m/a.mp4", "h264", 64},
      {R"({"kind":5,"location":{"path":7},"codec":null,"width":-1})", "", std::nullopt, "", std::nullopt},
      {R"({"kind":"image","location":"/m/a.png"})", "image", std::nullopt, "", std::nullopt},
      {R"({"location":{"path":""},"width":"64"})", "", "", "", std::nullopt},
      {R"([64, 36, "t1"])", "", std::nullopt, "", std::nullopt},
      {R"(null)", "", std::nullopt, "", std::nullopt},
  };
  for (const auto& c : cases) {
    const Asset asset = lenient_route_asset(parse(c.json));
    EXPECT_EQ(asset.kind, c.kind) << c.json;
    EXPECT_EQ(asset.path, c.path) << c.json;
    EXPECT_EQ(asset.codec, c.codec) << c.json;
    EXPECT_EQ(asset.width, c.width) << c.json;
  }
}

// The width is held in 64 bits here: 8589934592 is 2 to the power 33 and must come back whole,
// where lenient_asset would cap it at 4294967295. Offline needs a JSON true, so "yes" reads as
// false. A byte length of 0 and a digest of "" are written values and are kept.
TEST(LenientRouteRecords, AnOwnedFileKeepsItsSizesUnclampedAndItsFingerprintAsWritten) {
  const struct {
    const char* json;
    bool offline;
    std::optional<std::uint64_t> width, length;
    std::optional<std::string> digest;
  } cases[] = {
      {R"({"width":64,"height":36,"offline":true,"fingerprint":{"byteLength":10,"partialSha256":"ab"}})", true, 64, 10,
       "ab"},
      {R"({"width":8589934592,"offline":"yes","fingerprint":{"byteLength":-3,"partialSha256":5}})", false, 8589934592ull,
       std::nullopt, std::nullopt},
      {R"({"width":1.5,"offline":false,"fingerprint":[10,"ab"]})", false, std::nullopt, std::nullopt, std::nullopt},
      {R"({"fingerprint":{"byteLength":0,"partialSha256":""}})", false, std::nullopt, 0, ""},
  };
  for (const auto& c : cases) {
    const LenientAssetFile file = lenient_asset_file(parse(c.json));
    EXPECT_EQ(file.media.offline, c.offline) << c.json;
    EXPECT_EQ(file.width, c.width) << c.json;
    EXPECT_EQ(file.byteLength, c.length) << c.json;
    EXPECT_EQ(file.partialSha256, c.digest) << c.json;
  }
}

// Leaving the flag out means on, but a present value other than true, null included, means off.
// Effects follow the opposite rule for odd types: lenient_effect keeps "enabled":0 switched on.
// Caption rasters go by the member's presence alone, so null and an empty array both count.
TEST(LenientRouteRecords, AClipIsSwitchedOnOnlyByTrueOrByNoFlag) {
  const struct {
    const char* json;
    bool on, rasters;
  } cases[] = {
      {R"({})", true, false},
      {R"({"enabled":true,"_captionRasters":null})", true, true},
      {R"({"enabled":false,"_captionRasters":[]})", false, true},
      {R"({"enabled":"yes"})", false, false},
      {R"({"enabled":null})", false, false},
  };
  for (const auto& c : cases) {
    const json::Value value = parse(c.json);
    EXPECT_EQ(lenient_clip_switched_on(value), c.on) << c.json;
    EXPECT_EQ(has_caption_rasters(value), c.rasters) << c.json;
  }
}

}  // namespace
}  // namespace vexlo::nle

// Request checks against a manifest: a table of params and numbers, each
// with the text it must give.
#include <gtest/gtest.h>

#include "motion_fixture.h"
#include "vexlo/nle/motion/parameters.h"

namespace vexlo::nle::motion {
namespace {

using namespace testing;

// Builds a fresh value on each call, so a test can erase or overwrite entries in its own copy
// while check() still reads the untouched manifest. The order of params matters: the image test
// reaches "photo" by its index, 8, so a new param belongs at the end.
json::Value manifest() {
  // Limits here are in milliseconds, requests in microseconds: 1000 becomes 1000000 us. The upper
  // limit of 700 s lies above the 600 s at which another refusal sets in, which lets the duration
  // test reach both.
  return {{"minDurationMs", 1000},
          {"maxDurationMs", 700000},
          {"sizes", {{{"width", 1920}, {"height", 1080}}, {{"width", 1080}, {"height", 1920}}}},
          {"params",
           {{{"key", "title"}, {"type", "text"}, {"constraints", {{"maxLength", 10}, {"required", true}}}},
            {{"key", "free"}, {"type", "text"}, {"constraints", {{"maxLength", 5000}, {"required", "true"}}}},
            {{"key", "quote"}, {"type", "multiline"}, {"constraints", {{"maxLines", 2}, {"maxLineLength", 3}}}},
            {{"key", "style"}, {"type", "enum"}, {"constraints", {{"options", {{{"value", "dark"}}, {{"value", "light"}}}}}}},
            {{"key", "color"}, {"type", "color"}},
            {{"key", "size"}, {"type", "number"}, {"constraints", {{"min", 5}, {"max", 5}}}},
            {{"key", "loose"}, {"type", "number"}, {"constraints", {{"min", "5"}}}},
            {{"key", "shadow"}, {"type", "boolean"}},
            {{"key", "photo"}, {"type", "image"}},
            {{"key", "odd"}, {"type", "font"}}}}};
}

// The defaults form a request that passes with empty params, so a test changes just the argument
// it is about. An empty string means accepted; otherwise the full error text comes back.
std::string check(const json::Value& params, std::uint32_t num = 30, std::uint32_t den = 1,
                  std::uint64_t duration = 2000000, std::uint32_t w = 1920, std::uint32_t h = 1080) {
  auto r = validate_motion_request(manifest(), params, w, h, num, den, duration);
  return r.ok() ? "" : r.error().message;
}

TEST(MotionParameters, ValueTable) {
  const std::string emoji = "\xF0\x9F\x98\x80";  // one character, two UTF-16 units
  struct Case {
    json::Value params;
    std::string expected;
  };
  json::Value many = json::Value::object();
  // Starting at 100 keeps all keys at three digits, so they sort in numeric order and "p100" is
  // the first unknown one reported. These 64 keys sit exactly at the limit.
  for (int i = 0; i < 64; ++i) many["p" + std::to_string(100 + i)] = 1;
  json::Value too_many = many;
  // The locale counts towards the limit as well: it is the 65th entry, and the count is refused
  // before a name is looked up.
  too_many["locale"] = "en";
  // Several rows pin down less obvious rules. Lengths count UTF-16 units, so nine digits plus the
  // emoji make 11 and fail, while eight plus the emoji make 10 and pass. A manifest limit of 5000
  // is still capped at 2000. A carriage return counts towards its line: "ab\r" is 3 and fits,
  // "abc\r" is 4 and does not. Constraints of the wrong JSON type have no effect: "required" as
  // the text "true" lets blanks through, and "min" as "5" lets 1 through. A required title may be
  // absent, but not blank.
  const std::vector<Case> cases = {
      {json::Value::array(), "MOTION_INVALID_PARAMS: params must be an object"},
      {json::Value::object(), ""},
      {too_many, "MOTION_INVALID_PARAMS: at most 64 params are allowed"},
      {many, "MOTION_INVALID_PARAMS: unknown param \"p100\""},
      {{{"b", 1}, {"a", 1}}, "MOTION_INVALID_PARAMS: unknown param \"a\""},
      {{{"locale", "EN"}}, "MOTION_INVALID_PARAMS: locale must be ru, uk or en"},
      {{{"locale", "en-US"}}, "MOTION_INVALID_PARAMS: locale must be ru, uk or en"},
      {{{"locale", "uk"}}, ""},
      {{{"title", 5}}, "MOTION_INVALID_PARAMS: title must be a string"},
      {{{"title", "0123456789"}}, ""},
      {{{"title", "0123456789a"}}, "MOTION_INVALID_PARAMS: title exceeds 10 characters"},
      {{{"title", "012345678" + emoji}}, "MOTION_INVALID_PARAMS: title exceeds 10 characters"},
      {{{"title", "01234567" + emoji}}, ""},
      {{{"title", "   "}}, "MOTION_INVALID_PARAMS: title is required"},
      {{{"title", "a\nb"}}, "MOTION_INVALID_PARAMS: title must be a single line"},
      {{{"free", std::string(2000, 'x')}}, ""},
      {{{"free", std::string(2001, 'x')}}, "MOTION_INVALID_PARAMS: free exceeds 2000 characters"},
      {{{"free", "   "}}, ""},
      {{{"quote", "a\n"}}, ""},
      {{{"quote", "a\nb\nc"}}, "MOTION_INVALID_PARAMS: quote has too many lines"},
      {{{"quote", "ab\r\nc"}}, ""},
      {{{"quote", "abc\r\nc"}}, "MOTION_INVALID_PARAMS: quote has a line longer than 3 characters"},
      {{{"style", "light"}}, ""},
      {{{"style", "Light"}}, "MOTION_INVALID_PARAMS: style is not one of the template options"},
      {{{"color", "#abc"}}, "MOTION_INVALID_PARAMS: color must be #RRGGBB or #RRGGBBAA"},
      {{{"color", "#12345g"}}, "MOTION_INVALID_PARAMS: color must be #RRGGBB or #RRGGBBAA"},
      {{{"color", "#A0b1C2"}}, ""},
      {{{"color", "#A0B1C2FF"}}, ""},
      {{{"size", 5}}, ""},
      {{{"size", 5.5}}, "MOTION_INVALID_PARAMS: size is out of range"},
      {{{"size", "5"}}, "MOTION_INVALID_PARAMS: size must be a number"},
      {{{"loose", 1}}, ""},
      {{{"shadow", 1}}, "MOTION_INVALID_PARAMS: shadow must be a boolean"},
      {{{"photo", ""}}, ""},
      {{{"photo", 1}}, "MOTION_INVALID_PARAMS: photo must be a string"},
      {{{"photo", "relative.png"}}, "MOTION_INVALID_PARAMS: photo must be an absolute local path to a PNG, JPEG or WebP file"},
      {{{"odd", "x"}}, "MOTION_TEMPLATE: param odd has unsupported type \"font\""},
  };
  // The params are printed with a mismatch because the rows have no names; without them a failure
  // would not tell which row broke.
  for (const Case& c : cases) EXPECT_EQ(check(c.params), c.expected) << c.params.dump();
}

TEST(MotionParameters, SizeRateAndDuration) {
  const json::Value none = json::Value::object();
  // Width and height must match one offered pair; being smaller than an offered size is not
  // enough.
  EXPECT_EQ(check(none, 30, 1, 2000000, 1280, 720), "MOTION_INVALID_PARAMS: size 1280x720 is not offered by the template");
  EXPECT_EQ(check(none, 30, 1, 2000000, 1080, 1920), "");
  EXPECT_EQ(check(none, 121, 1), "MOTION_INVALID_PARAMS: fps 121/1 is out of range");
  // The rate is judged as a quotient: 24000/1001 is about 23.98 and passes, although the numerator
  // alone is far above 120.
  EXPECT_EQ(check(none, 24000, 1001), "");
  EXPECT_EQ(check(none, 120, 1), "");
  EXPECT_EQ(check(none, 0, 1), "MOTION_INVALID_PARAMS: fps 0/1 is out of range");
  // A zero denominator has to be refused before the division, and it gets the same text as a rate
  // outside the range.
  EXPECT_EQ(check(none, 30, 0), "MOTION_INVALID_PARAMS: fps 30/0 is out of range");
  // Both ends of the range are inclusive: one microsecond below the minimum fails, and exactly
  // 1000000 passes.
  EXPECT_EQ(check(none, 30, 1, 999999), "MOTION_INVALID_PARAMS: duration must be 1000000..=700000000 us");
  EXPECT_EQ(check(none, 30, 1, 1000000), "");
  auto r = validate_motion_request(manifest(), none, 1920, 1080, 30, 1, 600000000);
  ASSERT_TRUE(r.ok());
  // 600 s at 30 fps gives 600 * 30 = 18000 frames.
  EXPECT_EQ(r->frame_count, 18000u);
  // Still inside the manifest's 700 s, yet refused: 600.02 s * 30 is 18000.6, which rounds to
  // 18001 frames. The text names no range, which tells this refusal from the manifest's own.
  EXPECT_EQ(check(none, 30, 1, 600020000), "MOTION_INVALID_PARAMS: duration is out of range");
  // Without maxDurationMs every positive duration is refused.
  json::Value open = manifest();
  open.erase("maxDurationMs");
  // With the minimum at 0 as well, the accepted range shrinks to 0..=0, so even 1 us falls outside
  // it.
  open["minDurationMs"] = 0;
  EXPECT_EQ(validate_motion_request(open, none, 1920, 1080, 30, 1, 1).error().message,
            "MOTION_INVALID_PARAMS: duration must be 0..=0 us");
  // Half a frame rounds up; 1000 us at 30 fps is no frame at all.
  EXPECT_EQ(static_cast<std::uint64_t>(motion_frame_count(25, 1, 20000)), 1u);
  json::Value short_clip = manifest();
  // The minimum must go down to 0 first, or the manifest's range would refuse 1000 us before the
  // frame count is looked at. Here 0.001 s * 30 is 0.03, which rounds to 0 frames.
  short_clip["minDurationMs"] = 0;
  EXPECT_EQ(validate_motion_request(short_clip, none, 1920, 1080, 30, 1, 1000).error().message,
            "MOTION_INVALID_PARAMS: duration is out of range");
}

TEST(MotionParameters, ImagesAreRewrittenToTheirStagedNames) {
  const stdfs::path dir = scratch("params-images");
  // The mixed-case name and long extension show that the staged name is built from the param's key
  // and a normalised extension, not from the source file's name.
  write_file(dir / "Face.JPEG", "\xFF\xD8\xFF\xE0 jpeg");
  auto r = validate_motion_request(manifest(), {{"photo", (dir / "Face.JPEG").string()}, {"title", "Hi"}, {"locale", "ru"}},
                                   1920, 1080, 30, 1, 2000000);
  ASSERT_TRUE(r.ok()) << r.error().message;
  // The rewritten text has its keys sorted, whatever order the request gave them in, and the local
  // path is replaced by the staged name.
  EXPECT_EQ(r->params_json, "{\"locale\":\"ru\",\"photo\":\"_media/photo.jpg\",\"title\":\"Hi\"}");
  ASSERT_EQ(r->image_assets.size(), 1u);
  EXPECT_EQ(r->image_assets[0].media_name, "_media/photo.jpg");
  // The asset keeps the original path beside the staged name, so the file can still be found once
  // the params no longer mention it.
  EXPECT_EQ(r->image_assets[0].source_path, (dir / "Face.JPEG").string());
  EXPECT_EQ(r->frame_count, 60u);
  json::Value bad_spec = manifest();
  // Index 8 is "photo". A default makes the image param's spec invalid, and that is reported even
  // for an empty value, which passes with the unchanged manifest.
  bad_spec["params"][8]["default"] = "x.png";
  EXPECT_EQ(validate_motion_request(bad_spec, {{"photo", ""}}, 1920, 1080, 30, 1, 2000000).error().message,
            "MOTION_TEMPLATE: param photo has an invalid image spec");
}

}  // namespace
}  // namespace vexlo::nle::motion

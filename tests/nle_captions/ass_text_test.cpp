/*
 * Pins the exact text written for ASS subtitles, from times, colours, escapes and the file header
 * to the override tags that animate captions. Two small builders turn positional numbers into the
 * inputs of the tag functions, and the results are compared as whole strings, so a change in
 * rounding or in a trailing zero fails here. Tag times are milliseconds counted from the start of
 * the subtitle event, which is why an event cut from the middle of a caption carries negative
 * ones. The tests share no state.
 */
#include <gtest/gtest.h>

#include <string>

#include "vexlo/nle/subtitles/ass_text.h"
#include "vexlo/nle/captions/caption_animation_tags.h"
#include "vexlo/nle/captions/caption_width.h"

namespace vexlo::nle {

using vexlo::nle::subtitles::ass_colour;
using vexlo::nle::subtitles::ass_header;
using vexlo::nle::subtitles::escape_ass_text;
using vexlo::nle::subtitles::fixed1;
using vexlo::nle::subtitles::fixed3;
using vexlo::nle::subtitles::format_ass_time;
using vexlo::nle::subtitles::hex_byte;
using vexlo::nle::captions::CaptionAnimationStep;
using vexlo::nle::captions::CaptionAnimationTags;
using vexlo::nle::captions::CaptionEventTiming;
using vexlo::nle::captions::WordTransformSegment;
using vexlo::nle::captions::caption_animation_tags;
using vexlo::nle::captions::caption_char_width;
using vexlo::nle::captions::keyframed_word_tags;

namespace {

TEST(AssText, TimeColourEscapeAndWidths) {
  // Hundredths are cut off, not rounded: 3.456789 s prints as 03.45, and 999'999 below stays at
  // .99 instead of carrying into the next second.
  EXPECT_EQ(format_ass_time(3'723'456'789), "1:02:03.45");
  EXPECT_EQ(format_ass_time(999'999), "0:00:00.99");
  // A negative time is held at zero.
  EXPECT_EQ(format_ass_time(-5), "0:00:00.00");
  // ASS writes colours blue first, so the red and blue bytes change places.
  EXPECT_EQ(ass_colour(json::Value("#A1B2C3"), "#ffffff"), "C3B2A1");
  // A short form, a colour name and a non-string each give the fallback, written without its #.
  for (const json::Value& bad : {json::Value("#abc"), json::Value("red"), json::Value(7)}) {
    EXPECT_EQ(ass_colour(bad, "#ffffff"), "ffffff");
  }
  // Unescaped braces would open an override block in ASS, and a backslash would start a tag or a
  // line break.
  EXPECT_EQ(escape_ass_text("a{b}\\c"), "a\\{b\\}\\\\c");
  // \r and \n each become a break, so one CRLF gives two.
  EXPECT_EQ(escape_ass_text("one\r\ntwo"), "one\\N\\Ntwo");
  EXPECT_DOUBLE_EQ(caption_char_width(U'W'), 0.86);
  EXPECT_DOUBLE_EQ(caption_char_width(U','), 0.28);
  EXPECT_DOUBLE_EQ(caption_char_width(U'a'), 0.56);
  EXPECT_DOUBLE_EQ(caption_char_width(U'\u4E2D'), 1.0);
  EXPECT_DOUBLE_EQ(caption_char_width(U'\u0416'), 0.62);
  EXPECT_EQ(fixed3(960), "960.000");
  // The sign of a negative zero is kept; the last segment check below relies on the same thing.
  EXPECT_EQ(fixed3(-0.0), "-0.000");
  EXPECT_EQ(fixed1(104.98), "105.0");
  EXPECT_EQ(hex_byte(8), "08");
}

TEST(AssText, HeaderHasSeventeenLines) {
  const std::string h = ass_header(1920, 1080);
  EXPECT_EQ(std::count(h.begin(), h.end(), '\n'), 17);
  EXPECT_NE(h.find("PlayResX: 1920\nPlayResY: 1080\n"), std::string::npos);
  EXPECT_EQ(h.find('\r'), std::string::npos);
  // The header ends with the field list of the events, newline included, so event lines can follow
  // directly.
  EXPECT_TRUE(h.ends_with("Format: Layer,Start,End,Style,Name,MarginL,MarginR,MarginV,Effect,Text\n"));
}

// Arguments come in start and end pairs for opacity, scale and horizontal offset, then the
// duration in milliseconds; other fields keep their defaults.
WordTransformSegment segment(double o0, double o1, double s0, double s1, double x0, double x1, std::int64_t d) {
  WordTransformSegment s;
  s.start_opacity = o0;
  s.end_opacity = o1;
  s.start_scale = s0;
  s.end_scale = s1;
  s.start_offset_x = x0;
  s.end_offset_x = x1;
  s.duration_ms = d;
  return s;
}

TEST(CaptionTags, KeyframedSegments) {
  // A shift of 0.0004 would print as 0.000 at both ends, so the word stays at a fixed \pos; 0.001
  // is enough for a \move.
  EXPECT_EQ(keyframed_word_tags(segment(1, 1, 1, 1, 0, 0.0004, 20), 0, 0).position, "\\pos(0.000,0.000)");
  EXPECT_EQ(keyframed_word_tags(segment(1, 1, 1, 1, 0, 0.001, 20), 0, 0).position,
            "\\move(0.000,0.000,0.001,0.000)");
  EXPECT_EQ(keyframed_word_tags(segment(1, 1, 1, 1, 0, 0, 20), 640, 612.5).position, "\\pos(640.000,612.500)");
  EXPECT_EQ(keyframed_word_tags(segment(1, 1, 1, 1, 0, 0, 20), 0, 0).fade, "");
  // ASS alpha runs against opacity: opacity 1 is alpha 0 and opacity 0 is alpha 255. The second
  // and third alphas are equal, so the end value holds after 20 ms.
  EXPECT_EQ(keyframed_word_tags(segment(1, 0, 1, 1, 0, 0, 20), 0, 0).fade, "\\fade(0,255,255,0,20,20,20)");
  // Half opacity is 127.5, rounded up to 128.
  EXPECT_EQ(keyframed_word_tags(segment(0.5, 1, 1, 1, 0, 0, 0), 0, 0).fade, "\\fade(128,0,0,0,0,0,0)");
  // Opacities outside 0 to 1 are clamped before conversion.
  EXPECT_EQ(keyframed_word_tags(segment(-1, 2, 1, 1, 0, 0, 10), 0, 0).fade, "\\fade(255,0,0,0,10,10,10)");
  // Both scales print as 100.000 percent, so no tag is written.
  EXPECT_EQ(keyframed_word_tags(segment(1, 1, 1.000004, 0.999996, 0, 0, 20), 0, 0).scale, "");
  // A constant scale other than 1 needs only the static tags; \t is added when the end differs,
  // even over a duration of 0.
  EXPECT_EQ(keyframed_word_tags(segment(1, 1, 0.82, 0.82, 0, 0, 20), 0, 0).scale, "\\fscx82.000\\fscy82.000");
  EXPECT_EQ(keyframed_word_tags(segment(1, 1, 0.82, 0.91, 0, 0, 20), 0, 0).scale,
            "\\fscx82.000\\fscy82.000\\t(0,20,\\fscx91.000\\fscy91.000)");
  EXPECT_EQ(keyframed_word_tags(segment(1, 1, 0.82, 1, 0, 0, 0), 0, 0).scale,
            "\\fscx82.000\\fscy82.000\\t(0,0,\\fscx100.000\\fscy100.000)");
  EXPECT_EQ(keyframed_word_tags(segment(1, 1, 1, 1, -0.0, -0.0, 0), -0.0, -5).position, "\\pos(-0.000,-5.000)");
}

// o is how far into the caption the event begins and e is where the caption ends, both in
// milliseconds. The anchor is fixed at (960, 1000).
CaptionAnimationTags static_tags(std::string_view name, std::int64_t o, std::int64_t e, bool explicit_times) {
  CaptionAnimationStep step;
  step.timing = CaptionEventTiming{o, e, explicit_times};
  return caption_animation_tags(name, step, 960, 1000);
}

TEST(CaptionTags, StaticSteps) {
  const CaptionAnimationTags none = static_tags("none", 0, 1000, true);
  EXPECT_EQ(none.position, "\\pos(960.000,1000.000)");
  EXPECT_EQ(none.fade, "");
  EXPECT_EQ(none.scale, "");
  const CaptionAnimationTags slide = static_tags("slide", 0, 1000, false);
  // The slide starts 28 units below the anchor and rises to it in 180 ms.
  EXPECT_EQ(slide.position, "\\move(960.000,1028.000,960.000,1000.000,0,180)");
  EXPECT_EQ(slide.fade, "\\fad(120,120)");
  // At 200 ms the 180 ms entrance is over. With explicit times the move is dropped; without them
  // it is written with both times already past, -200 and -20.
  EXPECT_EQ(static_tags("slide", 200, 1000, true).position, "\\pos(960.000,1000.000)");
  EXPECT_EQ(static_tags("slide", 200, 1000, false).position, "\\move(960.000,1028.000,960.000,1000.000,-200,-20)");
  // The 180 ms growth from 82 to 100 percent began 100 ms before the event, so 80 ms of it remain.
  EXPECT_EQ(static_tags("pop", 100, 1000, false).scale, "\\fscx82\\fscy82\\t(-100,80,\\fscx100\\fscy100)");
  EXPECT_EQ(static_tags("pop", 200, 1000, true).scale, "");
  // Cut from the middle of a caption, the event still fades out at the caption's end.
  EXPECT_EQ(static_tags("fade", 300, 1000, true).fade, "\\fade(255,0,255,-300,-180,580,700)");
  const CaptionAnimationTags bounce = static_tags("bounce", 300, 1000, true);
  const CaptionAnimationTags fade = static_tags("fade", 300, 1000, true);
  EXPECT_EQ(bounce.position + bounce.fade + bounce.scale, fade.position + fade.fade + fade.scale);
}

}  // namespace
}  // namespace vexlo::nle

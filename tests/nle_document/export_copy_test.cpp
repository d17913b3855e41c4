// What the export reads and writes in its own copy of a document: the marks
// it leaves on a recording's pieces, the copy's tracks, sequences and clip
// times edited in place, a source filter's embedded list, and the frame
// rates of an FFprobe stream.
#include <gtest/gtest.h>

#include "read_helpers.h"
#include "vexlo/core/json.h"
#include "vexlo/nle/document/background.h"
#include "vexlo/nle/document/capture_marks.h"
#include "vexlo/nle/document/lenient_route_records.h"
#include "vexlo/nle/document/probed_stream.h"
#include "vexlo/nle/document/source_filter_list.h"
#include "vexlo/nle/document/working_copy.h"

namespace vexlo::nle {
namespace {

using testing::parse;

// Checks the small readers and editors that work on raw JSON instead of parsed records. Readers
// answer with an empty optional, an empty list or a null pointer when the shape is wrong, and must
// not insert anything into the document they look at. Editors change the caller's JSON in place,
// some through pointers that the lookups return, so those pointers have to refer to the document
// itself and not to a copy. Text that is no longer than a line is parsed afresh for each case.
TEST(CaptureMarks, EachMarkIsAbsentWhenLeftOutOrOfAnotherType) {
  // Each mark is judged alone, so a bad one does not take the others with it. A start of 0 is a
  // mark and not an absence, and the content rectangle may also be a list of its four numbers, but
  // a rectangle lacking members is dropped whole.
  const struct {
    const char* json;
    std::optional<std::uint64_t> start, duration;
    bool content;
  } cases[] = {
      {R"({"_captureEffectStartUs":5,"_captureOriginalDurationUs":9,)"
       R"("_captureContent":{"left":0.25,"top":0,"width":0.5,"height":1}})",
       5, 9, true},
      {R"({})", std::nullopt, std::nullopt, false},
      {R"({"_captureEffectStartUs":-1,"_captureOriginalDurationUs":1.5})", std::nullopt, std::nullopt, false},
      {R"({"_captureEffectStartUs":"5","_captureOriginalDurationUs":null,"_captureContent":{"left":1}})", std::nullopt,
       std::nullopt, false},
      {R"({"_captureEffectStartUs":0,"_captureContent":[0.25,0,0.5,1]})", 0, std::nullopt, true},
      {R"({"_captureContent":"whole"})", std::nullopt, std::nullopt, false},
      {R"([5,9])", std::nullopt, std::nullopt, false},
  };
  for (const auto& c : cases) {
    const CaptureMarks marks = lenient_capture_marks(parse(c.json));
    EXPECT_EQ(marks.effectStartUs, c.start) << c.json;
    EXPECT_EQ(marks.originalDurationUs, c.duration) << c.json;
    EXPECT_EQ(marks.content.has_value(), c.content) << c.json;
  }
}

// Writing must replace the stale text in _captureEffectStartUs and leave the clip's other members,
// such as id, alone.
TEST(CaptureMarks, WrittenMarksReadBack) {
  json::Value piece = parse(R"({"id":"c","_captureEffectStartUs":"old"})");
  write_capture_marks(piece, CaptureContentRect{0.25, 0.125, 0.5, 0.75}, 1000, 4000);
  const CaptureMarks marks = lenient_capture_marks(piece);
  EXPECT_EQ(marks.effectStartUs, 1000u);
  EXPECT_EQ(marks.originalDurationUs, 4000u);
  ASSERT_TRUE(marks.content);
  EXPECT_EQ(marks.content->left, 0.25);
  EXPECT_EQ(marks.content->top, 0.125);
  EXPECT_EQ(marks.content->width, 0.5);
  EXPECT_EQ(marks.content->height, 0.75);
  EXPECT_EQ(piece["id"], "c");
}

// Tracks c, d and e are left out because their clips are an object, absent, or have no track
// around them. The rest come in key order, a before b, though the text has b first.
TEST(WorkingCopy, TracksAreThoseWithAClipListAndNoneWithoutATrackObject) {
  json::Value doc = parse(
      R"({"tracks":{"b":{"kind":"audio","clips":[{"id":"x"}]},"a":{"kind":"video","visible":false,"clips":[]},)"
      R"("c":{"kind":"video","clips":{}},"d":{"kind":"video"},"e":7}})");
  const std::optional<std::vector<EditableTrack>> tracks = editable_tracks(doc);
  ASSERT_TRUE(tracks);
  ASSERT_EQ(tracks->size(), 2u);
  EXPECT_EQ((*tracks)[0].key, "a");
  EXPECT_FALSE((*tracks)[0].settings.visible);
  EXPECT_EQ((*tracks)[1].key, "b");
  EXPECT_EQ((*tracks)[1].settings.kind, "audio");
  (*tracks)[1].clips->clear();
  // The clips pointer leads into doc itself, so clearing the list through it empties the
  // document's own list.
  EXPECT_TRUE(doc["tracks"]["b"]["clips"].empty());
  EXPECT_EQ(editable_track_clips(doc, "a"), &doc["tracks"]["a"]["clips"]);
  EXPECT_EQ(editable_track_clips(doc, "c"), nullptr);
  EXPECT_EQ(editable_track_clips(doc, "z"), nullptr);
  for (const char* text : {R"({"tracks":[]})", R"({"tracks":null})", R"({})", "[1]"}) {
    json::Value other = parse(text);
    EXPECT_FALSE(editable_tracks(other)) << text;
    EXPECT_EQ(editable_track_clips(other, "a"), nullptr) << text;
    // Looking up a missing key with [] on a JSON value that can be changed would add a null
    // member, so the document is compared with a fresh parse.
    EXPECT_EQ(other, parse(text)) << "nothing is inserted";
  }
}

// A list of sequences does not count even if one has the right id; the lookup goes by key in an
// object.
TEST(WorkingCopy, ASequenceIsFoundWithoutInsertingOne) {
  for (const char* text : {R"({"sequences":{"s2":{}}})", R"({"sequences":[{"id":"s1"}]})", R"({"sequences":null})",
                           R"({})", "3"}) {
    json::Value doc = parse(text);
    EXPECT_EQ(editable_sequence(doc, "s1"), nullptr) << text;
    EXPECT_EQ(doc, parse(text)) << text;
  }
  json::Value doc = parse(R"({"sequences":{"s1":{"durationUs":9}}})");
  // The same address shows that the caller edits the document's own sequence, which the duration
  // written below relies on.
  ASSERT_EQ(editable_sequence(doc, "s1"), &doc["sequences"]["s1"]);
  write_duration_us(*editable_sequence(doc, "s1"), 4);
  EXPECT_EQ(doc["sequences"]["s1"]["durationUs"], 4);
}

TEST(WorkingCopy, ClipTimesAndTransitionsAreWritten) {
  json::Value clip = parse(R"({"timelineStartUs":"x","transitionIn":{"kind":"fade-color"},"transitionOut":{}})");
  // The four times are start, duration, source start and source duration, in that order. The two
  // writes that follow replace the 1 and the 4, so 2 and 3 are what remains of this call.
  write_clip_times(clip, {1, 2, 3, 4});
  write_start_us(clip, 7);
  write_source_duration_us(clip, 8);
  // Erasing removes the member altogether, while clearing leaves it in place with the value null,
  // as the expected text shows for each end.
  erase_transition(clip, ClipEnd::In);
  clear_transition(clip, ClipEnd::Out);
  EXPECT_EQ(clip, parse(R"({"timelineStartUs":7,"durationUs":2,"sourceStartUs":3,"sourceDurationUs":8,)"
                         R"("transitionOut":null})"));
}

// Emptying keeps the member as an empty list and erasing removes it. On a document without the
// member, emptying must not create one.
TEST(WorkingCopy, CaptionPicturesAreEmptiedOrLeftOutOnlyWhenThere) {
  json::Value with = parse(R"({"_captionRasters":[{"id":1}],"tracks":{}})");
  empty_caption_rasters(with);
  EXPECT_EQ(with, parse(R"({"_captionRasters":[],"tracks":{}})"));
  erase_caption_rasters(with);
  EXPECT_EQ(with, parse(R"({"tracks":{}})"));
  json::Value without = parse(R"({"tracks":{}})");
  empty_caption_rasters(without);
  EXPECT_EQ(without, parse(R"({"tracks":{}})"));
}

TEST(WorkingCopy, TheNearestPreviewsMarkIsWrittenOnAnObjectAndFoundOfAnyValue) {
  json::Value doc = parse(R"({"tracks":{}})");
  EXPECT_FALSE(has_nearest_preview_mark(doc));
  write_nearest_preview_mark(doc);
  EXPECT_TRUE(has_nearest_preview_mark(doc));
  // The mark counts by its presence, so even null sets it; a test of its value would miss this
  // case.
  EXPECT_TRUE(has_nearest_preview_mark(parse(R"({"_previewNearest":null})")));
  json::Value list = parse("[1]");
  // A list cannot hold a named member, so the write does nothing, where indexing it by a key would
  // throw.
  write_nearest_preview_mark(list);
  EXPECT_EQ(list, parse("[1]"));
  EXPECT_FALSE(has_nearest_preview_mark(list));
  json::Value clip = parse(R"({"speed":2.5})");
  write_speed(clip, 1.0);
  EXPECT_EQ(clip, parse(R"({"speed":1.0})"));
}

TEST(PreviewReadings, AssetsAreEveryEntryOfAnObjectInKeyOrder) {
  const json::Value doc = parse(R"({"assets":{"b":{"kind":"video"},"a":3}})");
  // The entries are pointers into doc, so doc has to outlive them. An entry that is no object,
  // such as the 3 under a, is still listed, and telling the two apart is left to the caller.
  const auto assets = lenient_assets_by_key(doc);
  ASSERT_EQ(assets.size(), 2u);
  EXPECT_EQ(assets[0].first, "a");
  EXPECT_EQ(*assets[0].second, 3);
  EXPECT_EQ(assets[1].first, "b");
  EXPECT_EQ(assets[1].second, &doc["assets"]["b"]);
  for (const char* text : {R"({"assets":[{"kind":"video"}]})", R"({"assets":null})", R"({})", "[]"})
    EXPECT_TRUE(lenient_assets_by_key(parse(text)).empty()) << text;
}

// The preview's rate is taken only when both terms are unsigned integers,
// which a non-negative integer read from a text is and one made in code
// from a signed number is not.
TEST(PreviewReadings, ASequencesRateIsItsUnsignedTerms) {
  // Both terms must be usable or neither is returned. A denominator of 0 is passed on as written,
  // so a caller has to test it before dividing; 25.0 is refused because it is a float, though its
  // value is whole.
  const struct {
    const char* json;
    std::optional<std::uint64_t> numerator, denominator;
  } cases[] = {
      {R"({"frameRate":{"numerator":30000,"denominator":1001}})", 30000, 1001},
      {R"({"frameRate":{"numerator":25,"denominator":0}})", 25, 0},
      {R"({"frameRate":{"numerator":-25,"denominator":1}})", std::nullopt, std::nullopt},
      {R"({"frameRate":{"numerator":25.0,"denominator":1}})", std::nullopt, std::nullopt},
      {R"({"frameRate":{"numerator":25}})", std::nullopt, std::nullopt},
      {R"({"frameRate":[25,1]})", std::nullopt, std::nullopt},
      {R"({})", std::nullopt, std::nullopt},
      {R"(7)", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    const std::optional<WrittenFrameRate> rate = lenient_written_frame_rate(parse(c.json));
    EXPECT_EQ(rate ? std::optional<std::uint64_t>(rate->numerator) : std::nullopt, c.numerator) << c.json;
    EXPECT_EQ(rate ? std::optional<std::uint64_t>(rate->denominator) : std::nullopt, c.denominator) << c.json;
  }
  // The same 60 and 1 would be accepted if they had been parsed from a text; here they are signed
  // int literals.
  const json::Value made{{"frameRate", {{"numerator", 60}, {"denominator", 1}}}};
  EXPECT_FALSE(lenient_written_frame_rate(made));
}

// A composition's clip takes its frame: the first background effect, else
// one appended; one that was off gets no card, one that was on keeps its.
TEST(WorkingCopy, ACompositionsClipTakesItsFrame) {
  // An effect can be off in two places, in its own enabled member or in its parameters. Either one
  // sets the padding to 0, while the frame ends up enabled in both places. An effects member that
  // is no list is replaced by a list.
  const struct {
    const char* clip;
    std::size_t effects;
    double padding;
  } cases[] = {
      {R"({"id":"c"})", 1, 0},
      {R"({"effects":7})", 1, 0},
      {R"({"effects":[{"kind":"zoom"}]})", 2, 0},
      {R"({"effects":[{"kind":"background","parameters":{"enabled":true,"padding":12}}]})", 1, 12},
      {R"({"effects":[{"kind":"background","parameters":{"enabled":false,"padding":12}}]})", 1, 0},
      {R"({"effects":[{"kind":"background","enabled":false,"parameters":{"padding":12}}]})", 1, 0},
  };
  for (const auto& c : cases) {
    json::Value clip = parse(c.clip);
    apply_composition_frame(clip, json::Value::object());
    ASSERT_EQ(clip["effects"].size(), c.effects) << c.clip;
    // With two effects the frame is the one appended after the zoom, so it is at index 1;
    // otherwise it is the first.
    json::Value& frame = clip["effects"][c.effects == 2 ? 1 : 0];
    EXPECT_EQ(frame["kind"], "background") << c.clip;
    EXPECT_EQ(frame["enabled"], true) << c.clip;
    EXPECT_EQ(frame["parameters"]["enabled"], true) << c.clip;
    EXPECT_EQ(frame["parameters"]["padding"], c.padding) << c.clip;
  }
  // A clip that is not an object is left exactly as it was.
  json::Value list = parse("[1]");
  apply_composition_frame(list, json::Value::object());
  EXPECT_EQ(list, parse("[1]"));
}

TEST(SourceFilterList, AListReadsWholeOrNotAtAll) {
  // One bad rectangle voids the whole list. Unknown members and an unknown mode such as "zigzag"
  // are accepted, whereas a missing amount or a number given as text is not. An empty list is a
  // valid result with count 0, different from no list.
  const struct {
    const char* text;
    std::optional<std::size_t> count;
  } cases[] = {
      {R"([{"mode":"blur","x":0.1,"y":0.2,"width":0.3,"height":0.4,"amount":5,"extra":1}])", 1},
      {R"([["pixelate",0,0,1,1,9],{"mode":"zigzag","x":0,"y":0,"width":1,"height":1,"amount":2}])", 2},
      {R"([])", 0},
      {R"([["blur",0,0,1,1]])", std::nullopt},
      {R"([{"mode":"blur","x":0,"y":0,"width":1,"height":1}])", std::nullopt},
      {R"([{"mode":3,"x":0,"y":0,"width":1,"height":1,"amount":2}])", std::nullopt},
      {R"([{"mode":"blur","x":"0","y":0,"width":1,"height":1,"amount":2}])", std::nullopt},
      {R"({"mode":"blur"})", std::nullopt},
      {R"([1])", std::nullopt},
      {R"(not json)", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto list = read_source_filter_list(c.text);
    EXPECT_EQ(list ? std::optional<std::size_t>(list->size()) : std::nullopt, c.count) << c.text;
  }
  // A rectangle written as a list has the order mode, x, y, width, height, amount. Distinct
  // numbers are used so that two swapped members would be noticed.
  const auto list = read_source_filter_list(R"([["pixelate",0.1,0.2,0.3,0.4,9]])");
  ASSERT_TRUE(list && list->size() == 1);
  const SourceFilterRect& f = list->front();
  EXPECT_EQ(f.mode, "pixelate");
  EXPECT_EQ(f.x, 0.1);
  EXPECT_EQ(f.y, 0.2);
  EXPECT_EQ(f.width, 0.3);
  EXPECT_EQ(f.height, 0.4);
  EXPECT_EQ(f.amount, 9);
}

TEST(ProbedStream, RatesAreTheirTextsAsWritten) {
  // The rates stay texts and are not divided or checked: "0/0" comes back as it is, so a caller
  // has to deal with the zero denominator. A numeric 30 is not turned into a text but counts as
  // absent.
  const struct {
    const char* json;
    std::optional<std::string> rate, average;
  } cases[] = {
      {R"({"r_frame_rate":"30000/1001","avg_frame_rate":"0/0"})", "30000/1001", "0/0"},
      {R"({"r_frame_rate":30,"avg_frame_rate":null})", std::nullopt, std::nullopt},
      {R"({})", std::nullopt, std::nullopt},
      {R"(["30/1"])", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    const ProbedStreamRates rates = probed_stream_rates(parse(c.json));
    EXPECT_EQ(rates.frameRate, c.rate) << c.json;
    EXPECT_EQ(rates.averageFrameRate, c.average) << c.json;
  }
}

}  // namespace
}  // namespace vexlo::nle

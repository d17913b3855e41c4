// The telemetry records, the edit settings and the project document: strict
// readers, the written forms and the value form.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "vexlo/presentation/project.h"

namespace vexlo::presentation {
namespace {

// Turns a read into one string, either the error message or "(read)", so that successes and
// failures fit in the same table.
template <class R>
std::string error_of(std::string_view text) {
  auto r = json::read_text<R>(text);
  return r.ok() ? std::string("(read)") : r.error().message;
}

// Whole records are required, but unknown keys are skipped and an array in field order is
// accepted. A repeated key is refused even when both values agree, and 4294967296 is refused as
// one past the largest 32-bit value.
TEST(TelemetryRecords, StrictReadersTakeOnlyWholeRecords) {
  const char* segment = R"({"startMs":0,"x":-1920,"y":0,"width":1920,"height":1080,"outputLeft":0,"outputTop":0,"outputWidth":1920,"outputHeight":1080})";
  auto read = json::read_text<CaptureSegment>(segment);
  ASSERT_TRUE(read.ok()) << read.error().message;
  EXPECT_EQ(read->x, -1920);
  EXPECT_EQ(read->outputHeight, 1080u);
  struct Case {
    const char* name;
    std::string error;
    const char* expected_start;  // "" for a successful read
  } cases[] = {
      {"startMs -1", error_of<CaptureSegment>(R"({"startMs":-1,"x":0,"y":0,"width":1,"height":1,"outputLeft":0,"outputTop":0,"outputWidth":1,"outputHeight":1})"),
       "invalid value: integer `-1`"},
      {"startMs 1.5", error_of<CaptureSegment>(R"({"startMs":1.5,"x":0,"y":0,"width":1,"height":1,"outputLeft":0,"outputTop":0,"outputWidth":1,"outputHeight":1})"),
       "invalid type: floating point `1.5`"},
      {"width past 32 bits", error_of<CaptureSegment>(R"({"startMs":0,"x":0,"y":0,"width":4294967296,"height":1,"outputLeft":0,"outputTop":0,"outputWidth":1,"outputHeight":1})"),
       "invalid value: integer `4294967296`"},
      {"missing outputHeight", error_of<CaptureSegment>(R"({"startMs":0,"x":0,"y":0,"width":1,"height":1,"outputLeft":0,"outputTop":0,"outputWidth":1})"),
       "missing field `outputHeight`"},
      {"x twice", error_of<CursorSample>(R"({"timeMs":5,"x":0.25,"x":0.25,"y":0.75,"visible":true})"),
       "duplicate field `x`"},
      {"unknown key skipped", error_of<CursorSample>(R"({"timeMs":5,"x":0.25,"y":0.75,"visible":true,"pressure":{"a":[1]}})"),
       "(read)"},
      {"array form", error_of<CursorSample>(R"([5,0.25,0.75,true])"), "(read)"},
      {"short array", error_of<CursorSample>(R"([5,0.25,0.75])"), "invalid length 3"},
      {"visible as number", error_of<CursorSample>(R"({"timeMs":5,"x":0.25,"y":0.75,"visible":1})"),
       "invalid type: integer `1`"},
      {"button any string", error_of<ClickEvent>(R"({"timeMs":5,"x":1,"y":0,"button":"Some Button"})"), "(read)"},
      {"button null", error_of<ClickEvent>(R"({"timeMs":5,"x":1,"y":0,"button":null})"), "invalid type: null"},
  };
  // Only the start of the message is compared, because the reader may add more detail after it.
  for (const Case& c : cases) EXPECT_EQ(c.error.rfind(c.expected_start, 0), 0u) << c.name << ": " << c.error;

  auto array = json::read_text<CursorSample>("[5,0.25,0.75,true]");
  ASSERT_TRUE(array.ok());
  EXPECT_EQ(*array, (CursorSample{5, 0.25f, 0.75f, true}));
  auto integer_x = json::read_text<ClickEvent>(R"({"timeMs":5,"x":1,"y":0,"button":"left"})");
  ASSERT_TRUE(integer_x.ok());
  // An integer is accepted where a float is expected, while the table above shows that 1.5 is
  // refused where an integer is expected.
  EXPECT_EQ(integer_x->x, 1.0f);
}

TEST(TelemetryRecords, WrittenFormsKeepTheTableOrder) {
  json::Writer compact;
  // Members come out in declaration order, and floats use their short form: 0.1f is written as 0.1
  // and 2.0f keeps its fraction so that it still reads as a float.
  write_json(ClickEvent{7, 0.1f, 2.0f, "left"}, compact);
  EXPECT_EQ(compact.text(), R"({"timeMs":7,"x":0.1,"y":2.0,"button":"left"})");
  json::Writer nan_sample;
  // JSON has no NaN, so it is written as null to keep the text parseable.
  write_json(CursorSample{1, std::numeric_limits<float>::quiet_NaN(), 0.5f, false}, nan_sample);
  EXPECT_EQ(nan_sample.text(), R"({"timeMs":1,"x":null,"y":0.5,"visible":false})");
  // The value form sorts members by key and widens floats exactly.
  const json::Value value = to_json_value(AutoZoomSegment{1, 2, 0.1f, 0.5f, 1.5f, "auto"});
  // The same 0.1f that the direct writer prints as 0.1 shows its exact widened digits here, so the
  // two forms cannot be compared as text.
  EXPECT_EQ(json::to_compact(value),
            R"({"centerX":0.10000000149011612,"centerY":0.5,"endMs":2,"mode":"auto","scale":1.5,"startMs":1})");
  EXPECT_EQ(json::to_compact(nle::to_json_value(CaptureSegment{3, -4, 5, 6, 7, 8, 9, 10, 11})),
            R"({"height":7,"outputHeight":11,"outputLeft":8,"outputTop":9,"outputWidth":10,"startMs":3,"width":6,"x":-4,"y":5})");
  // The index counts from zero in written order: startMs, x, y, width, height, outputLeft,
  // outputTop gives 6. Names match by exact case.
  EXPECT_EQ(nle::capture_segment_field_from_str("outputTop"), 6u);
  EXPECT_EQ(nle::capture_segment_field_from_str("OutputTop"), std::nullopt);
}

// mode may be absent in both the object and the array form and then becomes "auto"; the other five
// members are required. Reading checks types only, so scale 5 and mode "zoomy" get through and are
// left for the edit rules to refuse.
TEST(TelemetryRecords, ZoomRegionsReadWithTheirOwnRules) {
  struct Case {
    const char* text;
    const char* expected_start;
  } cases[] = {
      {"[0,500,0.5,0.5,2]", "(read)"},
      {"[0,500,0.5,0.5]", "invalid length 4"},
      {R"({"startMs":0,"endMs":500,"centerX":0.5,"centerY":0.5})", "missing field `scale`"},
      {"{}", "missing field `startMs`"},
      {R"({"startMs":-1,"endMs":500,"centerX":0.5,"centerY":0.5,"scale":2})", "invalid value"},
      {R"({"startMs":0,"endMs":500,"centerX":"0.5","centerY":0.5,"scale":2})", "invalid type: string"},
      {R"({"startMs":0,"endMs":500,"centerX":0.5,"centerY":0.5,"scale":5,"mode":"zoomy"})", "(read)"},
  };
  for (const Case& c : cases) {
    const std::string error = error_of<AutoZoomSegment>(c.text);
    EXPECT_EQ(error.rfind(c.expected_start, 0), 0u) << c.text << ": " << error;
  }
  EXPECT_EQ(json::read_text<AutoZoomSegment>("[0,500,0.5,0.5,2]")->mode, "auto");
}

// The nine members that have no default. Tests add more by inserting before the final brace, so
// the text must end with it.
constexpr const char* kRequiredEdits =
    R"({"trimStartMs":0,"trimEndMs":1000,"cursorStyle":"dot","showClicks":true,"clickColor":"#fff",)"
    R"("backgroundKind":"color","backgroundValue":"#000","cornerRadius":12,"padding":40})";

TEST(EditSettings, DefaultsAndValueRules) {
  auto edits = json::read_text<PresentationEditSettings>(kRequiredEdits);
  ASSERT_TRUE(edits.ok()) << edits.error().message;
  EXPECT_EQ(edits->aspectRatio, "16:9");
  EXPECT_EQ(edits->cursorScale, 1.65f);
  // A missing key takes today's default of 67, the same value the version 2 upgrade assigns, and
  // not the 52 of version 2.
  EXPECT_EQ(edits->cursorSmoothing, 67);
  EXPECT_EQ(edits->webcamX, 0.85f);
  EXPECT_EQ(edits->captionsBoxRadius, 17.5f);
  EXPECT_EQ(edits->playbackVolume, 1.0f);
  EXPECT_FALSE(edits->zoomRegions.has_value());
  EXPECT_EQ(edits->captionsLanguage, "auto");
  EXPECT_EQ(edits->captionsBackground, "#202326");

  // Reads the required settings plus one more member, so an error can only come from that member.
  auto with = [](std::string member) {
    std::string text = kRequiredEdits;
    text.insert(text.size() - 1, "," + member);
    return error_of<PresentationEditSettings>(text);
  };
  // A whole number written as 67.0 is still refused for an integer, and 256 does not fit the
  // smoothing field. The key CursorScale differs in case, so it is skipped as unknown. The length
  // in an array error is not the number of elements given: four elements report 9.
  struct Case {
    std::string error;
    const char* expected_start;
  } cases[] = {
      {with(R"("cursorSmoothing":67.0)"), "invalid type: floating point `67.0`"},
      {with(R"("cursorSmoothing":256)"), "invalid value: integer `256`"},
      {with(R"("cursorSmoothing":-1)"), "invalid value: integer `-1`"},
      {with(R"("clickBounceSpeed":65535)"), "(read)"},
      {with(R"("webcamPath":null)"), "invalid type: null"},
      {with(R"("webcamPath":"")"), "(read)"},
      {with(R"("CursorScale":9)"), "(read)"},
      {with(R"("zoomRegions":"none")"), "invalid type: string"},
      {error_of<PresentationEditSettings>(R"({"trimStartMs":0})"), "missing field `trimEndMs`"},
      {error_of<PresentationEditSettings>("[]"), "invalid length 0"},
      {error_of<PresentationEditSettings>("[0,1,\"16:9\",\"dot\"]"), "invalid length 9"},
      {error_of<PresentationEditSettings>("\"edits\""), "invalid type: string"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.error.rfind(c.expected_start, 0), 0u) << c.error;

  // Absent and empty zoom regions stay apart through a write and a read.
  for (const char* regions : {"null", "[]"}) {
    std::string text = kRequiredEdits;
    text.insert(text.size() - 1, std::string(",\"zoomRegions\":") + regions);
    auto read = json::read_text<PresentationEditSettings>(text);
    ASSERT_TRUE(read.ok());
    json::Writer w;
    write_json(*read, w);
    // The trailing comma makes the search match the whole value.
    EXPECT_NE(w.text().find(std::string("\"zoomRegions\":") + regions + ","), std::string::npos) << regions;
    EXPECT_EQ(*json::read_text<PresentationEditSettings>(w.text()), *read);
  }
  // Positions in the written order, counted from zero. Inserting a setting before one of these
  // shifts its number and changes what the array form means.
  EXPECT_EQ(presentation_edit_settings_field_from_str("audioMuted"), 63u);
  EXPECT_EQ(presentation_edit_settings_field_from_str("zoomRegions"), 27u);
}

// The extra text lands after the edits value, so it must begin with a comma. The zoom has no mode
// and the text has no captureSegments, microphone or system audio key, which exercises the
// defaults.
std::string project_text(std::string extra = "") {
  return std::string(R"({"schemaVersion":3,"videoPath":"/v/a.mp4","audioPath":null,"width":1920,"height":1080,)") +
         R"("fps":30,"durationMs":5000,"cursorSamples":[],"clicks":[],"autoZooms":[{"startMs":0,"endMs":900,"centerX":0.5,"centerY":0.5,"scale":1.5}],)" +
         R"("edits":)" + kRequiredEdits + extra + "}";
}

// Every faulty text is made from a valid one by a single edit where possible, so the expected
// message belongs to that edit.
TEST(ProjectDocument, ReadsLeniencyAndFaultsOfTheFile) {
  // Whitespace after the document is accepted, while the "x" in the table below is not.
  auto project = read_presentation_project(project_text() + " \n\t");
  ASSERT_TRUE(project.ok()) << project.error().message;
  EXPECT_FALSE(project->audioPath);
  EXPECT_FALSE(project->systemAudioPath);
  EXPECT_TRUE(project->captureSegments.empty());
  EXPECT_EQ(project->autoZooms[0].mode, "auto");

  auto error = [](std::string text) {
    auto r = read_presentation_project(text);
    return r.ok() ? std::string("(read)") : r.error().message;
  };
  std::string twice = project_text();
  // Position 1 is just after the opening brace, so the original key further on becomes the
  // duplicate.
  twice.insert(1, R"("videoPath":"/v/a.mp4",)");
  std::string no_edits = project_text();
  // Cuts from the comma before edits to the end and puts the closing brace back, so the text stays
  // valid JSON and only the member is missing.
  no_edits = no_edits.substr(0, no_edits.find(R"(,"edits")")) + "}";
  std::string no_width_no_edits = no_edits;
  // Removes the 13 characters of the width member and its comma. With two members missing, the
  // error names width, the earlier one.
  no_width_no_edits.erase(no_width_no_edits.find(R"("width":1920,)"), 13);
  std::string unknown = project_text();
  // The nested value shows that an unknown member is skipped as a whole.
  unknown.insert(1, R"("future":{"a":[{"b":null}]},)");
  std::string fps_big = project_text();
  // 65536 is one past the largest 16-bit value. The counts 8, 12 and 17 in these replacements are
  // the lengths of the searched texts.
  fps_big.replace(fps_big.find("\"fps\":30"), 8, "\"fps\":65536");
  std::string width_negative = project_text();
  width_negative.replace(width_negative.find("\"width\":1920"), 12, "\"width\":-1");
  std::string duration_fraction = project_text();
  duration_fraction.replace(duration_fraction.find("\"durationMs\":5000"), 17, "\"durationMs\":1.5");
  // The 200 brackets are balanced, so only their depth can be refused. An empty text fails as an
  // early end of input and does not give an empty project.
  struct Case {
    std::string error;
    const char* expected_start;
  } cases[] = {
      {error(twice), "duplicate field `videoPath`"},
      {error(no_edits), "missing field `edits`"},
      {error(no_width_no_edits), "missing field `width`"},
      {error(unknown), "(read)"},
      {error(fps_big), "invalid value: integer `65536`"},
      {error(width_negative), "invalid value: integer `-1`"},
      {error(duration_fraction), "invalid type: floating point `1.5`"},
      {error(project_text() + "x"), "trailing characters"},
      {error(R"([3,"/v/a.mp4"])"), "invalid length 5"},
      {error(""), "EOF while parsing"},
      {error(std::string(200, '[') + std::string(200, ']')), "recursion limit exceeded"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.error.rfind(c.expected_start, 0), 0u) << c.error;
}

TEST(ProjectDocument, PrettyFormIsTwoSpaceIndentedWithEveryKey) {
  auto project = read_presentation_project(project_text());
  ASSERT_TRUE(project.ok());
  project->autoZooms.clear();
  const std::string pretty = write_presentation_project_pretty(*project);
  // The input had no systemAudioPath, yet it is written as null: absent optional members appear in
  // the output instead of being left out.
  EXPECT_EQ(pretty.rfind("{\n  \"schemaVersion\": 3,\n  \"videoPath\": \"/v/a.mp4\",\n  \"audioPath\": null,\n"
                         "  \"systemAudioPath\": null,\n",
                         0),
            0u)
      << pretty;
  EXPECT_NE(pretty.find("\n  \"cursorSamples\": [],\n"), std::string::npos);
  EXPECT_NE(pretty.find("\n  \"captureSegments\": [],\n"), std::string::npos);
  EXPECT_NE(pretty.find("\n  \"edits\": {\n    \"trimStartMs\": 0,\n"), std::string::npos);
  // Not in the input either, so defaults are written out too, and in short form rather than with
  // widened digits.
  EXPECT_NE(pretty.find("\"cursorScale\": 1.65,"), std::string::npos);
  // The text ends at the brace with no newline, which matters to callers that compare saved files
  // byte for byte.
  EXPECT_EQ(pretty.back(), '}');
  EXPECT_EQ(*read_presentation_project(pretty), *project);
  const std::string compact = write_presentation_project_compact(*project);
  // This search looks inside strings too, so it holds only while no value in the project contains
  // a space.
  EXPECT_EQ(compact.find_first_of(" \n"), std::string::npos);
  EXPECT_NE(compact.find(R"("systemAudioPath":null,)"), std::string::npos);
  EXPECT_EQ(presentation_project_field_from_str("edits"), 13u);
}

}  // namespace
}  // namespace vexlo::presentation

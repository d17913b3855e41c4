// The top-level records of the document view and the presentation
// composition: presence classes, array forms and the order failures are met.
#include "read_helpers.h"

namespace vexlo::nle {
namespace {

using testing::error_of;
using testing::ErrorCase;
using testing::expect_cases;
using testing::parse;
using testing::read_ok;

// Holds just the required fields: assets and captureTelemetry are absent because they default to
// empty.
constexpr const char* kMinimalDocument =
    R"({"format":"vexlo-nle","documentVersion":1,"activeSequenceId":"none","sequences":{},"tracks":{}})";

// Starts from a fresh parse each time, so cases cannot affect one another. The key is added if
// absent and replaced otherwise.
json::Value minimal_with(const char* key, const json::Value& value) {
  json::Value doc = parse(kMinimalDocument);
  doc[key] = value;
  return doc;
}

json::Value minimal_without(std::initializer_list<const char*> keys) {
  json::Value doc = parse(kMinimalDocument);
  for (const char* key : keys) doc.erase(key);
  return doc;
}

// Absent optional collections have to read as empty maps, and an active id without a matching
// sequence is accepted.
TEST(DocumentRecords, MinimalDocumentReadsWithEmptyCollections) {
  Document doc = read_ok<Document>(kMinimalDocument);
  EXPECT_EQ(doc.format, "vexlo-nle");
  EXPECT_EQ(doc.documentVersion, 1u);
  EXPECT_EQ(doc.activeSequenceId, "none");  // not checked against the sequences
  EXPECT_TRUE(doc.assets.empty());
  EXPECT_TRUE(doc.sequences.empty());
  EXPECT_TRUE(doc.tracks.empty());
  EXPECT_TRUE(doc.captureTelemetry.empty());
}

TEST(DocumentRecords, DocumentFailures) {
  // Two faults in one document, to show which one is reported.
  json::Value no_format_array_assets = minimal_without({"format"});
  no_format_array_assets["assets"] = json::Value::array();
  // An empty expected message means the record reads without error. Missing fields are reported in
  // declaration order, so format comes before tracks. In array form the positions are format,
  // documentVersion, activeSequenceId, assets, sequences, tracks, captureTelemetry. An array of 3
  // reports length 4 because the absent assets are defaulted and reading fails at sequences, while
  // an array of 6 passes because only the telemetry is left out. Absent and null differ: null
  // assets are an error.
  expect_cases({
      {"no format", error_of<Document>(minimal_without({"format"})), "missing field `format`"},
      {"no format, no tracks", error_of<Document>(minimal_without({"format", "tracks"})), "missing field `format`"},
      {"no tracks", error_of<Document>(minimal_without({"tracks"})), "missing field `tracks`"},
      // A badly typed entry is met before any missing field.
      {"array assets before missing format", error_of<Document>(no_format_array_assets),
       "invalid type: sequence, expected a map"},
      {"version 1.0", error_of<Document>(minimal_with("documentVersion", parse("1.0"))),
       "invalid type: floating point `1.0`, expected u32"},
      {"version 2^32", error_of<Document>(minimal_with("documentVersion", parse("4294967296"))),
       "invalid value: integer `4294967296`, expected u32"},
      {"version -1", error_of<Document>(minimal_with("documentVersion", parse("-1"))),
       "invalid value: integer `-1`, expected u32"},
      {"assets null", error_of<Document>(minimal_with("assets", nullptr)), "invalid type: null, expected a map"},
      {"telemetry null", error_of<Document>(minimal_with("captureTelemetry", nullptr)),
       "invalid type: null, expected a map"},
      {"not a record", error_of<Document>(R"("document")"),
       R"(invalid type: string "document", expected struct Document)"},
      {"array of 3", error_of<Document>(R"(["f", 1, "s"])"), "invalid length 4, expected struct Document with 7 elements"},
      {"array of 5", error_of<Document>(R"(["f", 1, "s", {}, {}])"),
       "invalid length 5, expected struct Document with 7 elements"},
      {"array of 6", error_of<Document>(R"(["f", 1, "s", {}, {}, {}])"), ""},
      {"array of 8", error_of<Document>(R"(["f", 1, "s", {}, {}, {}, {}, 0])"),
       "invalid length 8, expected fewer elements in array"},
      {"array with null assets", error_of<Document>(R"(["f", 1, "s", null, {}, {}])"),
       "invalid type: null, expected a map"},
  });
}

TEST(DocumentRecords, BrokenSecondTrackFailsTheWholeDocument) {
  json::Value doc = parse(kMinimalDocument);
  // Track a is complete, since solo may be left out, and only b lacks clips. The good track does
  // not rescue the document, and the message does not say which track failed.
  doc["tracks"] = parse(R"({"a":{"id":"a","kind":"video","visible":true,"muted":false,"clips":[]},
                            "b":{"id":"b","kind":"video","visible":true,"muted":false}})");
  EXPECT_EQ(error_of<Document>(doc), "missing field `clips`");
}

TEST(DocumentRecords, CollectionsAreOrderedByKeyBytes) {
  json::Value doc = parse(kMinimalDocument);
  // Upper case B is byte 0x42, before a (0x61) and b (0x62). The asset written as an empty array
  // is valid too.
  doc["assets"] = parse(R"({"b":{},"B":{},"a":[]})");
  Document read = *read_document(doc);
  std::vector<std::string> keys;
  for (const auto& [key, asset] : read.assets) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"B", "a", "b"}));
}

TEST(DocumentRecords, AssetTable) {
  // A null width counts as absent, and the unknown key path is ignored without an error.
  Asset nulls = read_ok<Asset>(R"({"width":null,"height":720,"kind":"video","path":"x.mp4"})");
  EXPECT_FALSE(nulls.width);
  EXPECT_EQ(nulls.height, 720u);
  EXPECT_FALSE(nulls.captureTelemetryAssetId);
  // A short array fills fields from the front. This works at any length up to three because each
  // asset field is optional, while a fourth element is refused.
  Asset partial = read_ok<Asset>(R"([1920])");
  EXPECT_EQ(partial.width, 1920u);
  EXPECT_FALSE(partial.height);
  expect_cases({
      {"empty object", error_of<Asset>("{}"), ""},
      {"empty array", error_of<Asset>("[]"), ""},
      {"four elements", error_of<Asset>("[1, 2, null, 4]"), "invalid length 4, expected fewer elements in array"},
      {"width string", error_of<Asset>(R"({"width":"1920"})"), R"(invalid type: string "1920", expected u32)"},
      {"telemetry id number", error_of<Asset>(R"({"captureTelemetryAssetId":5})"),
       "invalid type: integer `5`, expected a string"},
  });
}

// A complete sequence apart from the optional composition. The cases below change one field of it
// at a time.
constexpr const char* kSequence =
    R"({"id":"s","width":1920,"height":1080,"durationUs":5000000,"background":"#000000",
        "trackIds":["v1","a1"],"frameRate":{"numerator":30000,"denominator":1001}})";

// Covers the optional composition, the nested frame rate record and the integer limits of the
// duration.
TEST(DocumentRecords, SequenceTable) {
  Sequence s = read_ok<Sequence>(kSequence);
  EXPECT_EQ(s.trackIds, (std::vector<std::string>{"v1", "a1"}));
  EXPECT_EQ(s.frameRate.numerator, 30000u);
  EXPECT_EQ(s.frameRate.denominator, 1001u);
  EXPECT_FALSE(s.presentationComposition);

  // The value is JSON text, so a string has to carry its own quotes: "null" gives a null, not a
  // string.
  auto with = [](const char* key, const char* value) {
    json::Value v = parse(kSequence);
    v[key] = parse(value);
    return v;
  };
  // The helper above can only set a key, so the missing rate needs its own copy.
  json::Value no_rate = parse(kSequence);
  no_rate.erase("frameRate");
  // A null composition counts as absent, but a null frame rate is a type error, with a different
  // message from a missing one. A rate of 0/0 is accepted, so code that divides by the denominator
  // cannot rely on the reader to rule out zero. The text 1e6 is a floating point number although
  // its value is whole, and 9223372036854775808 is 2^63, one above the i64 maximum. Seven elements
  // suffice because only the eighth, the composition, is optional.
  expect_cases({
      {"composition null", error_of<Sequence>(with("presentationComposition", "null")), ""},
      {"rate as array", error_of<Sequence>(with("frameRate", "[30000, 1001]")), ""},
      {"rate zero", error_of<Sequence>(with("frameRate", "[0, 0]")), ""},
      {"no rate", error_of<Sequence>(no_rate), "missing field `frameRate`"},
      {"rate null", error_of<Sequence>(with("frameRate", "null")), "invalid type: null, expected struct FrameRate"},
      {"rate short", error_of<Sequence>(with("frameRate", "[30]")),
       "invalid length 1, expected struct FrameRate with 2 elements"},
      {"track ids not array", error_of<Sequence>(with("trackIds", R"("v1")")),
       R"(invalid type: string "v1", expected a sequence)"},
      {"track id number", error_of<Sequence>(with("trackIds", "[1]")), "invalid type: integer `1`, expected a string"},
      {"duration float", error_of<Sequence>(with("durationUs", "1e6")),
       "invalid type: floating point `1000000.0`, expected i64"},
      {"duration too big", error_of<Sequence>(with("durationUs", "9223372036854775808")),
       "invalid value: integer `9223372036854775808`, expected i64"},
      {"seven elements", error_of<Sequence>(R"(["s",1,1,0,"",[],[1,1]])"), ""},
      {"six elements", error_of<Sequence>(R"(["s",1,1,0,"",[]])"),
       "invalid length 6, expected struct Sequence with 8 elements"},
  });
}

TEST(DocumentRecords, TrackTable) {
  // A track without solo reads as not soloed.
  Track t = read_ok<Track>(R"({"id":"v1","kind":"video","visible":true,"muted":false,"clips":[]})");
  EXPECT_FALSE(t.solo);
  // solo has a default but is not nullable, so leaving it out works and writing null fails. It
  // also explains the length in the four element case: position 4, solo, is defaulted, and reading
  // stops at the missing clips at position 5. The kind is not checked against a list, so even an
  // empty one passes.
  expect_cases({
      {"solo null", error_of<Track>(R"({"id":"v","kind":"x","visible":true,"muted":false,"solo":null,"clips":[]})"),
       "invalid type: null, expected a boolean"},
      {"visible number", error_of<Track>(R"({"id":"v","kind":"x","visible":1,"muted":false,"clips":[]})"),
       "invalid type: integer `1`, expected a boolean"},
      {"four elements", error_of<Track>(R"(["v","video",true,false])"),
       "invalid length 5, expected struct Track with 6 elements"},
      {"six elements", error_of<Track>(R"(["v","video",true,false,true,[]])"), ""},
      {"clips null", error_of<Track>(R"({"id":"v","kind":"x","visible":true,"muted":false,"clips":null})"),
       "invalid type: null, expected a sequence"},
      {"any kind", error_of<Track>(R"({"id":"v","kind":"","visible":true,"muted":false,"clips":[]})"), ""},
  });
}

// Contains the four required fields. backgroundParameters and sound are left out on purpose, so
// the first checks can see them as absent.
constexpr const char* kComposition =
    R"({"version":1,"layout":"side-by-side","clipIds":["a","b"],"endMotion":{"enabled":true,"durationUs":800000}})";

// Absent, null and empty are kept apart here, first for values that read and then for the
// failures.
TEST(DocumentRecords, PresentationCompositionTable) {
  PresentationComposition c = read_ok<PresentationComposition>(kComposition);
  EXPECT_EQ(c.clipIds[1], "b");
  EXPECT_FALSE(c.backgroundParameters);
  EXPECT_FALSE(c.sound);
  EXPECT_EQ(c.endMotion.durationUs, 800000);

  auto with = [](const char* key, const char* value) {
    json::Value v = parse(kComposition);
    v[key] = parse(value);
    return v;
  };
  // Parameters are kept as raw JSON: nested values survive unchanged, and a null inside the map
  // stays as an entry, so the size is 3 and not 2.
  PresentationComposition params = *read_record<PresentationComposition>(
      with("backgroundParameters", R"({"enabled":true,"nested":{"a":[1,null]},"z":null})"));
  ASSERT_TRUE(params.backgroundParameters);
  EXPECT_EQ(params.backgroundParameters->size(), 3u);
  EXPECT_EQ(params.backgroundParameters->at("nested"), parse(R"({"a":[1,null]})"));
  EXPECT_TRUE(params.backgroundParameters->at("z").is_null());
  // An empty object gives a map that is present but has no entries, which differs from an absent
  // one.
  PresentationComposition empty_params = *read_record<PresentationComposition>(with("backgroundParameters", "{}"));
  ASSERT_TRUE(empty_params.backgroundParameters);
  EXPECT_TRUE(empty_params.backgroundParameters->empty());
  // The integer 1 is accepted for a floating point field. The string "1" in the table below is
  // not.
  PresentationComposition sound = *read_record<PresentationComposition>(with("sound", R"({"enabled":true,"volume":1})"));
  ASSERT_TRUE(sound.sound);
  EXPECT_EQ(sound.sound->volume, 1.0);

  // Array order is version, layout, clipIds, backgroundParameters, endMotion, sound. Three
  // elements fail at length 3 because the parameters may be null but their position cannot be
  // skipped, unlike the assets of a Document. Only the trailing sound may be left off, so five
  // elements pass. clipIds takes exactly two strings: one is too short and three too long, but the
  // same id twice is accepted, so callers cannot assume two different clips.
  expect_cases({
      {"four elements", error_of<PresentationComposition>(R"([1,"x",["a","b"],{}])"),
       "invalid length 4, expected struct PresentationComposition with 6 elements"},
      {"five elements, null parameters", error_of<PresentationComposition>(R"([1,"x",["a","b"],null,[false,0]])"), ""},
      {"three elements", error_of<PresentationComposition>(R"([1,"x",["a","b"]])"),
       "invalid length 3, expected struct PresentationComposition with 6 elements"},
      {"one clip id", error_of<PresentationComposition>(with("clipIds", R"(["a"])")),
       "invalid length 1, expected an array of length 2"},
      {"three clip ids", error_of<PresentationComposition>(with("clipIds", R"(["a","b","c"])")),
       "invalid length 3, expected fewer elements in array"},
      {"same clip id twice", error_of<PresentationComposition>(with("clipIds", R"(["a","a"])")), ""},
      {"clip ids string", error_of<PresentationComposition>(with("clipIds", R"("a")")),
       R"(invalid type: string "a", expected an array of length 2)"},
      {"clip id number", error_of<PresentationComposition>(with("clipIds", R"(["a",2])")),
       "invalid type: integer `2`, expected a string"},
      {"end motion null", error_of<PresentationComposition>(with("endMotion", "null")),
       "invalid type: null, expected struct PresentationMotion"},
      {"sound null", error_of<PresentationComposition>(with("sound", "null")), ""},
      {"parameters array", error_of<PresentationComposition>(with("backgroundParameters", "[]")),
       "invalid type: sequence, expected a map"},
      {"volume string", error_of<PresentationComposition>(with("sound", R"({"enabled":true,"volume":"1"})")),
       R"(invalid type: string "1", expected f64)"},
      {"empty layout", error_of<PresentationComposition>(with("layout", R"("")")), ""},
      {"version negative", error_of<PresentationComposition>(with("version", "-1")),
       "invalid value: integer `-1`, expected u32"},
      {"motion duration fraction", error_of<PresentationComposition>(with("endMotion", R"({"enabled":true,"durationUs":1.5})")),
       "invalid type: floating point `1.5`, expected i64"},
      {"motion short", error_of<PresentationComposition>(with("endMotion", "[true]")),
       "invalid length 1, expected struct PresentationMotion with 2 elements"},
      {"sound short", error_of<PresentationComposition>(with("sound", "[true]")),
       "invalid length 1, expected struct PresentationSound with 2 elements"},
      // Keys are met in byte order: clipIds fails before version.
      {"byte order", error_of<PresentationComposition>(R"({"version":"1","clipIds":[],"layout":"x"})"),
       "invalid length 0, expected an array of length 2"},
  });
}

TEST(DocumentRecords, ParameterMapReader) {
  // The input lists b first, so finding a at begin() shows that the map orders its keys.
  auto map = read_parameter_map(parse(R"({"b":1,"a":[true]})"));
  ASSERT_TRUE(map.ok());
  EXPECT_EQ(map->begin()->first, "a");
  // The failure names the type it met. ok() is checked first because error() is meaningful only on
  // a failed result.
  auto bad = read_parameter_map(parse("5"));
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().message, "invalid type: integer `5`, expected a map");
}

TEST(DocumentRecords, RepeatedKeyInDocumentTextKeepsTheLastValue) {
  // Both widths are valid numbers, so the 1280 shows which of the two was kept, and the repetition
  // raises no error. The frame rate is written as an array inside an object, so the two forms can
  // be mixed at different levels.
  Document doc = read_ok<Document>(
      R"({"format":"f","documentVersion":1,"activeSequenceId":"s","tracks":{},
          "sequences":{"s":{"id":"s","width":1,"width":1280,"height":720,"durationUs":0,"background":"",
          "trackIds":[],"frameRate":[30,1]}}})");
  EXPECT_EQ(doc.sequences.at("s").width, 1280u);
}

}  // namespace
}  // namespace vexlo::nle

// Every message of the document validation, each at its boundary.
#include <gtest/gtest.h>

#include "package_fixture.h"
#include "vexlo/nle/packages/document_validation.h"

namespace vexlo::nle {

using vexlo::nle::packages::is_valid_document_id;
using vexlo::nle::packages::validate_nle_document;

namespace {

using json::Value;

// Starts from a valid document, breaks it in one place and compares the first message that the
// validation returns. The clip helper gives a reference into the document it receives, so a row's
// change writes straight into what is validated next. Most rows come as neighbours around a limit,
// one value that passes beside one that fails, so a limit moved by one shows up. A few rows carry
// two edits, either because the second keeps the document otherwise valid or to show which error
// is reported first.
Value& clip(Value& doc) { return doc["tracks"]["t1"]["clips"][0]; }

// "valid" stands for success, which lets the table list accepted and refused documents in the same
// column.
std::string message_of(const Value& doc) {
  auto st = validate_nle_document(doc);
  return st.ok() ? "valid" : st.error().message;
}

// The text must be valid JSON, since the value is taken without a look at the result.
Value parse(const char* text) { return json::parse_value(text).value(); }

// The change edits a document built for that row alone, so rows do not depend on their order. The
// name is what identifies a failed row in the output.
struct Case {
  const char* name;
  std::function<void(Value&)> change;
  std::string expected;
};

// Numbers are checked by type as well as by value: version 1.0 and a clip start of 1e3 are whole
// but stored as floating point, and both are refused. A null asset duration or transition counts
// as absent, whereas a missing speed or effects list is an error.
TEST(DocumentValidation, EveryMessageAtItsBoundary) {
  // Ids may be 120 bytes long. The longer one serves both as the document id and as an asset key,
  // where the message quotes it in full.
  const std::string id120(120, 'a'), id121(121, 'a');
  // The clip lasts 1000000 in a sequence of 10000000, so a start of 9000000 ends exactly at the
  // limit and 9000001 passes it. A transition may fill the whole clip, but 1000001 is too long. At
  // speed 2 the clip covers 2000000 of source; 2000001 is still accepted, as the mapping allows a
  // difference of one for rounding, and 2000002 is not. The source limit applies just when the
  // asset has a duration, so without one a source start of 99000000 passes. The last row has an
  // unowned track and a bad speed, and the speed is reported.
  const Case cases[] = {
      {"valid as built", [](Value&) {}, "valid"},
      {"version 2", [](Value& d) { d["documentVersion"] = 2; }, "Unsupported Vexlo NLE project"},
      {"version 1.0", [](Value& d) { d["documentVersion"] = 1.0; }, "Unsupported Vexlo NLE project"},
      {"version text", [](Value& d) { d["documentVersion"] = "1"; }, "Unsupported Vexlo NLE project"},
      {"format case", [](Value& d) { d["format"] = "Vexlo-nle-project"; }, "Unsupported Vexlo NLE project"},
      {"id 120 bytes", [&](Value& d) { d["id"] = id120; }, "valid"},
      {"id 121 bytes", [&](Value& d) { d["id"] = id121; }, "NLE document id is invalid"},
      {"id empty", [](Value& d) { d["id"] = ""; }, "NLE document id is invalid"},
      {"id slash", [](Value& d) { d["id"] = "a/b"; }, "NLE document id is invalid"},
      {"id space", [](Value& d) { d["id"] = "a b"; }, "NLE document id is invalid"},
      {"assets", [](Value& d) { d["assets"] = Value::array(); }, "NLE document assets are invalid"},
      {"sequences", [](Value& d) { d.erase("sequences"); }, "NLE document sequences are invalid"},
      {"tracks", [](Value& d) { d["tracks"] = 3; }, "NLE document tracks are invalid"},
      {"no sequences", [](Value& d) { d["sequences"] = Value::object(); }, "NLE active sequence does not exist"},
      {"active unknown", [](Value& d) { d["activeSequenceId"] = "s9"; }, "NLE active sequence does not exist"},
      {"asset key 121", [&](Value& d) { d["assets"][id121] = d["assets"]["a1"]; d["assets"][id121]["id"] = id121; },
       "NLE asset " + id121 + " is invalid"},
      {"asset id differs", [](Value& d) { d["assets"]["a1"]["id"] = "a2"; }, "NLE asset a1 is invalid"},
      {"asset fingerprint", [](Value& d) { d["assets"]["a1"].erase("fingerprint"); }, "NLE asset a1 is invalid"},
      {"asset duration 1.5", [](Value& d) { d["assets"]["a1"]["durationUs"] = 1.5; },
       "NLE asset duration must be a non-negative integer number of microseconds"},
      {"asset duration null", [](Value& d) { d["assets"]["a1"]["durationUs"] = nullptr; }, "valid"},
      {"width 1", [](Value& d) { d["sequences"]["s1"]["width"] = 1; }, "NLE sequence s1 is invalid"},
      {"width 2", [](Value& d) { d["sequences"]["s1"]["width"] = 2; }, "valid"},
      {"height 32768", [](Value& d) { d["sequences"]["s1"]["height"] = 32768; }, "valid"},
      {"height 32769", [](Value& d) { d["sequences"]["s1"]["height"] = 32769; }, "NLE sequence s1 is invalid"},
      {"sequence duration", [](Value& d) { d["sequences"]["s1"]["durationUs"] = -1; },
       "NLE sequence duration must be a non-negative integer number of microseconds"},
      {"frame rate 0", [](Value& d) { d["sequences"]["s1"]["frameRate"]["denominator"] = 0; }, "NLE frame rate is invalid"},
      {"track list", [](Value& d) { d["sequences"]["s1"]["trackIds"] = "t1"; }, "NLE sequence track list is invalid"},
      {"track id", [](Value& d) { d["sequences"]["s1"]["trackIds"] = Value::array({1}); }, "NLE sequence track id is invalid"},
      {"track twice", [](Value& d) { d["sequences"]["s1"]["trackIds"] = Value::array({"t1", "t1"}); },
       "NLE track t1 is missing or owned more than once"},
      {"track in two sequences",
       [](Value& d) { d["sequences"]["s2"] = d["sequences"]["s1"]; d["sequences"]["s2"]["id"] = "s2"; },
       "NLE track t1 is missing or owned more than once"},
      {"track missing", [](Value& d) { d["sequences"]["s1"]["trackIds"] = Value::array({"t9"}); },
       "NLE track t9 is missing or owned more than once"},
      {"track clips", [](Value& d) { d["tracks"]["t1"].erase("clips"); }, "NLE track clips are invalid"},
      {"clip id", [](Value& d) { clip(d)["id"] = "x y"; }, "NLE clip id is invalid"},
      {"clip asset id", [](Value& d) { clip(d)["assetId"] = 1; }, "NLE clip asset id is invalid"},
      {"clip media", [](Value& d) { clip(d)["assetId"] = "a9"; }, "NLE clip c1 references missing media"},
      {"clip start", [](Value& d) { clip(d)["timelineStartUs"] = 1e3; },
       "NLE clip start must be a non-negative integer number of microseconds"},
      {"source duration", [](Value& d) { clip(d).erase("sourceDurationUs"); },
       "NLE source duration must be a non-negative integer number of microseconds"},
      {"speed 0", [](Value& d) { clip(d)["speed"] = 0; }, "NLE clip speed is invalid"},
      {"speed negative", [](Value& d) { clip(d)["speed"] = -1.5; }, "NLE clip speed is invalid"},
      {"speed missing", [](Value& d) { clip(d).erase("speed"); }, "NLE clip speed is invalid"},
      {"ends at sequence end", [](Value& d) { clip(d)["timelineStartUs"] = 9000000; }, "valid"},
      {"ends after sequence", [](Value& d) { clip(d)["timelineStartUs"] = 9000001; }, "NLE clip c1 exceeds its sequence"},
      {"duration 0", [](Value& d) { clip(d)["durationUs"] = 0; }, "NLE clip c1 exceeds its sequence"},
      {"speed 2 within", [](Value& d) { clip(d)["speed"] = 2; clip(d)["sourceDurationUs"] = 2000001; }, "valid"},
      {"speed 2 beyond", [](Value& d) { clip(d)["speed"] = 2; clip(d)["sourceDurationUs"] = 2000002; },
       "NLE clip c1 has inconsistent source time mapping"},
      {"source media", [](Value& d) { clip(d)["sourceStartUs"] = 9000001; }, "NLE clip c1 exceeds its source media"},
      {"no asset duration",
       [](Value& d) { d["assets"]["a1"].erase("durationUs"); clip(d)["sourceStartUs"] = 99000000; }, "valid"},
      {"transition full", [](Value& d) { clip(d)["transitionIn"] = {{"durationUs", 1000000}}; }, "valid"},
      {"transition null", [](Value& d) { clip(d)["transitionIn"] = nullptr; }, "valid"},
      {"transition 0", [](Value& d) { clip(d)["transitionOut"] = {{"durationUs", 0}}; },
       "NLE clip c1 transition duration is invalid"},
      {"transition long", [](Value& d) { clip(d)["transitionOut"] = {{"durationUs", 1000001}}; },
       "NLE clip c1 transition duration is invalid"},
      {"effects", [](Value& d) { clip(d).erase("effects"); }, "NLE clip c1 effects are invalid"},
      {"keyframe tracks", [](Value& d) { clip(d)["effects"] = parse(R"([{}])"); }, "NLE clip c1 keyframe tracks are invalid"},
      {"keyframes", [](Value& d) { clip(d)["effects"] = parse(R"([{"keyframes":[{}]}])"); }, "NLE clip c1 keyframes are invalid"},
      {"keyframe 2^53-1",
       [](Value& d) { clip(d)["effects"] = parse(R"([{"keyframes":[{"keyframes":[{"timeUs":9007199254740991}]}]}])"); }, "valid"},
      {"keyframe 2^53",
       [](Value& d) { clip(d)["effects"] = parse(R"([{"keyframes":[{"keyframes":[{"timeUs":9007199254740992}]}]}])"); },
       "NLE clip c1 keyframe time is out of range"},
      {"keyframe 1.5", [](Value& d) { clip(d)["effects"] = parse(R"([{"keyframes":[{"keyframes":[{"timeUs":1.5}]}]}])"); },
       "NLE keyframe time must be a non-negative integer number of microseconds"},
      {"unowned track", [](Value& d) { d["tracks"]["t0"] = {{"clips", Value::array()}}; },
       "NLE track t0 has no sequence owner"},
      {"unowned reported last",
       [](Value& d) { d["tracks"]["t0"] = {{"clips", Value::array()}}; clip(d)["speed"] = 0; }, "NLE clip speed is invalid"},
  };
  for (const Case& c : cases) {
    // The document is built anew for each row; otherwise the first broken field would stay and
    // hide the messages of later rows.
    Value doc = testing::valid_document();
    c.change(doc);
    EXPECT_EQ(message_of(doc), c.expected) << c.name;
  }
  // The table shows that a slash and a space are refused. This covers the other side: dash, dot,
  // colon, underscore, digits and both letter cases in one id.
  EXPECT_TRUE(is_valid_document_id("a-b.c:d_E9"));
}

}  // namespace
}  // namespace vexlo::nle

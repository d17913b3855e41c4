// The reels project document: validation tables, the bounded encoding and
// the bounded reader on real files.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include "reels_fixture.h"
#include "vexlo/nle/reels/project_document.h"

namespace vexlo::nle::reels {
namespace {

using json::Value;
using testing::TempDir;
using testing::reels_moment;
using testing::reels_project;

// Folds the validator's answer into one string, so a table row can expect either "ok" or the exact
// refusal text, which the error carries in its code field.
std::string refusal(const Value& project) {
  auto valid = validate_reels_project_document(project);
  return valid.ok() ? "ok" : valid.error().code;
}

// Builds the smallest transcript the validator accepts. The coverage range and the single token
// "t1" share the same start and end, so a row that passes a bad range makes both wrong at once.
Value transcript(const std::string& asset, std::uint64_t start, std::uint64_t end) {
  return Value{{"assetId", asset},
               {"version", 1},
               {"language", "ru"},
               {"revision", 0},
               {"coverage", Value::array({{{"startUs", start}, {"endUs", end}}})},
               {"tokens", Value::array({{{"id", "t1"},
                                         {"precision", "word"},
                                         {"text", ""},
                                         {"originalText", "x"},
                                         {"language", "ru"},
                                         {"startUs", start},
                                         {"endUs", end}}})}};
}

// Each row applies its edit to a fresh valid project, which ties the expected message to that edit
// alone. Rows that sit on a limit come in pairs, one value accepted and the next refused.
TEST(ReelsDocument, ValidationTable) {
  struct Case {
    const char* what;
    std::function<void(Value&)> change;
    // The exact message, "ok", or "?" for a refusal whose wording is not pinned.
    const char* expected;
  };
  // One such emoji takes four UTF-8 bytes and two UTF-16 units, so 101 of them are only 101 code
  // points but 202 units. The refusal shows that the name limit does not count code points, since
  // the 200 letters below pass.
  const std::string emoji101 = [] {
    std::string s;
    for (int i = 0; i < 101; ++i) s += "\xF0\x9F\x98\x80";
    return s;
  }();
  // Two UTF-8 bytes but one UTF-16 unit per letter: 200 units in 400 bytes. This must be accepted,
  // so a limit of 200 bytes would break the row.
  const std::string bmp200 = [] {
    std::string s;
    for (int i = 0; i < 200; ++i) s += "\xD0\x96";
    return s;
  }();
  // Two of the lambdas hold the long names by reference, so those strings have to be declared
  // before the table and live until the loop ends.
  const std::vector<Case> cases = {
      {"valid", [](Value&) {}, "ok"},
      {"version 2", [](Value& p) { p["version"] = 2; }, "Unsupported Reels project"},
      {"version 1.0", [](Value& p) { p["version"] = 1.0; }, "Unsupported Reels project"},
      {"editor format", [](Value& p) { p["format"] = "vexlo-nle-project"; }, "Unsupported Reels project"},
      {"blank name", [](Value& p) { p["name"] = "   "; }, "Invalid Reels name"},
      {"200 BMP", [&](Value& p) { p["name"] = bmp200; }, "ok"},
      {"101 emoji", [&](Value& p) { p["name"] = emoji101; }, "Invalid Reels name"},
      {"prototype", [](Value& p) { p["id"] = "prototype"; }, "Invalid Reels identifier"},
      {"121 letters", [](Value& p) { p["id"] = std::string(121, 'a'); }, "Invalid Reels identifier"},
      {"all id characters", [](Value& p) { p["id"] = "aZ0.:-_"; }, "ok"},
      {"revision 1.0", [](Value& p) { p["revision"] = 1.0; }, "Expected a non-negative safe integer"},
      {"revision -1", [](Value& p) { p["revision"] = -1; }, "Expected a non-negative safe integer"},
      {"revision 2^53", [](Value& p) { p["revision"] = std::uint64_t{1} << 53; },
       "Expected a non-negative safe integer"},
      {"no zone", [](Value& p) { p["createdAt"] = "2026-12-17T10:00:00"; }, "Invalid Reels timestamp"},
      {"Feb 30", [](Value& p) { p["updatedAt"] = "2026-02-30T10:00:00Z"; }, "Invalid Reels timestamp"},
      {"fps missing", [](Value& p) { p.erase("fpsMode"); }, "Invalid project FPS mode"},
      {"working missing", [](Value& p) { p.erase("working"); }, "Missing working timeline"},
      {"working not a document", [](Value& p) { p["working"].erase("tracks"); }, "?"},
      {"moments missing", [](Value& p) { p.erase("moments"); }, "Invalid Reels moments"},
      {"1000 moments",
       [](Value& p) {
         // Both the moment ids and the document ids must differ here, because a repeat of either
         // is refused by a rule of its own and would hide the count rule.
         for (int i = 0; i < 1000; ++i)
           p["moments"].push_back(reels_moment("m" + std::to_string(i), "d" + std::to_string(i)));
       },
       "ok"},
      {"1001 moments",
       [](Value& p) {
         // Empty objects are enough: this is one entry past the 1000 accepted above, and the text
         // expected is the one for the list itself, as when the list is missing.
         for (int i = 0; i < 1001; ++i) p["moments"].push_back(Value::object());
       },
       "Invalid Reels moments"},
      {"duplicate moment",
       [](Value& p) {
         // The two document ids differ, so the repeated moment id "m" is the only clash.
         p["moments"].push_back(reels_moment("m", "d1"));
         p["moments"].push_back(reels_moment("m", "d2"));
       },
       "Duplicate Reels moment"},
      {"shared document id", [](Value& p) { p["moments"].push_back(reels_moment("m", "work-1")); },
       "Moment must have an independent document"},
      {"moment id equals a document id", [](Value& p) { p["moments"].push_back(reels_moment("work-1", "d1")); }, "ok"},
      {"unknown active moment", [](Value& p) { p["activeTimeline"] = {{"kind", "moment"}, {"momentId", "nope"}}; },
       "Active Reels moment does not exist"},
      {"active kind other", [](Value& p) { p["activeTimeline"] = {{"kind", "clip"}}; },
       "Active Reels moment does not exist"},
      {"active moment",
       [](Value& p) {
         // The counterpart of the unknown moment row: the same kind of reference passes once the
         // list holds a moment with that id.
         p["moments"].push_back(reels_moment("m", "d1"));
         p["activeTimeline"] = {{"kind", "moment"}, {"momentId", "m"}};
       },
       "ok"},
      {"active moment bad id", [](Value& p) { p["activeTimeline"] = {{"kind", "moment"}, {"momentId", "a b"}}; },
       "Invalid Reels identifier"},
      {"transcripts missing", [](Value& p) { p.erase("transcripts"); }, "Invalid source transcripts"},
      {"transcript ok", [](Value& p) { p["transcripts"]["a1"] = transcript("a1", 0, 10000000); }, "ok"},
      {"transcript past source", [](Value& p) { p["transcripts"]["a1"] = transcript("a1", 0, 10000001); },
       "Transcript range is outside its source"},
      {"empty range", [](Value& p) { p["transcripts"]["a1"] = transcript("a1", 5, 5); },
       "Transcript range is outside its source"},
      {"other asset id", [](Value& p) { p["transcripts"]["a1"] = transcript("a2", 0, 1); },
       "Invalid source transcript"},
      {"missing media", [](Value& p) { p["transcripts"]["zz"] = transcript("zz", 0, 1); },
       "Transcript references missing media"},
      {"no speech",
       [](Value& p) {
         // The range 0 to 1 lies well inside the source, so only the changed asset kind can cause
         // the refusal.
         p["working"]["assets"]["a1"]["kind"] = "image";
         p["transcripts"]["a1"] = transcript("a1", 0, 1);
       },
       "Transcript source has no speech"},
      {"duplicate token",
       [](Value& p) {
         Value t = transcript("a1", 0, 1);
         // The appended copy keeps the id "t1", which makes the token list hold the same id twice.
         t["tokens"].push_back(t["tokens"][0]);
         p["transcripts"]["a1"] = t;
       },
       "Invalid transcript token"},
      {"empty token id",
       [](Value& p) {
         Value t = transcript("a1", 0, 1);
         // An empty id has its own message, separate from the one for a repeated token.
         t["tokens"][0]["id"] = "";
         p["transcripts"]["a1"] = t;
       },
       "Invalid token identifier"},
  };
  for (const auto& c : cases) {
    // A new project per row; edits kept from an earlier row would make later messages depend on
    // the table's order.
    Value project = reels_project();
    c.change(project);
    const std::string got = refusal(project);
    // For "?" the test asks only that the broken working timeline is refused, so a change in that
    // message's wording does not fail it.
    if (std::string(c.expected) == "?")
      EXPECT_NE(got, "ok") << c.what;
    else
      EXPECT_EQ(got, c.expected) << c.what;
  }
}

TEST(ReelsDocument, FractionalDurationChecksOnlyOrder) {
  // The editor's own validation refuses a fractional duration first, so the
  // rule is seen through a moment-free asset table of a valid document.
  Value project = reels_project();
  // With no duration there is no end to compare against. The transcript up to 99999999 passes,
  // while the table refuses 10000001 for this same asset with its duration in place.
  project["working"]["assets"]["a1"].erase("durationUs");
  project["transcripts"]["a1"] = transcript("a1", 0, 99999999);
  EXPECT_EQ(refusal(project), "ok");
}

// The limit applies to the encoded bytes, not to the value passed in, so quotes and punctuation
// count toward it.
TEST(ReelsDocument, EncodingIsCompactSortedAndBoundedAt64MiB) {
  // Keys go in out of order at both levels, b before a and d before c, and must come out sorted
  // with no spaces. Package files are compared byte for byte elsewhere, which needs this stable
  // form.
  EXPECT_EQ(encode_reels_json(Value{{"b", 1}, {"a", {{"d", "x"}, {"c", true}}}}).value(),
            R"({"a":{"c":true,"d":"x"},"b":1})");
  // "..." quoted: two bytes of quotes around the text.
  const std::size_t limit = 64u * 1024 * 1024;
  // 67108862 letters and two quotes make exactly 67108864 bytes, the largest output accepted.
  EXPECT_EQ(encode_reels_json(Value(std::string(limit - 2, 'x'))).value().size(), limit);
  // One letter more gives 67108865 bytes and an error instead of a shortened text.
  EXPECT_EQ(encode_reels_json(Value(std::string(limit - 1, 'x'))).error().code, "Reels project exceeds size limit");
}

// The reader has three outcomes to keep apart: an error, a success holding nothing, and a success
// holding a document.
TEST(ReelsDocument, ReaderBoundsAndMessages) {
  TempDir dir;
  const auto package = dir / "Clip.vexlo";
  std::filesystem::create_directories(package);
  // A package folder without reels.json is a success with an empty optional, so a caller must test
  // both layers before using the document.
  EXPECT_FALSE(read_reels_project(package).value().has_value());
  // Without the extension the package with it is read.
  auto write = [&](const std::string& bytes) { std::ofstream(package / "reels.json", std::ios::binary) << bytes; };
  // The stream inside the helper is a temporary that closes when its statement ends, so the bytes
  // are on file before the read below.
  write(json::to_compact(reels_project()));
  auto read = read_reels_project(dir / "Clip");
  // Stops the test here on failure, since the double dereference below is undefined on an empty
  // optional.
  ASSERT_TRUE(read.ok() && *read);
  EXPECT_EQ(**read, reels_project());
  // Cut JSON must be an error; the empty result stays reserved for a file that does not exist.
  write("{\"format\":");
  EXPECT_FALSE(read_reels_project(package).ok());
  // This parses but breaks the document rules, and the reader passes on the validator's own
  // message.
  write(R"({"format":"vexlo-reels-project","version":2})");
  EXPECT_EQ(read_reels_project(package).error().code, "Unsupported Reels project");
  // Exactly 64 MiB is read (and then parsed); one byte more is refused unread.
  std::filesystem::resize_file(package / "reels.json", 64ull * 1024 * 1024);
  // Growing the file pads it with zero bytes, so parsing still fails. Only the size message is
  // ruled out, which shows the limit itself is inclusive.
  EXPECT_NE(read_reels_project(package).error().code, "Reels project exceeds 64 MB");
  std::filesystem::resize_file(package / "reels.json", 64ull * 1024 * 1024 + 1);
  EXPECT_EQ(read_reels_project(package).error().code, "Reels project exceeds 64 MB");
}

}  // namespace
}  // namespace vexlo::nle::reels

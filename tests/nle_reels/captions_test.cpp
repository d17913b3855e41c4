// Reels captions storage: the cue table, the 250,000-cue bound, the
// window's reels package only, and the stored file read back by the
// editor's caption reader.
#include <gtest/gtest.h>

#include "command_fixture.h"
#include "vexlo/nle/captions/caption_cues.h"
#include "vexlo/nle/reels/reels_captions.h"

namespace vexlo::nle::reels {

using vexlo::nle::captions::read_caption_document;

namespace {

namespace stdfs = std::filesystem;
using json::Value;
using testing::reels_project;
using Fixture = testing::ReelsCommandFixture;

// Start, end and text are taken as JSON values rather than typed arguments, so the table can pass
// floats, strings and numbers where they do not belong.
Value cue(const std::string& id, Value start, Value end, Value text) {
  return Value{{"id", id}, {"startUs", std::move(start)}, {"endUs", std::move(end)}, {"text", std::move(text)}};
}

// Cue i runs from i × 10 to i × 10 + 5 µs under its own id, so the cues neither overlap nor repeat
// an id: cue 2 is c2, from 20 to 25.
Value cues_of(std::size_t n) {
  Value cues = Value::array();
  for (std::size_t i = 0; i < n; ++i) cues.push_back(cue("c" + std::to_string(i), i * 10, i * 10 + 5, "w"));
  return Value{{"cues", std::move(cues)}};
}

// Success and refusal are folded into one string, which lets a single column of the table express
// both.
std::string refusal(const Value& data) {
  auto checked = validate_reels_caption_cues(data);
  return checked.ok() ? "ok" : checked.error().code;
}

TEST(ReelsCaptions, CueTable) {
  // 2^53 is the first value past the integers a JavaScript number holds exactly; an end of limit -
  // 1 is accepted and limit itself is refused.
  const std::uint64_t limit = std::uint64_t{1} << 53;
  struct Case {
    Value data;
    const char* expected;
  };
  // Each refused row breaks one rule. A start of 1.0 fails although it is whole, because it is a
  // floating-point JSON number; 5 to 5 is an empty span; blank lines alone are no text; and a
  // second cue may not reuse the id "a". Text is accepted at 16384 bytes and refused at 16385.
  const std::vector<Case> cases = {
      {Value::object(), "Caption cues are required"},
      {Value{{"cues", Value::array()}}, "Invalid caption count"},
      {Value{{"cues", {cue("", 0, 1, "a")}}}, "Caption id is required"},
      {Value{{"cues", {cue("a", 1.0, 2, "a")}}}, "Invalid caption start"},
      {Value{{"cues", {cue("a", -1, 2, "a")}}}, "Invalid caption start"},
      {Value{{"cues", {cue("a", 0, "2", "a")}}}, "Invalid caption end"},
      {Value{{"cues", {cue("a", 0, 2, 5)}}}, "Caption text is required"},
      {Value{{"cues", {cue("a", 5, 5, "a")}}}, "Invalid caption cue"},
      {Value{{"cues", {cue("a", 0, limit - 1, "a")}}}, "ok"},
      {Value{{"cues", {cue("a", 0, limit, "a")}}}, "Invalid caption cue"},
      {Value{{"cues", {cue("a", 0, 2, " \n \n")}}}, "Invalid caption cue"},
      {Value{{"cues", {cue("a", 0, 2, "x"), cue("a", 3, 4, "y")}}}, "Invalid caption cue"},
      {Value{{"cues", {cue("a", 0, 2, std::string(16384, 'x'))}}}, "ok"},
      {Value{{"cues", {cue("a", 0, 2, std::string(16385, 'x'))}}}, "Invalid caption cue"},
  };
  // The printed JSON is cut to 80 characters so that a failing long-text row does not flood the
  // log.
  for (const auto& c : cases) EXPECT_EQ(refusal(c.data), c.expected) << json::to_compact(c.data).substr(0, 80);
  // One cue more than the largest document stored in the next test.
  EXPECT_EQ(refusal(cues_of(250001)), "Invalid caption count");
}

TEST_F(Fixture, StoredInTheWindowsReelsPackage) {
  ASSERT_FALSE(create(reels_project("Clip")).starts_with("ERR"));
  // The package path is made canonical because the parent of the stored file is compared with it
  // below, and a symbolic link in the temporary path would make equal folders look different.
  const stdfs::path package = stdfs::canonical(dir / "Clip.vexlo");
  // 250,000 cues, stored and read back by the editor's caption reader.
  const Value many = cues_of(250000);
  auto stored = store_reels_captions(reels_services(app, states, states, states, states), "nle-editor", package.string(), many);
  ASSERT_TRUE(stored.ok()) << stored.error().code;
  const Value reply = Value::parse(*stored);
  EXPECT_EQ(reply["cueCount"], 250000);
  // The last cue has i = 249999, so it ends at 2499990 + 5 = 2499995.
  EXPECT_EQ(reply["durationUs"], 2499995);
  const stdfs::path file = reply["path"].get<std::string>();
  EXPECT_EQ(file.parent_path(), package / "media" / "owned");
  EXPECT_TRUE(file.filename().string().starts_with("reels-captions-"));
  EXPECT_TRUE(reply.contains("fingerprint"));
  auto read = read_caption_document(testing::slurp(file));
  ASSERT_TRUE(read.ok()) << read.error().message;
  EXPECT_EQ(read->cues.size(), 250000u);

  // Through the command: twice the same document, two files.
  const Value small{{"cues", {cue("a", 0, 2, "Привет")}}, {"reelsTranscript", {{"tokens", Value::array()}}}};
  const std::string one = call("nle_store_reels_captions", {{"projectPath", package.string()}, {"data", small}});
  const std::string two = call("nle_store_reels_captions", {{"projectPath", package.string()}, {"data", small}});
  ASSERT_TRUE(one.starts_with("{\"path\"")) << one;
  // Storing equal content again must yield a new file instead of reusing or overwriting the first.
  EXPECT_NE(Value::parse(one)["path"], Value::parse(two)["path"]);
  // The whole document comes back, including the reelsTranscript member that lies outside the
  // cues.
  EXPECT_EQ(json::Value::parse(testing::slurp(Value::parse(one)["path"].get<std::string>())), small);
  // Invalid cues are reported before the package is looked at.
  EXPECT_EQ(call("nle_store_reels_captions", {{"projectPath", "/nowhere"}, {"data", Value{{"cues", Value::array()}}}}),
            "ERR Invalid caption count");
  // Neither the stores nor the refusal may leave an update lease open or abandoned.
  EXPECT_EQ(safety->counts()->leases, 0u);
  EXPECT_EQ(safety->counts()->abandoned_leases, 0u);
}

TEST_F(Fixture, AnEditorPackageIsNotAReelsPackage) {
  stdfs::create_directories(dir / "Editor.vexlo");
  // This package holds only a project.json, so the refusal has to come from what it contains, not
  // from a missing folder.
  std::ofstream(dir / "Editor.vexlo" / "project.json") << json::to_compact(testing::valid_document(1));
  const Value data{{"cues", {cue("a", 0, 2, "x")}}};
  EXPECT_EQ(call("nle_store_reels_captions", {{"projectPath", (dir / "Editor").string()}, {"data", data}}),
            "ERR REELS_DOCUMENT_PATH_MISMATCH");
  // A reels package this window never opened.
  ASSERT_FALSE(create(reels_project("Clip"), "main").starts_with("ERR"));
  // The package was created from the "main" window, while this call comes from the default
  // "nle-editor" window; a valid reels package on disk is not enough.
  EXPECT_EQ(call("nle_store_reels_captions", {{"projectPath", (dir / "Clip").string()}, {"data", data}}),
            "ERR REELS_DOCUMENT_PATH_MISMATCH");
  // The refusal must come before anything is written into the package.
  EXPECT_TRUE(stdfs::is_empty(dir / "Clip.vexlo" / "media" / "owned"));
}

}  // namespace
}  // namespace vexlo::nle::reels

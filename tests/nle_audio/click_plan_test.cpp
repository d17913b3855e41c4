// The click sound planner: when a stem is made, what it adds to the
// document, and that no stem stays behind after a failure.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "../nle_document/doc_builder.h"
#include "vexlo/nle/audio/click_plan.h"
#include "vexlo/nle/audio/click_stem.h"

namespace vexlo::nle::audio {
namespace {

namespace stdfs = std::filesystem;
using Events = std::optional<std::vector<std::uint64_t>>;

// Gives each test an empty folder and removes it afterwards with whatever the planner left in it,
// so stem counts start from zero.
struct ClickPlan : ::testing::Test {
  ClickPlan() { stdfs::create_directories(dir); }
  ~ClickPlan() override { stdfs::remove_all(dir); }

  // The smallest document these tests need. The duration is a JSON value and not a number, so that
  // a test can pass 12.0 or -5 and see it refused.
  static json::Value doc(json::Value click_sound, json::Value duration = 2'000'000) {
    return json::Value{{"sequences",
                        {{"s1", {{"durationUs", duration}, {"clickSound", click_sound}, {"trackIds", {"v1"}}}}}},
                       {"assets", json::Value::object()},
                       {"tracks", {{"v1", {{"id", "v1"}, {"solo", false}}}}}};
  }
  static json::Value clicks(double volume = 1.0) { return {{"enabled", true}, {"volume", volume}}; }

  // Counts by name prefix, so other files in the folder do not matter. A count of zero after a
  // refusal shows that no stem was left behind.
  std::size_t stems() const {
    std::size_t n = 0;
    for (const auto& e : stdfs::directory_iterator(dir))
      if (e.path().filename().string().starts_with(".vexlo-click-")) ++n;
    return n;
  }
  // The planner edits `d` in place. An empty optional means that there was nothing to add, a path
  // names the stem it wrote.
  Result<std::optional<stdfs::path>> plan(json::Value& d, Events events) {
    return plan_click_sound_stem(d, "s1", events, dest);
  }
  // Empty on success, so a plan that wrongly succeeds fails the comparison with the expected text.
  static std::string message(const Result<std::optional<stdfs::path>>& r) { return r.ok() ? "" : r.error().message; }

  // The process id keeps test runs at the same time apart. `dir` must be declared before `dest`,
  // which is built from it; both are ready before the constructor body creates the folder.
  stdfs::path dir = stdfs::temp_directory_path() / ("vexlo-clicks-" + std::to_string(::getpid()));
  stdfs::path dest = dir / "export.mp4";
};

TEST_F(ClickPlan, NothingToAdd) {
  // With clicks off, neither the duration 12.0 nor the missing event plan is an error, though both
  // are refused once clicks are on.
  json::Value off = doc({{"enabled", false}}, 12.0);
  const json::Value before = off;
  auto r = plan(off, std::nullopt);
  ASSERT_TRUE(r.ok());
  EXPECT_FALSE(*r);
  EXPECT_EQ(off, before);
  json::Value empty = doc(clicks());
  // An empty list is a valid plan without clicks, unlike a missing one. The vector is spelled out
  // so that the optional holds an empty list and is not itself empty.
  EXPECT_FALSE(*plan(empty, Events{std::vector<std::uint64_t>{}}));
  json::Value silent = doc(clicks(0.0));
  EXPECT_FALSE(*plan(silent, Events{{1000}}));
  // A negative volume counts as silence, not as an error.
  json::Value negative = doc(clicks(-1.0));
  EXPECT_FALSE(*plan(negative, Events{{1000}}));
  EXPECT_EQ(stems(), 0u);
}

TEST_F(ClickPlan, Refusals) {
  struct Case {
    json::Value click_sound;
    json::Value duration;
    Events events;
    std::string error;
  };
  // A click must come before the end: with a duration of 2,000,000 the time 2,000,000 is already
  // too late. By the same rule a duration of 0 leaves no valid time, not even 0.
  const std::vector<std::uint64_t> at_end = {2'000'000};
  std::vector<Case> cases = {
      {clicks(), 12.0, Events{{1}}, "Invalid click sound duration"},
      {clicks(), -5, Events{{1}}, "Invalid click sound duration"},
      {clicks(), 2'000'000, std::nullopt, "Click sound event plan is missing; reopen the editor and retry"},
      {clicks(), 2'000'000, Events{at_end}, "Invalid click sound event plan"},
      {clicks(), 0, Events{{0}}, "Invalid click sound event plan"},
      {clicks(), 2'000'000, Events{std::vector<std::uint64_t>(250'001, 1)}, "Invalid click sound event plan"},
      {{{"enabled", true}, {"soundId", "sfx-clicks"}}, 2'000'000, Events{{1}}, "Unknown click sound"},
  };
  for (Case& c : cases) {
    json::Value d = doc(c.click_sound, c.duration);
    EXPECT_EQ(message(plan(d, c.events)), c.error) << c.click_sound.dump() << " " << c.duration.dump();
  }
  json::Value d = doc(clicks());
  // A bare file name has no parent path, so there is no folder to put the stem in.
  EXPECT_EQ(message(plan_click_sound_stem(d, "s1", Events{{1}}, "export.mp4")), "Export destination has no parent");
  EXPECT_EQ(stems(), 0u);
}

TEST_F(ClickPlan, TheMostClickTimesAreAccepted) {
  // 250,000 times pass the count (one more is refused above), equal ones
  // merging into one click afterwards.
  json::Value d = doc(clicks());
  auto r = plan(d, Events{std::vector<std::uint64_t>(250'000, 1)});
  ASSERT_TRUE(r.ok()) << message(r);
  ASSERT_TRUE(*r);
  EXPECT_TRUE(stdfs::exists(**r));
  EXPECT_EQ(stems(), 1u);
}

TEST_F(ClickPlan, AFailureAfterTheStemWasCreatedRemovesIt) {
  json::Value d = doc(clicks());
  // A string where the list of track ids belongs, so the planner fails only when it comes to add
  // its own track.
  d["sequences"]["s1"]["trackIds"] = "v1";
  EXPECT_EQ(message(plan(d, Events{{1000}})), "Invalid sequence tracks");
  EXPECT_EQ(stems(), 0u);
}

TEST_F(ClickPlan, StemAssetTrackAndClip) {
  json::Value d = doc({{"enabled", true}, {"volume", 3}, {"soundId", nullptr}});
  // The base id is taken among the assets and the id with one underscore among the tracks. The new
  // id must be free in both, hence the two underscores expected below.
  d["assets"]["vexlo-generated-click-sound"] = json::Value::object();
  d["tracks"]["vexlo-generated-click-sound_"] = json::Value::object();
  // A hundred equal times followed by an earlier one: the planner has to both sort and merge them.
  std::vector<std::uint64_t> times(100, 500'000);
  times.push_back(10);
  auto r = plan(d, times);
  ASSERT_TRUE(r.ok()) << message(r);
  ASSERT_TRUE(*r);
  const stdfs::path stem = **r;
  EXPECT_EQ(stem.parent_path(), dir);
  EXPECT_EQ(stem.filename().string().rfind(".vexlo-click-" + std::to_string(::getpid()) + "-", 0), 0u);
  const std::string id = "vexlo-generated-click-sound__";
  const json::Value& asset = d["assets"][id];
  EXPECT_EQ(asset["location"]["path"], stem.string());
  EXPECT_EQ(asset["location"]["ownership"], "external");
  EXPECT_EQ(asset["fingerprint"]["byteLength"], stdfs::file_size(stem));
  EXPECT_EQ(asset["fingerprint"]["partialSha256"], std::string(64, '0'));
  EXPECT_EQ(asset["sampleRate"], 48000);
  // The number's type is checked apart from its value, because 48000 and 48000.0 are written out
  // differently. The same goes for the anchor and scale below.
  EXPECT_TRUE(asset["sampleRate"].is_number_integer());
  EXPECT_EQ(asset["durationUs"], 2'000'000);
  const json::Value& track = d["tracks"][id];
  EXPECT_EQ(track["solo"], false);
  ASSERT_EQ(track["clips"].size(), 1u);
  const json::Value& clip = track["clips"][0];
  EXPECT_EQ(clip["assetId"], id);
  EXPECT_EQ(clip["sourceDurationUs"], 2'000'000);
  EXPECT_TRUE(clip["transform"]["anchorX"].is_number_float());
  EXPECT_TRUE(clip["transform"]["scaleX"].is_number_integer());
  EXPECT_EQ(d["sequences"]["s1"]["trackIds"], json::Value({"v1", id}));
  // The header plus two seconds of 48,000 frames, 4 bytes each: 384,044 bytes.
  EXPECT_EQ(stdfs::file_size(stem), 44u + 4u * 96'000u);

  // The hundred copies are one click at full volume (3 acts as 1): the stem
  // equals one rendered with two distinct times.
  std::string expected;
  ASSERT_TRUE(render_click_sound_stem([&](std::string_view b) -> Status { expected.append(b); return {}; }, 2'000'000,
                                      std::vector<std::uint64_t>{10, 500'000}, 1.0f, std::nullopt)
                  .ok());
  std::ifstream in(stem, std::ios::binary);
  const std::string written((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(written, expected);
}

TEST_F(ClickPlan, SoloAndLeftoverNames) {
  json::Value d = doc(clicks());
  // The generated track takes over solo from the existing one; otherwise a soloed track would
  // leave the clicks out.
  d["tracks"]["v1"]["solo"] = true;
  // Leftovers of earlier runs under the next counters are passed over.
  auto first = plan(d, Events{{1}});
  ASSERT_TRUE(first.ok() && *first);
  EXPECT_EQ(d["tracks"]["vexlo-generated-click-sound"]["solo"], true);
  const std::string name = (*first)->filename().string();
  const auto dash = name.rfind('-');
  // The counter follows the last dash, as the prefix and process id bring dashes of their own;
  // stoull stops at the dot of ".wav".
  const std::uint64_t counter = std::stoull(name.substr(dash + 1));
  const std::string prefix = name.substr(0, dash + 1);
  // Creates three empty files. If the first stem had counter 5, then 6, 7 and 8 are taken and the
  // next stem must get 9, with the leftovers not overwritten.
  for (std::uint64_t c = counter + 1; c <= counter + 3; ++c) std::ofstream(dir / (prefix + std::to_string(c) + ".wav"));
  json::Value again = doc(clicks());
  auto second = plan(again, Events{{1}});
  ASSERT_TRUE(second.ok() && *second);
  EXPECT_EQ((*second)->filename().string(), prefix + std::to_string(counter + 4) + ".wav");
  EXPECT_EQ(again["tracks"]["vexlo-generated-click-sound"]["solo"], false);
}

// Clip a ends at 10,000,000 while b runs on to 12,000,000, and the expected sound is placed at
// 10,000,000 with the document's volume of 0.8. Comparing whole files also proves that no click
// was mixed in.
TEST_F(ClickPlan, TransitionSoundFromTheEndMotion) {
  using nle::testing::clip_json;
  nle::testing::DocBuilder b;
  b.sequence("s1", {"A", "B"}, 20'000'000, nle::testing::side_by_side("a", "b"))
      .track("A", "video", {clip_json("a", 0, 10'000'000)})
      .track("B", "video", {clip_json("b", 0, 12'000'000)});
  b.doc["sequences"]["s1"]["presentationComposition"]["sound"] = {{"enabled", true}, {"volume", 0.8}};
  b.doc["sequences"]["s1"]["clickSound"] = {{"enabled", false}};
  json::Value d = b.doc;
  // Clicks off: a plan sent anyway is ignored, even one with bad times.
  auto r = plan(d, Events{{99'000'000}});
  ASSERT_TRUE(r.ok()) << message(r);
  ASSERT_TRUE(*r);
  std::string expected;
  ASSERT_TRUE(render_click_sound_stem([&](std::string_view x) -> Status { expected.append(x); return {}; },
                                      20'000'000, {}, 0.5f, TransitionSound{10'000'000, 400'000, 0.8f})
                  .ok());
  std::ifstream in(**r, std::ios::binary);
  const std::string written((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(written, expected);

  // Volume 0 switches the sound off before the document is read: a
  // document the typed reader refuses does not fail.
  json::Value quiet = b.doc;
  quiet["sequences"]["s1"]["presentationComposition"]["sound"]["volume"] = 0;
  quiet["format"] = 7;
  auto none = plan(quiet, std::nullopt);
  ASSERT_TRUE(none.ok());
  EXPECT_FALSE(*none);
  json::Value broken = b.doc;
  broken["format"] = 7;
  // Only the start of the message is fixed; the rest is the reader's own text. The format is the
  // same as above, but the sound is on, so now the document is read and refused.
  EXPECT_EQ(message(plan(broken, std::nullopt)).rfind("Invalid transition sound document: ", 0), 0u);
}

}  // namespace
}  // namespace vexlo::nle::audio

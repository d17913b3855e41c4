// A committed camera recording joins the document: the worked example for
// a 1920 x 1080 sequence, and the table of what the insertion refuses or
// bounds.
#include <gtest/gtest.h>

#include <limits>

#include "../nle_packages/package_fixture.h"
#include "vexlo/nle/packages/document_validation.h"
#include "vexlo/nle/webcam/webcam_track.h"

namespace vexlo::nle {

using vexlo::media_probe::NleAssetProbe;
using vexlo::nle::webcam::insert_webcam_track;
using vexlo::nle::packages::validate_nle_document;

namespace {

using namespace std::chrono;

// 2026-12-17T10:00:00.123456+00:00, the same at every reading.
system_clock::time_point fixed_clock() { return system_clock::time_point(microseconds(1'797'501'600'123'456)); }

// Describes a five-second 1280 x 720 recording; a test overrides just what it varies. Passing
// std::nullopt is not the same as leaving the argument out: it means a recording whose duration is
// unknown.
NleAssetProbe camera_probe(std::optional<std::uint64_t> duration_us = 5'000'000, std::uint32_t width = 1280,
                           std::uint32_t height = 720) {
  NleAssetProbe probe;
  probe.path = "/p/media/owned/webcam-1-1.webm";
  // Size in bytes, modification time in milliseconds and partial hash; they come back as the
  // asset's fingerprint.
  probe.file = {4096, 1'797'501'000'000, "ab12"};
  probe.streams.width = width;
  probe.streams.height = height;
  probe.streams.duration_us = duration_us;
  probe.streams.frame_rate = FrameRate{30, 1};
  probe.streams.codec = "vp9";
  return probe;
}

// Gives "ok" for success, so that a failed comparison prints the error text itself.
std::string message(const Status& s) { return s.ok() ? "ok" : s.error().message; }

TEST(WebcamTrack, TheWorkedExampleOnAFullHdSequence) {
  json::Value doc = testing::valid_document(4);
  ASSERT_EQ(message(insert_webcam_track(doc, "/p/media/owned/webcam-1-1.webm", camera_probe(), &fixed_clock)), "ok");
  // The fixed clock's microseconds end the ids of the asset, track, clip and effect, which ties
  // the four together.
  const std::string n = "1797501600123456";
  // The camera track goes in front of the existing one, not at the end.
  EXPECT_EQ(doc["sequences"]["s1"]["trackIds"], json::Value::array({"webcam-track-" + n, "t1"}));
  EXPECT_EQ(doc["revision"], 5u);
  EXPECT_EQ(doc["updatedAt"], "2026-12-17T10:00:00.123456+00:00");

  const json::Value& asset = doc["assets"]["webcam-" + n];
  // Comparing the whole asset as text also catches a field that is added or lost. The audio fields
  // are null because the probe above sets none.
  EXPECT_EQ(json::to_compact(asset),
            R"({"audioChannels":null,"codec":"vp9","durationUs":5000000,"fingerprint":{"byteLength":4096,)"
            R"("modifiedTimeMs":1797501000000,"partialSha256":"ab12"},"frameRate":{"denominator":1,"numerator":30},)"
            R"("height":720,"id":"webcam-1797501600123456","kind":"webcam","location":{"ownership":"owned",)"
            R"("path":"/p/media/owned/webcam-1-1.webm"},"name":"Webcam","offline":false,"revision":0,)"
            R"("sampleRate":null,"variableFrameRate":false,"width":1280})");
  const json::Value& track = doc["tracks"]["webcam-track-" + n];
  EXPECT_EQ(track["kind"], "video");
  EXPECT_EQ(track["muted"], true);
  const json::Value& clip = track["clips"][0];
  EXPECT_EQ(clip["id"], "webcam-clip-" + n);
  EXPECT_EQ(clip["assetId"], "webcam-" + n);
  EXPECT_EQ(clip["durationUs"], 5'000'000u);
  // The sound is muted on the clip as well as on its track, so unmuting one of them leaves the
  // other in force.
  EXPECT_EQ(clip["audio"]["muted"], true);
  // Compared as text because 1 and 1.0 are equal as numbers; the document must hold the fractional
  // form.
  EXPECT_EQ(json::to_compact(clip["speed"]), "1.0");
  // The picture is 1280 x 0.36 = 460.8 wide, which is 24% of 1920, and 720 x 0.36 = 259.2 high.
  // Positions count from the centre with 24 left at the edges: (1920 - 460.8) / 2 - 24 = 705.6 and
  // (1080 - 259.2) / 2 - 24 = 386.4.
  EXPECT_NEAR(clip["transform"]["scaleX"].get<double>(), 0.36, 1e-9);
  EXPECT_NEAR(clip["transform"]["positionX"].get<double>(), 705.6, 1e-9);
  EXPECT_NEAR(clip["transform"]["positionY"].get<double>(), 386.4, 1e-9);
  const json::Value& effect = clip["effects"][0];
  EXPECT_EQ(effect["id"], "webcam-effect-" + n);
  EXPECT_EQ(effect["kind"], "webcam");
  EXPECT_NEAR(effect["parameters"]["aspectRatio"].get<double>(), 1.7778, 1e-4);
  EXPECT_EQ(effect["parameters"]["position"], "bottom-right");
  // The effect repeats the clip's placement, so a change to how one is computed must reach the
  // other.
  EXPECT_EQ(effect["parameters"]["positionY"], clip["transform"]["positionY"]);
}

// The asset keeps the length of the recording and the clip the part that is placed, so they have
// separate expectations.
struct Case {
  const char* name;
  std::optional<std::uint64_t> duration;
  std::uint32_t width;
  std::uint64_t asset_us, clip_us;
  double scale;
};

TEST(WebcamTrack, DurationsAndScalesAreBounded) {
  // The sequence lasts ten seconds. A recording of 25 seconds stays whole as an asset while its
  // clip stops at 10. A length of 0 is raised to 1, which differs from an unknown length, where
  // the sequence's own is taken.
  const Case cases[] = {
      {"no duration: as long as the sequence", std::nullopt, 1280, 10'000'000, 10'000'000, 0.36},
      {"duration 0: one microsecond", 0, 1280, 1, 1, 0.36},
      {"longer than the sequence: the clip is cut", 25'000'000, 1280, 25'000'000, 10'000'000, 0.36},
      {"24 times wider: the smallest scale", 5'000'000, 1920 * 25, 5'000'000, 5'000'000, 0.01},
      {"very narrow: the largest scale", 5'000'000, 10, 5'000'000, 5'000'000, 32},
  };
  for (const Case& c : cases) {
    json::Value doc = testing::valid_document(1);
    ASSERT_EQ(message(insert_webcam_track(doc, "w.webm", camera_probe(c.duration, c.width), &fixed_clock)), "ok")
        << c.name;
    const json::Value& asset = doc["assets"]["webcam-1797501600123456"];
    const json::Value& clip = doc["tracks"]["webcam-track-1797501600123456"]["clips"][0];
    EXPECT_EQ(asset["durationUs"], c.asset_us) << c.name;
    EXPECT_EQ(clip["durationUs"], c.clip_us) << c.name;
    EXPECT_EQ(clip["sourceDurationUs"], c.clip_us) << c.name;
    // The wanted width of 460.8 gives 460.8 / 48000 = 0.0096, raised to 0.01, and 460.8 / 10 =
    // 46.08, lowered to 32.
    EXPECT_NEAR(clip["transform"]["scaleX"].get<double>(), c.scale, 1e-9) << c.name;
    // The position still uses 460.8 when the scale was bounded, so it is the same in all rows.
    EXPECT_NEAR(clip["transform"]["positionX"].get<double>(), 705.6, 1e-9) << c.name << ": from the unclamped width";
    // A longer recording does not stretch the sequence.
    EXPECT_EQ(doc["sequences"]["s1"]["durationUs"], 10'000'000u) << c.name;
  }
}

TEST(WebcamTrack, RevisionAndRefusals) {
  const std::uint64_t top = std::numeric_limits<std::uint64_t>::max();
  // A document without a revision counts as 0 and becomes 1. The largest value stays where it is
  // instead of wrapping to 0. The first pair is spelled out because the other two take their type
  // from it.
  for (auto [given, expected] : {std::pair<std::optional<std::uint64_t>, std::uint64_t>{std::nullopt, 1},
                                 {top, top}, {top - 1, top}}) {
    json::Value doc = testing::valid_document(given);
    ASSERT_EQ(message(insert_webcam_track(doc, "w.webm", camera_probe(), &fixed_clock)), "ok");
    EXPECT_EQ(doc["revision"], expected);
  }

  NleAssetProbe offline = camera_probe();
  // Width and height remain set, so the offline flag by itself has to cause the refusal.
  offline.offline = true;
  NleAssetProbe no_picture = camera_probe();
  no_picture.streams.height.reset();
  json::Value empty_order = testing::valid_document(1);
  // The order and the track table are emptied together; an order that names a missing track would
  // be another case.
  empty_order["sequences"]["s1"]["trackIds"] = json::Value::array();
  empty_order["tracks"] = json::Value::object();
  json::Value zero_duration = testing::valid_document(1);
  zero_duration["sequences"]["s1"]["durationUs"] = 0;
  // The clips go too, so that none reaches past a sequence of no length and the duration itself is
  // what gets refused.
  zero_duration["tracks"]["t1"]["clips"] = json::Value::array();
  json::Value invalid = testing::valid_document(1);
  invalid["tracks"]["t1"]["clips"][0]["assetId"] = "missing";

  struct Refusal {
    const char* name;
    json::Value doc;
    NleAssetProbe probe;
    std::string expected;
  };
  const Refusal refusals[] = {
      {"an offline probe with a size", testing::valid_document(1), offline,
       "Recorded webcam has no decodable video stream"},
      {"no height", testing::valid_document(1), no_picture, "Recorded webcam has no decodable video stream"},
      {"a sequence of no time", zero_duration, camera_probe(), "NLE active sequence dimensions or duration are invalid"},
  };
  for (const Refusal& r : refusals) {
    // The insertion edits its argument in place, so it works on a copy, and the row keeps the
    // original to compare with.
    json::Value doc = r.doc;
    EXPECT_EQ(message(insert_webcam_track(doc, "w.webm", r.probe, &fixed_clock)), r.expected) << r.name;
    EXPECT_EQ(doc, r.doc) << r.name << ": unchanged";
  }
  json::Value doc = invalid;
  // The expected text is taken from the validator, so rewording it does not break this test. The
  // document and the probe are both bad here, and the message tells which was checked first.
  const std::string before = message(validate_nle_document(invalid));
  ASSERT_NE(before, "ok");
  EXPECT_EQ(message(insert_webcam_track(doc, "w.webm", offline, &fixed_clock)), before)
      << "the document is checked before the recording";
  EXPECT_EQ(doc, invalid);

  doc = empty_order;
  ASSERT_EQ(message(insert_webcam_track(doc, "w.webm", camera_probe(), &fixed_clock)), "ok");
  EXPECT_EQ(doc["sequences"]["s1"]["trackIds"], json::Value::array({"webcam-track-1797501600123456"}));

  // The same microsecond twice lists the track twice; the final check refuses.
  EXPECT_NE(message(insert_webcam_track(doc, "w.webm", camera_probe(), &fixed_clock)), "ok");
}

}  // namespace
}  // namespace vexlo::nle

// Lining two clips up by their sound, in the real program under a window
// manager, driven with xdotool as a person would: a saved montage holds two
// recordings of one sound, the second begun 0.7 s earlier (so the sound
// comes 0.7 s later in its file), the reference at 2 s on the first sound
// track and the other at 0 on the second. The reference is selected and the
// inspector's "Sync by sound" pressed: one journalled edit moves the other
// clip to 1.3 s, within a frame, as the saved project says; one undo puts
// it back.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <fstream>
#include <functional>
#include <sstream>

#include "../capture/program_fixture.h"
#include "../capture/x11_fixture.h"
#include "../capture/overlay_probe.h"
#include "empty_montage.h"
#include "media_probe.h"
#include "program_agent.h"
#include "editor_window.h"

namespace vexlo::test {
namespace {

using nlohmann::json;

// Points of the 1440×900 editor window, as the page lays it out.
struct Point {
  int x, y;
};
constexpr Point kReferenceClip{700, 700}, kInspectorTab{1212, 67}, kSyncButton{1300, 467};

constexpr std::int64_t kFrameUs = 33'334;

class EditorSoundSync : public EditorWindowTest {
 protected:
  EditorSoundSync() : EditorWindowTest("editor-sound-sync") {}
  void click(Point p) { EditorWindowTest::click(p.x, p.y); }
};

// A sound asset of the package's own media, as the editor records one
// from the program's probe.
json sound_asset(const std::string& id, const fs::path& file) {
  const json probe = json::parse(media_probe_text(file), nullptr, false);
  if (!probe.is_object() || !probe.contains("partialSha256")) return json();
  return {{"id", id},
          {"kind", "audio"},
          {"name", file.stem().string()},
          {"audioChannels", probe["audioChannels"]},
          {"sampleRate", probe["sampleRate"]},
          {"codec", nullptr},
          {"durationUs", probe["durationUs"]},
          {"fingerprint",
           {{"byteLength", probe["byteLength"]},
            {"modifiedTimeMs", probe["modifiedTimeMs"]},
            {"partialSha256", probe["partialSha256"]}}},
          {"frameRate", nullptr},
          {"width", nullptr},
          {"height", nullptr},
          {"offline", false},
          {"revision", 0},
          {"variableFrameRate", false},
          {"location", {{"ownership", "owned"}, {"path", file.string()}}}};
}

json sound_clip(const std::string& id, const std::string& asset, std::int64_t start_us, std::int64_t duration_us) {
  return {{"id", id},
          {"revision", 0},
          {"name", id},
          {"assetId", asset},
          {"timelineStartUs", start_us},
          {"durationUs", duration_us},
          {"sourceStartUs", 0},
          {"sourceDurationUs", duration_us},
          {"speed", 1},
          {"linkedGroupId", nullptr},
          {"transform",
           {{"positionX", 0}, {"positionY", 0}, {"scaleX", 1}, {"scaleY", 1}, {"rotation", 0}, {"anchorX", 0.5},
            {"anchorY", 0.5}}},
          {"crop", {{"top", 0}, {"right", 0}, {"bottom", 0}, {"left", 0}}},
          {"opacity", 1},
          {"audio", {{"gainDb", 0}, {"muted", false}, {"pan", 0}}},
          {"effects", json::array()},
          {"transitionIn", nullptr},
          {"transitionOut", nullptr}};
}

// The montage: "reference" at 2 s on the first sound track, "other" at 0
// on a second one.
std::string montage(const fs::path& reference, const fs::path& other) {
  json doc = json::parse(kEmptyMontage);
  doc["assets"]["audio-ref"] = sound_asset("audio-ref", reference);
  doc["assets"]["audio-other"] = sound_asset("audio-other", other);
  doc["tracks"]["audio-track-1"]["clips"].push_back(sound_clip("reference", "audio-ref", 2'000'000, 14'000'000));
  json second = doc["tracks"]["audio-track-1"];
  second["id"] = "audio-track-2";
  second["name"] = "Audio 2";
  second["clips"] = json::array({sound_clip("other", "audio-other", 0, 14'700'000)});
  doc["tracks"]["audio-track-2"] = second;
  doc["sequences"]["sequence-1"]["trackIds"].push_back("audio-track-2");
  doc["sequences"]["sequence-1"]["durationUs"] = 16'000'000;
  return doc.dump();
}

// A clip's start in the saved project's document, or -1.
std::int64_t saved_start(const fs::path& package, const std::string& clip) {
  const json doc = json::parse(read_text(package / "project.json"), nullptr, false);
  if (!doc.is_object() || !doc.contains("tracks")) return -1;
  for (const auto& [id, track] : doc["tracks"].items())
    for (const json& c : track["clips"])
      if (c["id"] == clip) return c["timelineStartUs"].get<std::int64_t>();
  return -1;
}

TEST_F(EditorSoundSync, OtherClipLinesUpWithTheReference) {
  WindowManager wm;
  ASSERT_TRUE(wm.wait_running(d_)) << "openbox did not start";
  const fs::path p = tmp() / "Film.vexlo";
  ASSERT_TRUE(create_empty_project(p));
  // One 14.7 s sound, a spoken paragraph; the reference's file is it from
  // 0.7 s on, the other's all of it.
  const fs::path owned = p / "media" / "owned";
  const fs::path sound = tmp() / "sound.wav", reference = owned / "reference.wav", other = owned / "other.wav";
  const fs::path speech = tmp() / "speech.wav";
  run("espeak-ng -w '" + speech.string() + "' 'Quarterly results were strong. Revenue grew in every region, and the new "
      "product line sold out twice. Next, we look at hiring, the roadmap for spring, and three risks that deserve "
      "attention before the board meeting in March.'");
  run("ffmpeg -nostdin -v error -y -i '" + speech.string() + "' -af apad -ar 48000 -t 14.7 '" + sound.string() + "'");
  run("ffmpeg -nostdin -v error -y -ss 0.7 -i '" + sound.string() + "' -t 14 '" + reference.string() + "'");
  fs::copy_file(sound, other);
  ASSERT_TRUE(fs::exists(reference) && fs::exists(other));
  // The montage as the editor would have saved it after importing both.
  std::ofstream(p / "project.json", std::ios::trunc) << montage(reference, other);

  std::optional<Program> program;
  std::string seen;
  ASSERT_NO_FATAL_FAILURE(open_editor_on(p, program, seen));
  for (int attempt = 0; attempt < 3 && seen.find("Sync by sound") == std::string::npos; ++attempt) {
    click(kReferenceClip);
    std::this_thread::sleep_for(1s);
    click(kInspectorTab);
    window_says("Sync by sound", "inspector", seen);
  }
  ASSERT_NE(seen.find("Sync by sound"), std::string::npos) << seen;
  EXPECT_NE(seen.find("other"), std::string::npos) << seen;
  const int before = journal_lines(p);
  for (int attempt = 0; attempt < 3 && journal_lines(p) == before; ++attempt) {
    click(kSyncButton);
    wait_for([&] { return journal_lines(p) == before + 1; }, 60s);
    keep_png("pressed");
  }
  ASSERT_EQ(journal_lines(p), before + 1) << "the sync was not journalled as one edit";
  EXPECT_TRUE(window_says("Clips lined up: 1", "synced", seen)) << seen;

  key("ctrl+s");
  ASSERT_TRUE(wait_for([&] { return saved_start(p, "other") != 0; }, 60s)) << "the save never came";
  const std::int64_t start = saved_start(p, "other");
  std::fprintf(stderr, "the other clip starts at %lld us, against 1300000 expected\n", static_cast<long long>(start));
  EXPECT_NEAR(start, 1'300'000, kFrameUs);
  EXPECT_EQ(saved_start(p, "reference"), 2'000'000);

  key("ctrl+z");
  ASSERT_TRUE(wait_for([&] { return journal_lines(p) > 0; }, 10s));
  key("ctrl+s");
  EXPECT_TRUE(wait_for([&] { return saved_start(p, "other") == 0; }, 60s)) << "one undo did not take the sync back";
  keep_png("undone");
}

}  // namespace
}  // namespace vexlo::test

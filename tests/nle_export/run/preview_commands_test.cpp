// The preview's report command and the captions' font command through the
// dispatcher.
#include <gtest/gtest.h>

#include <sys/inotify.h>
#include <unistd.h>

#include <cstdlib>

#include "../../nle_jobs/command_bench.h"
#include "vexlo/core/base64.h"
#include "vexlo/media/local_media_registry.h"
#include "vexlo/nle/export/run/caption_font_commands.h"
#include "vexlo/nle/export/run/preview_commands.h"
#include "vexlo/nle/resources/builtin_fonts.h"

namespace vexlo::nle {

using vexlo::nle::resources::builtin_fonts_dir;
using vexlo::nle::export_run::new_preview_renderers;
using vexlo::nle::export_run::register_nle_caption_font_commands;
using vexlo::nle::export_run::register_nle_preview_commands;

namespace {

namespace stdfs = std::filesystem;

struct PreviewCommands : testing::CommandBench {
  PreviewCommands() {
    register_nle_preview_commands(table, states, states);
    states.preview_renderers = new_preview_renderers();
    states.media_registry = registry;
  }
  std::shared_ptr<media::LocalMediaRegistry> registry = std::make_shared<media::LocalMediaRegistry>();
};

// A document naming a video the window was never given gets the same
// refusal from the preview's frame and its sound, whether or not the file
// is there, before the file is even opened; a file given to another window
// does not count.
TEST_F(PreviewCommands, FrameAndSoundReadOnlyWhatTheWindowWasGiven) {
  const stdfs::path outside = data / "outside.mp4";
  testing::spit(outside, "not even a video");
  auto other = registry->begin_media_owner_epoch("main", "package");
  ASSERT_TRUE(other.ok());
  ASSERT_TRUE(registry->admit_media_file(*other, outside.string(), media::MediaKind::Video).ok());
  const stdfs::path loop = data / "loop.mp4";
  stdfs::remove(loop);
  stdfs::create_symlink(loop, loop);
  for (const std::string& path : {outside.string(), (data / "missing.mp4").string(), loop.string(),
                                  std::string("/etc/shadow"), std::string("relative.mp4")}) {
    SCOPED_TRACE(path);
    const json::Value doc{
        {"assets", {{"a", {{"id", "a"}, {"kind", "video"}, {"location", {{"path", path}}}}}}},
        {"sequences", {{"s1", {{"id", "s1"}, {"width", 64}, {"height", 36}, {"durationUs", 1000000}, {"trackIds", {"v1"}}}}}},
        {"tracks", {{"v1", {{"id", "v1"}, {"kind", "video"}, {"clips", {{{"id", "c1"}, {"assetId", "a"}}}}}}}}};
    const int watch = ::inotify_init1(IN_NONBLOCK);
    ASSERT_GE(watch, 0);
    ASSERT_GE(::inotify_add_watch(watch, outside.c_str(), IN_OPEN | IN_ACCESS), 0);
    const json::Value frame{{"document", doc}, {"sequenceId", "s1"}, {"timeUs", 0}, {"width", 64}, {"height", 36}};
    EXPECT_EQ(commands::testing::call_raw_and_wait(dispatcher, "nle_render_preview_frame", json::to_compact(frame), {},
                                                   "nle-editor"),
              "ERR MEDIA_SOURCE_UNADMITTED");
    // A play and a preparation of the sound alike.
    for (const bool prepare : {false, true}) {
      const json::Value sound{{"document", doc}, {"sequenceId", "s1"}, {"fromUs", 0}, {"prepare", prepare}};
      EXPECT_EQ(commands::testing::call_raw_and_wait(dispatcher, "nle_preview_sound_play", json::to_compact(sound), {},
                                                     "nle-editor"),
                "ERR MEDIA_SOURCE_UNADMITTED");
    }
    char events[4096];
    EXPECT_LT(::read(watch, events, sizeof events), 0) << "the file was opened";
    ::close(watch);
  }
}

TEST_F(PreviewCommands, PreviewDiagnosticsSavesTheReportAsSent) {
  const std::string reply = call("nle_save_preview_diagnostics", R"({"report":"{\"fps\": 59.9}"})");
  ASSERT_FALSE(reply.starts_with("ERR")) << reply;
  const std::string path = json::Value::parse(reply).get<std::string>();
  EXPECT_TRUE(path.starts_with((data / "vexlo" / "logs" / "preview" / "vexlo-preview-").string())) << path;
  EXPECT_EQ(testing::slurp(path), "{\"fps\": 59.9}");
  EXPECT_NE(call("nle_save_preview_diagnostics", R"({"report":""})"), reply);

  const std::string big = json::to_compact(json::Value{{"report", std::string(20'971'521, 'x')}});
  EXPECT_EQ(call("nle_save_preview_diagnostics", big), "ERR Diagnostic report exceeds 20 MiB");
  EXPECT_TRUE(call("nle_save_preview_diagnostics", "{}").starts_with("ERR ")) << "report is required";
}

// A page may show a report in its folder, and nothing else: a path outside
// the reports' folder or a report that is gone is refused by the command.
TEST_F(PreviewCommands, RevealShowsOnlyAPreviewReport) {
  const stdfs::path folder = data / "vexlo" / "logs" / "preview";
  stdfs::create_directories(folder);
  for (const std::string& path : {std::string("/etc/passwd"), (folder / "vexlo-preview-5.json").string(),
                                  (data / "outside.json").string()}) {
    SCOPED_TRACE(path);
    const std::string reply = call("nle_reveal_preview_report", json::to_compact(json::Value{{"path", path}}));
    EXPECT_TRUE(reply.starts_with("ERR ")) << reply;
  }
  EXPECT_TRUE(call("nle_reveal_preview_report", "{}").starts_with("ERR ")) << "path is required";
}

struct CaptionFontCommands : testing::CommandBench {
  CaptionFontCommands() { register_nle_caption_font_commands(table); }
};

// The face nearest the weight asked, as the program's own file; a family it
// does not ship is refused by name.
TEST_F(CaptionFontCommands, HandsThePageTheFileOfTheNearestFace) {
  const std::string reply = call("nle_caption_font", R"({"family":"oswald","weight":650})");
  ASSERT_FALSE(reply.starts_with("ERR")) << reply.substr(0, 200);
  const json::Value face = json::Value::parse(reply);
  EXPECT_EQ(face.at("family"), "Oswald");
  EXPECT_EQ(face.at("weight"), 700);
  const auto bytes = decode_base64_strict(face.at("base64").get<std::string>());
  ASSERT_TRUE(bytes.ok());
  EXPECT_EQ(*bytes, testing::slurp(*builtin_fonts_dir() / "Oswald-Bold.ttf"));
  EXPECT_EQ(call("nle_caption_font", R"({"family":"Arial","weight":700})"),
            "ERR Caption font is not one of the program's fonts: Arial");
  EXPECT_TRUE(call("nle_caption_font", R"({"family":"Oswald"})").starts_with("ERR ")) << "weight is required";
}

}  // namespace
}  // namespace vexlo::nle

// Every file a page's document names, through the real commands (the
// export, the preview's frame and its sound): one row per member that
// leads to a file. A picture the window was not given is never opened,
// by the program or by FFmpeg (whose arguments a stand-in records), and a
// missing path answers as an existing one does; given, it is drawn.
#include <sys/inotify.h>
#include <unistd.h>

#include <functional>

#include "../../commands/call_and_wait.h"
#include "run_fixture.h"
#include "vexlo/commands/dispatcher.h"
#include "vexlo/media/export_destination.h"
#include "vexlo/media/local_media_registry.h"
#include "vexlo/media_probe/media_tools.h"
#include "vexlo/nle/export/run/export_commands.h"
#include "vexlo/nle/export/run/preview_commands.h"
#include "vexlo/nle/export/run/preview_sound_commands.h"

namespace vexlo::nle::testing {
namespace {

using vexlo::nle::export_run::new_preview_renderers;
using vexlo::nle::export_run::register_nle_export_run_commands;
using vexlo::nle::export_run::register_nle_preview_commands;

constexpr const char* kWindow = "nle-editor";

struct PageReads : ExportRun {
  PageReads() : runtime(1, 2), dispatcher(table, app, runtime) {
    ::setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
    stdfs::create_directories(dir / "data" / "vexlo");
    states.media_registry = registry;
    states.export_destinations = destinations;
    states.preview_renderers = new_preview_renderers();
    register_nle_export_run_commands(table, states, states, states, states);
    register_nle_preview_commands(table, states, states);
    source = media("page-reads-source", "64x36", 2);
    admit(source, media::MediaKind::Video);
    // FFmpeg and its probe as stand-ins that write down their arguments
    // and run the real tools.
    const stdfs::path tools = dir / "tools";
    stdfs::create_directories(tools);
    for (const char* tool : {"ffmpeg", "ffprobe"}) {
      auto real = media_probe::locate_media_tool(tool);
      EXPECT_TRUE(real.ok()) << tool;
      if (!real.ok()) continue;
      spit(tools / tool, "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" + arguments.string() + "'\nexec '" + *real + "' \"$@\"\n");
      stdfs::permissions(tools / tool, stdfs::perms::owner_all);
    }
    ::setenv("VEXLO_FFMPEG_DIR", tools.c_str(), 1);
  }

  void admit(const std::string& path, media::MediaKind kind) {
    auto owner = registry->current_media_owner(kWindow, "chosen");
    if (!owner.ok()) owner = registry->begin_media_owner_epoch(kWindow, "chosen");
    ASSERT_TRUE(owner.ok());
    ASSERT_TRUE(registry->admit_media_file(*owner, path, kind).ok()) << path;
  }

  json::Value document() {
    ExportDoc d;
    d.sequence({"v1"}, 1'000'000, 64, 36);
    d.asset("a", "video", source, {{"width", 64}, {"height", 36}, {"durationUs", 2'000'000}});
    d.track("v1", "video", {clip("c1", "a", 0, 1'000'000)});
    return d.doc;
  }

  // The answers of the three commands to one document: the frame, the
  // sound, the export's start (and, started, how it ended).
  std::vector<std::string> ask(const json::Value& doc, const std::string& output) {
    std::vector<std::string> out;
    const json::Value frame{{"document", doc}, {"sequenceId", "s1"}, {"timeUs", 0}, {"width", 64}, {"height", 36}};
    const std::string drawn =
        commands::testing::call_raw_and_wait(dispatcher, "nle_render_preview_frame", json::to_compact(frame), {}, kWindow);
    out.push_back(drawn.starts_with("ERR") ? drawn : "frame");
    const json::Value sound{{"document", doc}, {"sequenceId", "s1"}, {"fromUs", 0}, {"prepare", true}};
    const std::string played =
        commands::testing::call_raw_and_wait(dispatcher, "nle_preview_sound_play", json::to_compact(sound), {}, kWindow);
    out.push_back(played.starts_with("ERR") ? played : "sound");
    destinations->give(kWindow, {output, false, media::ExportReplace::WhenAgreed});
    const json::Value request{{"document", doc},         {"sequenceId", "s1"}, {"outputPath", output},
                              {"pipeline", "compatible"}, {"quality", "fast"},  {"hardwarePreference", false},
                              {"outputWidth", 64},        {"outputHeight", 36}, {"outputFps", 30}};
    const std::string started = commands::testing::call_and_wait(
        dispatcher, "nle_start_export", json::to_compact(json::Value{{"request", request}}), kWindow);
    out.push_back(started.starts_with("ERR") ? started
                                              : wait_end(json::Value::parse(started)["jobId"].get<std::string>()).phase);
    return out;
  }

  std::shared_ptr<media::LocalMediaRegistry> registry = std::make_shared<media::LocalMediaRegistry>();
  std::shared_ptr<media::ExportDestinations> destinations = std::make_shared<media::ExportDestinations>();
  commands::CommandTable table;
  commands::TaskRuntime runtime;
  commands::Dispatcher dispatcher;
  std::string source;
  stdfs::path arguments = dir / "tool-arguments";
};

// Each member of the document that leads to a file, with the file the
// window may or may not have been given.
struct Field {
  const char* name;
  std::function<void(json::Value&, const std::string&)> name_file;
  media::MediaKind kind;
  bool read_by_path;  // false: the member names its file by an id the program resolves in its own folders
};

json::Value background(const std::string& path) {
  return {{"enabled", true}, {"backgroundType", "image"}, {"backgroundValue", path}, {"padding", 0.1}};
}

const std::vector<Field>& fields() {
  static const std::vector<Field> table{
      {"clip background image",
       [](json::Value& doc, const std::string& path) {
         doc["tracks"]["v1"]["clips"][0]["effects"].push_back(effect("background", background(path)));
       },
       media::MediaKind::Image, true},
      {"composition background image",
       [](json::Value& doc, const std::string& path) {
         doc["sequences"]["s1"]["presentationComposition"] = {
             {"version", 1},
             {"layout", "sequential"},
             {"clipIds", {"c1", "x"}},
             {"endMotion", {{"enabled", false}, {"durationUs", 1000000}}},
             {"backgroundParameters", background(path)}};
       },
       media::MediaKind::Image, true},
      {"person matte mask",
       [](json::Value& doc, const std::string& path) {
         doc["assets"]["m1"] = {{"id", "m1"},    {"kind", "video"},  {"location", {{"path", path}}},
                                {"width", 64}, {"height", 36}, {"fingerprint", json::Value::object()}};
         doc["tracks"]["v1"]["clips"][0]["effects"].push_back(
             effect("custom", {{"role", "matte"}, {"version", 1}, {"maskAssetId", "m1"}}));
       },
       media::MediaKind::Video, true},
      {"text overlay font",
       [](json::Value& doc, const std::string& path) {
         doc["tracks"]["v1"]["clips"][0]["effects"].push_back(
             effect("custom", {{"role", "textOverlay"}, {"text", "Hi"}, {"fontFamily", path}}));
       },
       media::MediaKind::Font, false},
  };
  return table;
}

TEST_F(PageReads, AFileTheWindowWasNotGivenIsNeverRead) {
  stdfs::create_directories(dir / "private");
  int row = 0;
  for (const Field& field : fields()) {
    SCOPED_TRACE(field.name);
    // A file of its own for each row: a row that gives its file to the
    // window gives nothing to the next.
    const std::string stem = (dir / "private" / ("row-" + std::to_string(row++))).string();
    const bool video = field.kind == media::MediaKind::Video, font = field.kind == media::MediaKind::Font;
    const std::string file = stem + (font ? ".ttf" : video ? ".mp4" : ".png");
    if (font) spit(file, "not really a font");
    else if (video)
      run_command("ffmpeg -v error -y -f lavfi -i color=c=gray:s=64x36:r=30:d=2 -c:v libx264 -preset ultrafast "
                  "-pix_fmt yuv420p '" + file + "'");
    else run_command("ffmpeg -v error -y -f lavfi -i color=c=red:s=64x36 -frames:v 1 '" + file + "'");
    const std::string missing = stem + "-missing" + stdfs::path(file).extension().string();
    std::vector<std::vector<std::string>> answers;
    for (const std::string& named : {file, missing, std::string("/etc/shadow")}) {
      SCOPED_TRACE(named);
      json::Value doc = document();
      field.name_file(doc, named);
      stdfs::remove(arguments);
      const int watch = ::inotify_init1(IN_NONBLOCK);
      ASSERT_GE(watch, 0);
      ASSERT_GE(::inotify_add_watch(watch, file.c_str(), IN_OPEN | IN_ACCESS), 0);
      answers.push_back(ask(doc, (dir / "out.mp4").string()));
      char events[4096];
      EXPECT_LT(::read(watch, events, sizeof events), 0) << "the file was opened";
      ::close(watch);
      EXPECT_EQ(slurp(arguments).find(named), std::string::npos) << "FFmpeg was given the file";
      if (field.read_by_path) {
        EXPECT_EQ(answers.back(), (std::vector<std::string>(3, "ERR MEDIA_SOURCE_UNADMITTED")));
      }
      stdfs::remove(dir / "out.mp4");
    }
    // Missing, elsewhere or there: one answer.
    EXPECT_EQ(answers[0], answers[1]);
    EXPECT_EQ(answers[0], answers[2]);
    if (!field.read_by_path) continue;
    // Given to the window, the same document draws it and exports.
    admit(file, field.kind);
    json::Value doc = document();
    field.name_file(doc, file);
    stdfs::remove(arguments);
    EXPECT_EQ(ask(doc, (dir / "given.mp4").string()), (std::vector<std::string>{"frame", "sound", "completed"}));
    EXPECT_NE(slurp(arguments).find(file), std::string::npos) << "the given file was not drawn";
    stdfs::remove(dir / "given.mp4");
  }
}

}  // namespace
}  // namespace vexlo::nle::testing

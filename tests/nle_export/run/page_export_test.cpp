// The page's export through the real command: it writes only to a
// destination its window was given, vetted as the agent's export is, and
// reads only files its window was given.
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "../../commands/call_and_wait.h"
#include "../../commands/main_loop_stand_in.h"
#include "run_fixture.h"
#include "vexlo/commands/dispatcher.h"
#include "vexlo/media/export_destination.h"
#include "vexlo/media/local_media_registry.h"
#include "vexlo/media_probe/media_tools.h"
#include "vexlo/nle/export/run/export_commands.h"
#include "vexlo/nle/reels/reels_commands.h"

namespace vexlo::nle::testing {
namespace {

using vexlo::nle::export_run::register_nle_export_run_commands;

struct PageExport : ExportRun {
  PageExport() : runtime(1, 2), dispatcher(table, app, runtime) {
    ::setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
    stdfs::create_directories(dir / "data" / "vexlo");
    states.media_registry = registry;
    states.export_destinations = destinations;
    register_nle_export_run_commands(table, states, states, states, states);
    source = media("page-export-source", "64x36", 2);
  }

  json::Value document(const std::string& file) {
    ExportDoc d;
    d.sequence({"v1"}, 1'000'000, 64, 36);
    d.asset("a", "video", file, {{"width", 64}, {"height", 36}, {"durationUs", 2'000'000}});
    d.track("v1", "video", {clip("c1", "a", 0, 1'000'000)});
    return d.doc;
  }
  void admit(const std::string& path) {
    auto owner = registry->current_media_owner(kWindow, "chosen");
    if (!owner.ok()) owner = registry->begin_media_owner_epoch(kWindow, "chosen");
    ASSERT_TRUE(owner.ok());
    ASSERT_TRUE(registry->admit_media_file(*owner, path, media::MediaKind::Video).ok()) << path;
  }
  void choose(const std::string& path) { destinations->give(kWindow, {path, false, media::ExportReplace::WhenAgreed}); }
  std::string start(const json::Value& doc, const std::string& output, bool replace = false) {
    const json::Value request{{"document", doc},         {"sequenceId", "s1"},     {"outputPath", output},
                              {"pipeline", "compatible"}, {"quality", "fast"},      {"hardwarePreference", false},
                              {"outputWidth", 64},        {"outputHeight", 36},     {"outputFps", 30}};
    return commands::testing::call_and_wait(
        dispatcher, "nle_start_export",
        json::to_compact(json::Value{{"request", request}, {"replaceExisting", replace}}), kWindow);
  }
  // The phase the export ended in.
  std::string finish(const std::string& reply) {
    if (reply.starts_with("ERR")) return reply;
    return wait_end(json::Value::parse(reply)["jobId"].get<std::string>()).phase;
  }
  // Every entry under the test's folder with its size and time, to see that
  // nothing was written or changed.
  std::map<std::string, std::pair<std::uintmax_t, stdfs::file_time_type>> tree() {
    std::map<std::string, std::pair<std::uintmax_t, stdfs::file_time_type>> out;
    for (const auto& entry : stdfs::recursive_directory_iterator(dir)) {
      std::error_code ec;
      const auto size = entry.is_regular_file(ec) ? entry.file_size(ec) : 0;
      out[entry.path().string()] = {size, stdfs::symlink_status(entry.path()).type() == stdfs::file_type::symlink
                                              ? stdfs::file_time_type{}
                                              : entry.last_write_time(ec)};
    }
    return out;
  }

  static constexpr const char* kWindow = "nle-editor";
  std::shared_ptr<media::LocalMediaRegistry> registry = std::make_shared<media::LocalMediaRegistry>();
  std::shared_ptr<media::ExportDestinations> destinations = std::make_shared<media::ExportDestinations>();
  commands::CommandTable table;
  commands::TaskRuntime runtime;
  commands::Dispatcher dispatcher;
  std::string source;
};

// Each destination a page could name instead of the person's choice is
// refused, with nothing written or changed; the chosen one exports, and a
// file the person agreed to replace is replaced.
TEST_F(PageExport, WritesOnlyWhereThePersonChose) {
  admit(source);
  const json::Value doc = document(source);
  stdfs::create_directories(dir / "film.vexlo" / "media" / "owned");
  spit(dir / "film.vexlo" / "media" / "owned" / "clip.mp4", "the project's own video");
  spit(dir / "thesis", "a thesis without an extension");
  stdfs::create_directories(dir / "folder.mp4");
  spit(dir / "other.mp4", "another file");
  stdfs::create_symlink(dir / "other.mp4", dir / "link.mp4");
  spit(dir / "kept.mp4", "a file the person did not agree to replace");
  const stdfs::path own_copy = dir / "source-copy.mp4";
  stdfs::copy_file(source, own_copy);
  admit(own_copy.string());

  struct Case {
    std::string path;
    bool chosen;
    bool replace;
    std::string refusal;
  };
  const std::vector<Case> cases{
      {(dir / "unchosen.mp4").string(), false, false, "EXPORT_DESTINATION_NOT_CHOSEN"},
      {(dir / "thesis").string(), true, true, "EXPORT_FORMAT_MISMATCH"},
      {(dir / "film.vexlo" / "media" / "owned" / "clip.mp4").string(), true, true, "EXPORT_DESTINATION_IN_PACKAGE"},
      {(dir / "new" / "nested" / "film.mp4").string(), true, false, "EXPORT_PARENT_MISSING"},
      {"../film.mp4", true, false, "outputPath must be an absolute normalized local disk path"},
      {(dir / "folder.mp4").string(), true, true, "EXPORT_DESTINATION_IS_DIRECTORY"},
      {(dir / "link.mp4").string(), true, true, "EXPORT_DESTINATION_EXISTS"},
      {(dir / "kept.mp4").string(), true, false, "EXPORT_DESTINATION_EXISTS"},
      {own_copy.string(), true, true, "EXPORT_DESTINATION_IS_PROJECT_MEDIA"},
      {(dir / "data" / "vexlo" / "film.mp4").string(), true, false, "EXPORT_DESTINATION_PROTECTED"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    if (c.chosen) choose(c.path);
    const auto before = tree();
    EXPECT_EQ(start(doc, c.path, c.replace), "ERR " + c.refusal);
    EXPECT_EQ(tree(), before);
    EXPECT_EQ(state->job_threads().running(), 0u);
  }
  EXPECT_FALSE(stdfs::exists(dir / "new"));
  EXPECT_EQ(slurp(dir / "other.mp4"), "another file");

  const std::string chosen = (dir / "chosen.mp4").string();
  choose(chosen);
  EXPECT_EQ(finish(start(doc, chosen)), "completed");
  EXPECT_GT(stdfs::file_size(chosen), 1000u);
  // Chosen again over the file now there: replaced once the person agrees.
  choose((dir / "kept.mp4").string());
  EXPECT_EQ(finish(start(doc, (dir / "kept.mp4").string(), true)), "completed");
  EXPECT_NE(slurp(dir / "kept.mp4"), "a file the person did not agree to replace");
}

// The folder the person chose for moment exports, as the Reels page's
// chooser gives it: new files may be written there, and a video already
// there is replaced only when the person agreed.
TEST_F(PageExport, AMomentFolderReplacesOnlyOnThePersonsWord) {
  struct Folder final : reels::ReelsFolderChooser {
    std::string path;
    std::optional<std::string> choose() override { return path; }
  };
  auto chooser = std::make_shared<Folder>();
  chooser->path = (dir / "moments").string();
  stdfs::create_directories(chooser->path);
  states.reels_folder_chooser = chooser;
  reels::register_reels_commands(table, states, states, states, states);
  ASSERT_EQ(commands::testing::call_and_wait(dispatcher, "nle_reels_choose_export_directory", "{}", kWindow),
            json::quote(chooser->path));
  admit(source);
  const json::Value doc = document(source);
  const std::string earlier = (dir / "moments" / "Moment 1.mp4").string();
  spit(earlier, "an earlier recording");
  EXPECT_EQ(start(doc, earlier), "ERR EXPORT_DESTINATION_EXISTS");
  EXPECT_EQ(slurp(earlier), "an earlier recording");
  const std::string fresh = (dir / "moments" / "Moment 2.mp4").string();
  EXPECT_EQ(finish(start(doc, fresh)), "completed");
  EXPECT_GT(stdfs::file_size(fresh), 1000u);
  EXPECT_EQ(finish(start(doc, earlier, true)), "completed");
  EXPECT_NE(slurp(earlier), "an earlier recording");
}

// A second export to the file a first one is still writing is refused
// with the cause the page words as one sentence; the first goes on.
TEST_F(PageExport, ASecondExportToTheSameFileIsToldWhy) {
  // FFmpeg held at a gate until the test lets it go, so that the first
  // export is surely still writing when the second starts.
  const stdfs::path tools = dir / "tools";
  stdfs::create_directories(tools);
  const stdfs::path go = tools / "go";
  for (const char* tool : {"ffmpeg", "ffprobe"}) {
    auto real = media_probe::locate_media_tool(tool);
    ASSERT_TRUE(real.ok());
    const std::string wait = std::string(tool) == "ffmpeg"
                                 ? "while [ ! -e '" + go.string() + "' ]; do sleep 0.05; done\n"
                                 : std::string();
    spit(tools / tool, "#!/bin/sh\n" + wait + "exec '" + *real + "' \"$@\"\n");
    stdfs::permissions(tools / tool, stdfs::perms::owner_all);
  }
  ::setenv("VEXLO_FFMPEG_DIR", tools.c_str(), 1);
  admit(source);
  const json::Value doc = document(source);
  const std::string output = (dir / "same.mp4").string();
  choose(output);
  const std::string first = start(doc, output);
  ASSERT_FALSE(first.starts_with("ERR")) << first;
  const std::string second = start(doc, output);
  ASSERT_TRUE(second.starts_with("ERR {")) << second;
  const json::Value record = json::Value::parse(second.substr(4));
  EXPECT_EQ(record.value("cause", ""), "busy") << second;
  spit(go, "");
  EXPECT_EQ(finish(first), "completed");
  ::unsetenv("VEXLO_FFMPEG_DIR");
}

// A document naming a video the window was never given is refused before
// the file is even opened; given, the same document exports.
TEST_F(PageExport, ReadsOnlyWhatTheWindowWasGiven) {
  const stdfs::path outside = dir / "outside.mp4";
  stdfs::copy_file(source, outside);
  const json::Value doc = document(outside.string());
  const std::string output = (dir / "out.mp4").string();
  choose(output);
  const int watch = ::inotify_init1(IN_NONBLOCK);
  ASSERT_GE(watch, 0);
  ASSERT_GE(::inotify_add_watch(watch, outside.c_str(), IN_OPEN | IN_ACCESS), 0);
  EXPECT_EQ(start(doc, output), "ERR MEDIA_SOURCE_UNADMITTED");
  char events[4096];
  EXPECT_LT(::read(watch, events, sizeof events), 0) << "the unadmitted file was opened";
  ::close(watch);
  EXPECT_FALSE(stdfs::exists(output));
  EXPECT_EQ(state->job_threads().running(), 0u);

  admit(outside.string());
  EXPECT_EQ(finish(start(doc, output)), "completed");
}

// A video whose file went away after the window was given it, or that the
// document marks offline, stops the export with a record naming the asset
// by its key, so that the page can name it as its media list does.
TEST_F(PageExport, AnOfflineAssetIsNamedInTheRefusal) {
  const std::string output = (dir / "out.mp4").string();
  struct Case {
    const char* name;
    bool flagged;
  };
  for (const Case& c : {Case{"file gone", false}, Case{"marked offline", true}}) {
    SCOPED_TRACE(c.name);
    const stdfs::path file = dir / (std::string(c.flagged ? "flagged" : "gone") + ".mp4");
    stdfs::copy_file(source, file, stdfs::copy_options::overwrite_existing);
    admit(file.string());
    json::Value doc = document(file.string());
    if (c.flagged) doc["assets"]["a"]["offline"] = true;
    else stdfs::remove(file);
    choose(output);
    const std::string reply = start(doc, output);
    ASSERT_TRUE(reply.starts_with("ERR ")) << reply;
    const auto record = json::parse_value(reply.substr(4));
    ASSERT_TRUE(record.ok()) << reply;
    EXPECT_EQ(*record, (json::Value{{"code", "NLE_EXPORT"}, {"message", "Export asset a is offline"}, {"cause", "missing"},
                                    {"assetId", "a"}}));
    EXPECT_FALSE(stdfs::exists(output));
  }
}

// The export's start waits on the media tools (here a probe held until the
// test lets it go); the main loop goes on answering other calls meanwhile,
// and the start's reply still comes once the probe has answered.
TEST_F(PageExport, MainLoopAnswersWhileTheExportStarts) {
  const stdfs::path tools = dir / "tools";
  stdfs::create_directories(tools);
  const stdfs::path gate = tools / "gate";
  ASSERT_EQ(::mkfifo(gate.c_str(), 0600), 0);
  auto real = media_probe::locate_media_tool("ffprobe");
  ASSERT_TRUE(real.ok());
  // Every probe waits at the gate until the test has let the first one go.
  const stdfs::path opened = tools / "open";
  const stdfs::path reached = tools / "reached";
  spit(tools / "ffprobe", "#!/bin/sh\n: > '" + reached.string() + "'\n[ -e '" + opened.string() + "' ] || read line < '" +
                              gate.string() + "'\nexec '" + *real + "' \"$@\"\n");
  stdfs::permissions(tools / "ffprobe", stdfs::perms::owner_all);
  ::setenv("VEXLO_FFMPEG_DIR", tools.c_str(), 1);
  table.add("main_loop_ping", commands::Mode::Main, [] { return std::string("pong"); });

  admit(source);
  json::Value doc = document(source);
  doc["assets"]["a"]["codec"] = "vp9";  // a codec that may carry alpha: the start probes it
  const std::string output = (dir / "held.mp4").string();
  choose(output);
  const json::Value request{{"document", doc},         {"sequenceId", "s1"},     {"outputPath", output},
                            {"pipeline", "compatible"}, {"quality", "fast"},      {"hardwarePreference", false},
                            {"outputWidth", 64},        {"outputHeight", 36},     {"outputFps", 30}};
  std::mutex m;
  std::condition_variable cv;
  std::optional<commands::Reply> started;
  std::string ping;
  bool answered = false;
  {
    commands::testing::MainLoopStandIn main_loop;
    // Dispatched as the web view's message is: the loop does not wait for
    // the reply, it goes on to its next message.
    main_loop.post([&] {
      auto args = json::Value{{"request", request}};
      dispatcher.handle_command_call(commands::Call{"nle_start_export", commands::Payload(std::move(args)),
                                                    commands::Window{kWindow}, commands::ReplyChannel([&](commands::Reply r) {
                                                      std::lock_guard lock(m);
                                                      started = std::move(r);
                                                      cv.notify_all();
                                                    })});
    });
    // The start has reached its probe before the loop is asked again.
    for (int i = 0; i < 6000 && !stdfs::exists(reached); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(stdfs::exists(reached)) << "the start never probed its video";
    main_loop.post([&] {
      std::string pong = commands::testing::call_and_wait(dispatcher, "main_loop_ping", "{}", kWindow);
      std::lock_guard lock(m);
      ping = std::move(pong);
      answered = true;
      cv.notify_all();
    });
    {
      std::unique_lock lock(m);
      cv.wait_for(lock, std::chrono::seconds(60), [&] { return answered; });
      EXPECT_EQ(ping, "\"pong\"") << "the main loop did not answer while the export was starting";
      EXPECT_FALSE(started.has_value()) << "the main loop answered only after the start, held at its probe, had replied: "
                                        << (started ? started->data : "");
    }
    // Lets the held probe go (and, with the start stuck on the main loop,
    // lets it end so the loop can be stopped).
    spit(opened, "");
    // Without a probe at the gate there is no reader to wait for.
    if (const int fd = ::open(gate.c_str(), O_WRONLY | O_NONBLOCK); fd >= 0) {
      (void)::write(fd, "go\n", 3);
      ::close(fd);
    }
    std::unique_lock lock(m);
    cv.wait_for(lock, std::chrono::seconds(60), [&] { return started.has_value(); });
  }
  ASSERT_TRUE(started.has_value());
  ASSERT_TRUE(started->ok()) << started->data;
  EXPECT_EQ(finish(started->data), "completed");
  ::unsetenv("VEXLO_FFMPEG_DIR");
}

}  // namespace
}  // namespace vexlo::nle::testing

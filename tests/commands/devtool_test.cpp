// vexlo-devtool runs the real table headless: its output and exit codes are
// what later checks rely on.
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Result of one tool run. `out` holds standard output and standard error together, in the order
// they were written to the pipe, and `exit_code` stays -1 when the pipe could not be opened or the
// process did not exit by itself.
struct Outcome {
  std::string out;
  int exit_code = -1;
};

// The whole line goes through the shell, so `args` is shell text: callers put single quotes round
// JSON and paths, and may add `< file` to feed standard input. `environment` is glued straight to
// the program's path, so a non-empty one must end with a space, as in "LD_DEBUG=files ".
Outcome run(const std::string& args, const std::string& environment = "") {
  Outcome r;
  FILE* pipe = popen((environment + std::string(VEXLO_DEVTOOL) + " " + args + " 2>&1").c_str(), "r");
  if (!pipe) return r;
  char buf[512];
  while (fgets(buf, sizeof(buf), pipe)) r.out += buf;
  // The pipe is read to its end before pclose, so a tool with much to print does not block on a
  // full pipe while the test waits for it. A run ended by a signal has no exit code and becomes
  // -1, which equals none of the codes the tests expect.
  int status = pclose(pipe);
  r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

// A scratch folder under its kernel name, removed afterwards.
class TempDir {
 public:
  // mkdtemp writes the real name over the X's in `pattern`, which is why the string is a mutable
  // local. ADD_FAILURE is used because the ASSERT macros return from the function and cannot be
  // used in a constructor. `canonical` resolves symbolic links in the temporary path, so paths
  // built here can be compared with the text the tool prints.
  TempDir() {
    std::string pattern = std::filesystem::temp_directory_path().string() + "/devtool-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "mkdtemp failed";
    path_ = std::filesystem::canonical(pattern);
  }
  ~TempDir() {
    // With an error code, a folder that cannot be removed is passed over instead of throwing out
    // of a destructor.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  // Gives a string rather than a path so that it can be joined directly into command lines and
  // JSON. `name` may have several parts, such as "P.vexlo/media/owned/a.png".
  std::string operator/(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

// The stream is a temporary that closes at the end of the statement, so the bytes are in the file
// before the next command starts. An existing file is truncated, but missing parent folders are
// not made: create them first.
void write_file(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// FFmpeg's device and filter libraries bring about a hundred libraries of
// their own. The tool, like the program, opens them only to record a camera
// or run a filter chain, so a start that does neither never binds them.
TEST(Devtool, AStartThatRecordsNoCameraAndFiltersNothingLoadsNeitherLibrary) {
  // LD_DEBUG=files makes the dynamic loader report each library it opens on standard error, which
  // `run` folds into `out`. An unknown command is enough, since it takes the tool through its
  // whole start and out again.
  Outcome r = run("call no_such_command '{}'", "LD_DEBUG=files ");
  // The loader's own lines are there to read: the media libraries the tool
  // always needs are among them.
  ASSERT_NE(r.out.find("libavformat.so"), std::string::npos) << r.out.substr(0, 2000);
  // Absence proves something just because the assertion above found the loader's report; without
  // it an empty output would pass these two checks.
  EXPECT_EQ(r.out.find("libavfilter.so"), std::string::npos);
  EXPECT_EQ(r.out.find("libavdevice.so"), std::string::npos);
  EXPECT_NE(r.out.find("Command no_such_command not found"), std::string::npos);
}

// WebKitGTK, with JavaScriptCore and libsoup, comes with the first web view
// host: a start that shows no page, the tool's or the export worker's,
// loads none of the web engine's libraries.
TEST(Devtool, AHeadlessStartLoadsNoWebEngineLibrary) {
  // The macro is a constant of the build. Where the engine is linked in, the loader opens it at
  // every start and the checks below could not hold.
  if (VEXLO_WEB_ENGINE_LINKED) GTEST_SKIP() << "the sanitizers' builds link the web engine into the program";
  struct Start {
    const char* name;
    std::string command;
    const char* reply;
  };
  const Start starts[] = {
      {"the tool's call", std::string(VEXLO_DEVTOOL) + " call no_such_command '{}'", "Command no_such_command not found"},
      {"the export worker", std::string(VEXLO_PROGRAM) + " --vexlo-d3d11-export-worker",
       "worker_error=D3D11 export worker request path is missing"},
  };
  for (const Start& start : starts) {
    SCOPED_TRACE(start.name);
    // `run` is not used here because it can start nothing but the tool, and the second start is
    // the program itself.
    FILE* pipe = popen(("LD_DEBUG=files " + start.command + " 2>&1").c_str(), "r");
    ASSERT_TRUE(pipe);
    std::string out;
    char buf[512];
    while (fgets(buf, sizeof(buf), pipe)) out += buf;
    pclose(pipe);
    // The loader's own lines are there to read: the toolkit the program
    // always links is among them.
    ASSERT_NE(out.find("libgtk-3.so"), std::string::npos) << out.substr(0, 2000);
    // The reply shows that the process got as far as its own answer, rather than stopping in the
    // loader before it could open anything more. The loader's report is long, so a failure prints
    // the last 2000 characters, where the answer should be.
    EXPECT_NE(out.find(start.reply), std::string::npos) << out.substr(out.size() > 2000 ? out.size() - 2000 : 0);
    for (const char* library : {"libwebkit2gtk-4.1.so", "libjavascriptcoregtk-4.1.so", "libsoup-3.0.so"})
      EXPECT_EQ(out.find(library), std::string::npos) << library;
  }
}

// The text is compared whole, newline included, so a stray line on standard error fails this too.
// The second run shows that a window label changes neither the text nor the code.
TEST(Devtool, UnknownCommandIsRejectedWithTheHostsText) {
  Outcome r = run("call no_such_command '{}'");
  EXPECT_EQ(r.out, "Command no_such_command not found\n");
  EXPECT_EQ(r.exit_code, 1);
  Outcome labelled = run("call no_such_command '{}' --window overlay-1");
  EXPECT_EQ(labelled.out, "Command no_such_command not found\n");
  EXPECT_EQ(labelled.exit_code, 1);
}

// Exit code 2 means the tool could not make a call from its command line: no payload, `--window`
// without a label, an incomplete `list`, or text that does not parse. A call that was made and
// refused ends with 1, so scripts can tell the two apart.
TEST(Devtool, UsageAndPayloadErrorsAreNotReplies) {
  EXPECT_EQ(run("call get_settings").exit_code, 2);
  EXPECT_EQ(run("call get_settings '{}' --window").exit_code, 2);
  EXPECT_EQ(run("list").exit_code, 2);
  Outcome bad = run("call get_settings '{\"a\":'");
  EXPECT_EQ(bad.exit_code, 2);
  EXPECT_NE(bad.out.find("the arguments are not JSON"), std::string::npos) << bad.out;
}

// The first payload has two faults, no `operationId` and a negative `revision`, and the answer
// names the missing key because that parameter is read first. Once it is given, the -1 is what
// gets refused. `rfind(text, 0) == 0` means the output begins with the text.
TEST(Devtool, PreparationCommandsRefuseBadArguments) {
  Outcome missing = run("call update_preparation_ack '{\"revision\":-1}'");
  EXPECT_EQ(missing.out,
            "invalid args `operationId` for command `update_preparation_ack`: command update_preparation_ack missing "
            "required key operationId\n");
  EXPECT_EQ(missing.exit_code, 1);
  Outcome negative = run("call update_preparation_ack '{\"operationId\":1,\"revision\":-1}'");
  EXPECT_EQ(negative.out.rfind("invalid args `", 0), 0u) << negative.out;
  EXPECT_EQ(negative.exit_code, 1);
}

// The same payload gets two answers: from quick-overlay the call is forbidden, and without
// `--window` it gets as far as finding no updater. The id must be a string; the number 5 is
// refused while the parameters are read.
TEST(Devtool, InstallReadyWithoutAnUpdater) {
  EXPECT_EQ(run("call official_update_install_ready '{\"operationId\":\"1\"}' --window quick-overlay").out,
            "UPDATE_DOWNLOAD_FORBIDDEN\n");
  EXPECT_EQ(run("call official_update_install_ready '{\"operationId\":\"1\"}'").out,
            "UPDATE_DOWNLOAD_NOT_CONFIGURED\n");
  Outcome numeric = run("call official_update_install_ready '{\"operationId\":5}'");
  EXPECT_EQ(numeric.out.rfind("invalid args `operationId`", 0), 0u) << numeric.out;
}

TEST(Devtool, ScreenshotGroupStartsEmpty) {
  Outcome status = run("call get_screenshot_group_status '{}'");
  // The reply is compared as text, so the order of the keys and the compact form are part of what
  // is checked.
  EXPECT_EQ(status.out, R"({"items":[],"canvasWidth":0,"canvasHeight":0,"pixels":0,"folders":[],"canvasFixed":false})"
                        "\n");
  EXPECT_EQ(status.exit_code, 0);
  Outcome save = run("call save_screenshot_group '{}'");
  // A save with nothing in the group is a refusal with exit code 1, whereas asking for the status
  // of the same empty group succeeds.
  EXPECT_EQ(save.out, "COLLAGE_ADMISSION_REQUIRED\n");
  EXPECT_EQ(save.exit_code, 1);
}

TEST(Devtool, TheWorkspaceWithoutAWindowToolkit) {
  // A headless run has no window toolkit side to destroy a window with.
  for (const char* window : {"main", "overlay-0", "nle-editor"}) {
    Outcome refused = run(std::string("call nle_close_workspace '{}' --window ") + window);
    EXPECT_EQ(refused.out, "NLE_UPDATE_NOT_CONFIGURED\n");
    EXPECT_EQ(refused.exit_code, 1);
  }
  // A user without a recording folder has no latest project.
  Outcome latest = run("call get_latest_nle_project_path '{}'");
  // Finding no project is an answer, not a failure: the reply is JSON null and the exit code 0.
  EXPECT_EQ(latest.out, "null\n");
  EXPECT_EQ(latest.exit_code, 0);
}

TEST(Devtool, EditorJobLookups) {
  // An id of the right type that matches no job gets the command's own text, while the number 5 is
  // refused earlier, as an argument, so the two texts differ though both exit with 1.
  auto unknown = run("call nle_get_job '{\"jobId\":\"x\"}'");
  EXPECT_EQ(unknown.out, "NLE job does not exist\n");
  EXPECT_EQ(unknown.exit_code, 1);
  auto number = run("call nle_get_job '{\"jobId\":5}'");
  EXPECT_EQ(number.out.rfind("invalid args `jobId`", 0), 0u) << number.out;
  EXPECT_EQ(number.exit_code, 1);
  // The request is complete and well typed, so it passes the parameter reading and is refused for
  // its fingerprint "abc". Neither path is meant to exist, and the answer still speaks of the
  // fingerprint, not of a missing file.
  auto analysis = run(
      "call nle_analyze_asset '{\"request\":{\"projectPath\":\"/nowhere/P.vexlo\",\"assetPath\":\"/nowhere/a.mp4\","
      "\"assetId\":\"a1\",\"fingerprint\":\"abc\",\"durationUs\":1,\"hasVideo\":true,\"hasAudio\":false}}' "
      "--window nle-editor");
  EXPECT_EQ(analysis.out, "Media analysis fingerprint is invalid\n");
  EXPECT_EQ(analysis.exit_code, 1);
}

TEST(Devtool, MediaApproveAndSavedCheck) {
  TempDir dir;
  std::filesystem::create_directories(dir / "P.vexlo/media/owned");
  std::filesystem::create_directories(dir / "Demo.vexlo2");
  write_file(dir / "P.vexlo/media/owned/a.png", "png");
  write_file(dir / "ext.png", "png");
  // The two ways a project names its media: an owned file by a path relative to the package, an
  // external one by an absolute path. Both files exist on disk.
  write_file(dir / "P.vexlo/project.json",
             R"({"assets":{"a":{"kind":"image","location":{"path":"media/owned/a.png","ownership":"owned"}},)"
             R"("e":{"kind":"image","location":{"path":")" + (dir / "ext.png") + R"(","ownership":"external"}}}})");

  Outcome ok = run("media approve '" + (dir / "P.vexlo") + "'");
  EXPECT_EQ(ok.out, "ok\n");
  EXPECT_EQ(ok.exit_code, 0);
  // Demo.vexlo2 is a real folder, so it is not refused for being absent. A check that merely
  // looked for ".vexlo" somewhere in the name would accept it.
  Outcome denied = run("media approve '" + (dir / "Demo.vexlo2") + "'");
  EXPECT_EQ(denied.out, "MEDIA_PACKAGE_TYPE_DENIED\n");
  EXPECT_EQ(denied.exit_code, 1);

  Outcome checked = run("media saved-check '" + (dir / "P.vexlo") + "'");
  // The owned path comes back joined to the package folder, so "media/owned/a.png" is printed in
  // full. Each entry is a pair of path and kind, and the two kinds of ownership are listed apart.
  EXPECT_EQ(checked.out, R"({"owned":[[")" + (dir / "P.vexlo/media/owned/a.png") + R"(","image"]],"external":[[")" +
                             (dir / "ext.png") + R"(","image"]]})" + "\n");
  EXPECT_EQ(checked.exit_code, 0);
  // Replaces the project with one whose asset is marked offline. Its file a.png is still there, so
  // the flag alone brings the refusal.
  write_file(dir / "P.vexlo/project.json",
             R"({"assets":{"a":{"kind":"image","offline":true,"location":{"path":"media/owned/a.png","ownership":"owned"}}}})");
  Outcome offline = run("media saved-check '" + (dir / "P.vexlo") + "'");
  EXPECT_EQ(offline.out, "MEDIA_SAVED_ASSET_OFFLINE\n");
  EXPECT_EQ(offline.exit_code, 1);
  EXPECT_EQ(run("media frobnicate x").exit_code, 2);
}

TEST(Devtool, MediaProbeReadsAHeldInput) {
  TempDir dir;
  std::filesystem::create_directories(dir / "P.vexlo");
  // Needs the ffmpeg program on the PATH. The clip is made from a generated picture, one second at
  // 64x48, so no media is stored with the tests; the assertion ends the test here if it cannot be
  // made.
  ASSERT_EQ(std::system(("ffmpeg -v error -nostdin -f lavfi -i testsrc=duration=1:size=64x48:rate=10 -y '" +
                         (dir / "a.mp4") + "'").c_str()),
            0);
  Outcome probed = run("media probe '" + (dir / "P.vexlo") + "' '" + (dir / "a.mp4") + "'");
  EXPECT_EQ(probed.exit_code, 0) << probed.out;
  // Single fields are looked for rather than the whole reply, because the digest depends on the
  // bytes the installed encoder writes.
  EXPECT_NE(probed.out.find("\"width\":64"), std::string::npos) << probed.out;
  EXPECT_NE(probed.out.find("\"partialSha256\":"), std::string::npos) << probed.out;
  Outcome refused = run("media probe '" + (dir / "P.vexlo") + "' '" + (dir / "missing.mp4") + "'");
  EXPECT_EQ(refused.exit_code, 1);
}

TEST(Devtool, MediaPublishNeverReplaces) {
  TempDir dir;
  write_file(dir / "in", "bytes");
  // The bytes to publish arrive on standard input, through the shell's redirect inside `args`.
  Outcome first = run("media publish '" + (dir / "a.bin") + "' < '" + (dir / "in") + "'");
  EXPECT_EQ(first.out, "ok\n");
  EXPECT_EQ(first.exit_code, 0);
  Outcome second = run("media publish '" + (dir / "a.bin") + "' < '" + (dir / "in") + "'");
  // The second run has the same input and the same destination, and fails because the name is
  // taken; 17 is Linux's EEXIST. Equal content does not make it succeed.
  EXPECT_EQ(second.out, "PUBLICATION_CREATE: File exists (os error 17)\n");
  EXPECT_EQ(second.exit_code, 1);
}

// The tool's window is a page given nothing but what --admit and
// --export-to give it: without them the export, the preview's frame and its
// sound refuse a document's video before the file is even opened; given,
// the same document exports to the given destination.
TEST(Devtool, AWindowReadsAndWritesOnlyWhatItWasGiven) {
  TempDir dir;
  const std::string source = dir / "source.mp4", out = dir / "out.mp4";
  // Two seconds of picture and tone. The document below uses the first second of it, so the clip
  // stays inside the source.
  ASSERT_EQ(std::system(("ffmpeg -v error -nostdin -f lavfi -i testsrc2=s=64x36:r=30:d=2 -f lavfi -i sine=d=2 "
                         "-c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac -shortest -y '" + source + "'")
                            .c_str()),
            0);
  const std::string doc =
      R"({"format":"vexlo-nle-project","documentVersion":1,"id":"p1","activeSequenceId":"s1",)"
      R"("assets":{"a":{"id":"a","kind":"video","width":64,"height":36,"durationUs":2000000,"fingerprint":{},)"
      R"("location":{"path":")" + source + R"("}}},)"
      R"("sequences":{"s1":{"id":"s1","width":64,"height":36,"durationUs":1000000,"background":"#203040",)"
      R"("trackIds":["v1"],"frameRate":{"numerator":30,"denominator":1}}},)"
      R"("tracks":{"v1":{"id":"v1","kind":"video","visible":true,"muted":false,"clips":[{"id":"c1","assetId":"a",)"
      R"("timelineStartUs":0,"durationUs":1000000,"sourceStartUs":0,"sourceDurationUs":1000000,"speed":1,)"
      R"("transform":{"positionX":0,"positionY":0,"scaleX":1,"scaleY":1,"rotation":0,"anchorX":0.5,"anchorY":0.5},)"
      R"("crop":{"top":0,"right":0,"bottom":0,"left":0},"opacity":1,"audio":{"gainDb":0,"muted":false,"pan":0},)"
      R"("effects":[]}]}}})";
  // The document is embedded as a JSON object, not as a quoted string, so `doc` must stay valid
  // JSON for all three requests built from it.
  write_file(dir / "export.json",
             R"({"request":{"document":)" + doc + R"(,"sequenceId":"s1","outputPath":")" + out +
                 R"(","pipeline":"compatible","quality":"fast","hardwarePreference":false,"outputWidth":64,)"
                 R"("outputHeight":36,"outputFps":30}})");
  const std::string frame = R"({"document":)" + doc + R"(,"sequenceId":"s1","timeUs":0,"width":64,"height":36})";
  const std::string sound = R"({"document":)" + doc + R"(,"sequenceId":"s1","fromUs":0})";
  write_file(dir / "frame.json", frame);
  write_file(dir / "sound.json", sound);
  // One command per line, each pointing at a file and giving the range of bytes that holds its
  // payload. The lengths come from the very strings written above, so a range covers its file
  // exactly.
  write_file(dir / "session.txt",
             R"({"command":"nle_render_preview_frame","file":")" + (dir / "frame.json") + R"(","offset":0,"length":)" +
                 std::to_string(frame.size()) + "}\n" + R"({"command":"nle_preview_sound_play","file":")" +
                 (dir / "sound.json") + R"(","offset":0,"length":)" + std::to_string(sound.size()) + "}\n");
  // Keeps the tool's data and settings inside the scratch folder, away from those of the user who
  // runs the tests. The closing space separates it from the program's path in `run`.
  const std::string profile = "XDG_DATA_HOME='" + (dir / "data") + "' XDG_CONFIG_HOME='" + (dir / "config") + "' ";
  const std::string admit = " --admit '" + source + "'", export_to = " --export-to '" + out + "'";

  // The watch starts after ffmpeg has closed the file, so its own opens are not counted.
  // Non-blocking matters: with no events queued, a plain read would wait for ever.
  const int watch = ::inotify_init1(IN_NONBLOCK);
  ASSERT_GE(watch, 0);
  ASSERT_GE(::inotify_add_watch(watch, source.c_str(), IN_OPEN | IN_ACCESS), 0);
  struct Case {
    std::string args;
    std::string refusal;
  };
  // Each case lacks something different. With neither option the export stops at the destination;
  // with a destination it stops at the source; the session's two commands are both refused, each
  // with its own line.
  const std::vector<Case> refused{
      {"call nle_start_export - < '" + (dir / "export.json") + "'", "EXPORT_DESTINATION_NOT_CHOSEN\n"},
      {"call nle_start_export -" + export_to + " < '" + (dir / "export.json") + "'", "MEDIA_SOURCE_UNADMITTED\n"},
      {"session" + export_to + " < '" + (dir / "session.txt") + "'",
       "err MEDIA_SOURCE_UNADMITTED\nerr MEDIA_SOURCE_UNADMITTED\n"},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.args);
    const Outcome r = run(c.args, profile);
    EXPECT_EQ(r.out, c.refusal);
  }
  char events[4096];
  // An empty queue makes the read fail with -1, while one open or access of the video would return
  // a positive number of bytes. It has to come before the admitted runs below, which do open the
  // file.
  EXPECT_LT(::read(watch, events, sizeof events), 0) << "the video was opened";
  ::close(watch);
  EXPECT_FALSE(std::filesystem::exists(out));

  const Outcome previewed = run("session" + admit + " < '" + (dir / "session.txt") + "'", profile);
  EXPECT_EQ(previewed.out.find("MEDIA_SOURCE_UNADMITTED"), std::string::npos) << previewed.out;
  // The frame is answered first: 20 bytes plus four for each pixel, 20 + 64 * 36 * 4 = 9236, so
  // the output begins "ok 9236 bytes". Of the sound it is required just that it was not refused as
  // unadmitted.
  EXPECT_EQ(previewed.out.rfind("ok " + std::to_string(20 + 64 * 36 * 4) + " bytes\n", 0), 0u) << previewed.out;
  const Outcome exported = run("call nle_start_export -" + admit + export_to + " < '" + (dir / "export.json") + "'",
                               profile);
  EXPECT_EQ(exported.exit_code, 0) << exported.out;
  EXPECT_NE(exported.out.find("\"phase\":\"completed\""), std::string::npos) << exported.out;
  // A completed phase is not taken on trust: the file must exist, or `file_size` throws and fails
  // the test, and it must hold more than a stub.
  EXPECT_GT(std::filesystem::file_size(out), 1000u);
}

}  // namespace

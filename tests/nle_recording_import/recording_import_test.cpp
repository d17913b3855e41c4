// The import on real recordings made by FFmpeg: the published package and
// its numbers, the refusals (each leaves no staging folder and whatever was
// at the package path as it was), and kills of the import at random moments.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <fstream>
#include <random>
#include <thread>

#include "import_fixture.h"
#include "recording_copies.h"
#include "vexlo/core/bounded_read.h"
#include "vexlo/nle/packages/document_recovery.h"
#include "vexlo/nle/packages/package_files.h"
#include "vexlo/nle/recording_import/recording_import.h"

namespace vexlo::nle {

using vexlo::nle::recording_import::HeldRecordingFile;
using vexlo::nle::recording_import::RecordingFileRole;
using vexlo::nle::recording_import::RecordingImportSource;
using vexlo::nle::recording_import::build_recording_project_package;
using vexlo::nle::recording_import::check_recording_package_receipt;
using vexlo::nle::recording_import::hold_recording_file;
using vexlo::nle::recording_import::publish_recording_editor_package;
using vexlo::nle::packages::kPackageLayout;
using vexlo::nle::packages::read_nle_document_file;

namespace {

using json::Value;
using testing::RecordingFolder;
namespace stdfs = std::filesystem;

class RecordingImport : public RecordingFolder {
 protected:
  // Matches the files of the fixture in size and length. The video is really encoded at 5 frames a
  // second, so the tests also depend on the import accepting the stated 30. The telemetry keys are
  // given out of byte order on purpose, as the written file is checked for sorted keys.
  RecordingImportSource demo_source() const {
    RecordingImportSource s;
    s.videoPath = (dir / "demo.mp4").string();
    s.systemAudioPath = (dir / "system.m4a").string();
    s.width = 1280;
    s.height = 1024;
    s.fps = 30;
    s.durationMs = 5000;
    s.motionPreset = "balanced";
    s.telemetry = Value{{"cursorSamples", Value::array({Value{{"timeMs", 40}, {"visible", true}, {"x", 10.5}, {"y", 20.0}}})},
                        {"clicks", Value::array()},
                        {"captureSegments", Value::array()},
                        {"captureCanvas", Value{{"width", 1280}, {"height", 1024}}},
                        {"autoZooms", Value::array()}};
    return s;
  }
  // Takes hold of every file the source names, each in its role. An import refuses a source with a
  // file missing from this list, so tests of refusals build a shorter or wrong list by hand.
  std::vector<HeldRecordingFile> hold(const RecordingImportSource& s) const {
    std::vector<HeldRecordingFile> held;
    held.push_back(hold_recording_file(s.videoPath, RecordingFileRole::Video).value());
    // The paths are optional; those not set are skipped.
    for (const auto* p : {&s.audioPath, &s.systemAudioPath, &s.microphoneAudioPath})
      if (*p) held.push_back(hold_recording_file(**p, RecordingFileRole::Audio).value());
    return held;
  }
  stdfs::path package() const { return dir / "demo.vexlo"; }
};

std::string read_text(const stdfs::path& p) { return fs::read_file_bounded(p, 64ull << 20).value(); }

TEST_F(RecordingImport, DemoRecordingBecomesAValidPackage) {
  const auto source = demo_source();
  auto result = build_recording_project_package(source, hold(source));
  ASSERT_TRUE(result.ok()) << result.error().message;
  // The package is placed beside the video and named after it.
  EXPECT_EQ(result->package_path, package().string());
  EXPECT_EQ(staging_leftovers(), 0);
  for (auto folder : kPackageLayout) EXPECT_TRUE(stdfs::is_directory(package() / std::string(folder))) << folder;
  EXPECT_EQ(stdfs::file_size(package() / "media/owned/recording.mp4"), stdfs::file_size(dir / "demo.mp4"));
  EXPECT_EQ(stdfs::file_size(package() / "media/owned/system-audio.m4a"), stdfs::file_size(dir / "system.m4a"));
  EXPECT_TRUE(check_recording_package_receipt(result->receipt).ok());
  EXPECT_EQ(result->receipt.media.size(), 3u);  // video, telemetry, system sound

  auto doc = read_nle_document_file(package() / "project.json");
  ASSERT_TRUE(doc.ok()) << doc.error().message;
  // The document's id is "recording-" followed by the id that all other keys end with. That id is
  // not known in advance, so it is cut out here and used to find them.
  const std::string id = doc->at("id").get<std::string>().substr(std::string("recording-").size());
  const Value& seq = doc->at("sequences").at("sequence-" + id);
  EXPECT_EQ(seq["width"], 1280u);
  EXPECT_EQ(seq["height"], 720u);
  EXPECT_EQ(seq["trackIds"], Value::array({"video-track-" + id, "system-audio-track-" + id, "telemetry-track-" + id}));
  const Value& clip = doc->at("tracks").at("video-track-" + id)["clips"][0];
  // 720 / 1024, as the 1280x1024 picture is fitted into a 1280x720 canvas.
  EXPECT_EQ(clip["transform"]["scaleX"].get<double>(), 0.703125);
  const Value& audio = doc->at("tracks").at("system-audio-track-" + id)["clips"][0];
  // The sound lasts 6.2 s and the video 5 s, so the first 1.2 s of the sound are skipped.
  EXPECT_EQ(audio["sourceStartUs"], 1'200'000u);
  EXPECT_EQ(doc->at("assets").at("system-audio-" + id)["durationUs"], 6'200'000u);
  // The document is written while the package is still being staged, but it must name the final
  // place. A staging path would point nowhere once the package is published.
  EXPECT_EQ(doc->at("assets").at("video-" + id)["location"]["path"], (package() / "media/owned/recording.mp4").string());

  // Both files pretty, keys in byte order, no final newline.
  const std::string project = read_text(package() / "project.json");
  // Parsing the text and printing it again must give the same bytes, which fixes indentation, key
  // order and number format at once.
  EXPECT_EQ(project, json::to_pretty(json::parse_value(project).value()));
  EXPECT_NE(project.back(), '\n');
  const std::string telemetry = read_text(package() / "media/owned/telemetry.json");
  EXPECT_NE(telemetry.back(), '\n');
  std::size_t last = 0;
  // Each key has to be found after the one before it, which shows the order. The first passes
  // against 0 because the text opens with a brace.
  for (const char* key : {"\"autoZooms\"", "\"captureCanvas\"", "\"captureSegments\"", "\"clicks\"", "\"cursorSamples\""}) {
    const std::size_t at = telemetry.find(key);
    ASSERT_NE(at, std::string::npos) << key;
    EXPECT_GT(at, last) << key;
    last = at;
  }
  EXPECT_NE(telemetry.find("\"autoZooms\": [],\n  \"captureCanvas\": {\n    \"height\": 1024,"), std::string::npos)
      << telemetry;
  // A whole number given as 20.0 must stay a decimal number in the file and not turn into 20.
  EXPECT_NE(telemetry.find("\"x\": 10.5,\n      \"y\": 20.0"), std::string::npos) << telemetry;
  // The recording itself is untouched.
  EXPECT_TRUE(stdfs::exists(dir / "demo.mp4"));
}

// The package holds copies of its own of the recorded files: an edit of a
// recording in place leaves the package's media as imported; an import
// that fails leaves the recording as it was.
TEST_F(RecordingImport, ThePackageHoldsCopiesOfTheRecording) {
  using namespace recording_copies;
  using testing::made_media;
  // The shared original is the reference for all comparisons, since the copies in the test's
  // folder are overwritten below.
  const stdfs::path original = made_media() / "demo.mp4";
  const auto source = demo_source();
  auto result = build_recording_project_package(source, hold(source));
  ASSERT_TRUE(result.ok()) << result.error().message;
  struct Case {
    const char* recorded;
    const char* owned;
  };
  // Separate files are shown in two ways: the paths are not the same file, and the recording has a
  // single link. Then four bytes are written over the start of the recording without truncating
  // it. Were the package's file only another name for it, the second hash would change as well.
  for (const Case c : {Case{"demo.mp4", "media/owned/recording.mp4"}, Case{"system.m4a", "media/owned/system-audio.m4a"}}) {
    SCOPED_TRACE(c.recorded);
    EXPECT_FALSE(stdfs::equivalent(dir / c.recorded, package() / c.owned));
    EXPECT_EQ(link_count(dir / c.recorded), 1u);
    EXPECT_EQ(file_sha256(package() / c.owned), file_sha256(made_media() / c.recorded));
    // The recording written over in place: the package's copy stays.
    { std::fstream(dir / c.recorded, std::ios::in | std::ios::out | std::ios::binary).write("XXXX", 4); }
    EXPECT_EQ(file_sha256(package() / c.owned), file_sha256(made_media() / c.recorded));
    // Puts the original bytes back, because the failing import further down uses the same
    // recording and compares it with the original.
    stdfs::copy_file(made_media() / c.recorded, dir / c.recorded, stdfs::copy_options::overwrite_existing);
  }
  // The recorded files have been rewritten since the import, so the receipt must depend on the
  // package's files alone.
  EXPECT_TRUE(check_recording_package_receipt(result->receipt).ok());

  // Failing after the video was placed: the staging folder goes, and with
  // it only the package's name of the recording.
  stdfs::remove_all(package());
  std::vector<HeldRecordingFile> held;
  // The source also names a system sound, but only the video is held.
  held.push_back(hold_recording_file(source.videoPath, RecordingFileRole::Video).value());
  EXPECT_EQ(build_recording_project_package(source, held).error().message, "RECORDING_SOURCE_RECEIPT_REQUIRED");
  EXPECT_EQ(staging_leftovers(), 0);
  // A count above 1 would mean that the failed import left a second name for the recording
  // somewhere.
  EXPECT_EQ(link_count(dir / "demo.mp4"), 1u);
  EXPECT_EQ(file_sha256(dir / "demo.mp4"), file_sha256(original));
}

TEST_F(RecordingImport, AnExistingPackageFolderIsNeverReplaced) {
  const auto source = demo_source();
  // A folder with content, then an empty one (a plain rename would swallow it).
  for (bool empty : {false, true}) {
    SCOPED_TRACE(empty ? "empty" : "with content");
    // Removes the folder of the previous pass, so each pass starts with exactly the content it is
    // about.
    stdfs::remove_all(package());
    stdfs::create_directory(package());
    if (!empty) std::ofstream(package() / "mine.txt") << "keep";
    auto published = publish_recording_editor_package(source, hold(source));
    ASSERT_FALSE(published.ok());
    // Publishing puts this code in front of the message of the failed build; tests that call the
    // build directly see the bare text.
    EXPECT_EQ(published.error().message,
              "RECORDING_PACKAGE_PUBLICATION_UNCONFIRMED: NLE recording package already exists");
    EXPECT_EQ(staging_leftovers(), 0);
    std::vector<std::string> names;
    for (const auto& e : stdfs::directory_iterator(package())) names.push_back(e.path().filename().string());
    // The listing must be the same as before, so a refused import may neither add files to the
    // folder nor take any away.
    EXPECT_EQ(names, empty ? std::vector<std::string>{} : std::vector<std::string>{"mine.txt"});
  }
}

TEST_F(RecordingImport, RefusalsLeaveNoStagingFolder) {
  {  // the source grew by one byte after the recorder finished it
    const auto source = demo_source();
    auto held = hold(source);
    // The file is changed after it was held, so it no longer matches what was recorded about it
    // then. The import has to notice this and not package the changed bytes.
    std::ofstream(source.videoPath, std::ios::app) << 'x';
    auto published = publish_recording_editor_package(source, held);
    ASSERT_FALSE(published.ok());
    EXPECT_EQ(published.error().message, "RECORDING_PACKAGE_PUBLICATION_UNCONFIRMED: RECORDING_SOURCE_CHANGED");
  }
  {  // fps 0
    auto source = demo_source();
    source.fps = 0;
    auto published = publish_recording_editor_package(source, hold(source));
    ASSERT_FALSE(published.ok());
    EXPECT_EQ(published.error().message,
              "RECORDING_PACKAGE_PUBLICATION_UNCONFIRMED: NLE recording source or dimensions are invalid");
  }
  {  // a folder as the video
    auto source = demo_source();
    source.videoPath = dir.string();
    // Nothing is held in this case either, yet the answer concerns the source, which is therefore
    // checked before the held files are looked up.
    EXPECT_EQ(build_recording_project_package(source, {}).error().message,
              "NLE recording source or dimensions are invalid");
  }
  {  // nothing held
    EXPECT_EQ(build_recording_project_package(demo_source(), {}).error().message, "RECORDING_SOURCE_RECEIPT_REQUIRED");
  }
  {  // the sound file is not among the held ones: fails after the video copy
    auto source = demo_source();
    std::vector<HeldRecordingFile> held;
    held.push_back(hold_recording_file(source.videoPath, RecordingFileRole::Video).value());
    EXPECT_EQ(build_recording_project_package(source, held).error().message, "RECORDING_SOURCE_RECEIPT_REQUIRED");
  }
  {  // a sound file held as video
    auto source = demo_source();
    std::vector<HeldRecordingFile> held;
    held.push_back(hold_recording_file(source.videoPath, RecordingFileRole::Video).value());
    // The right file is held, but in the wrong role. Finding the path is not enough: the role has
    // to match what the source uses the file for.
    held.push_back(hold_recording_file(*source.systemAudioPath, RecordingFileRole::Video).value());
    EXPECT_EQ(build_recording_project_package(source, held).error().message, "RECORDING_SOURCE_TYPE");
  }
  // Checked once for all the cases above: they share one folder, so a package or staging folder
  // left by any of them would show up here.
  EXPECT_FALSE(stdfs::exists(package()));
  EXPECT_EQ(staging_leftovers(), 0);
}

// Kills land anywhere between the start and the end of an import; the
// package path then holds nothing or a complete package.
TEST_F(RecordingImport, KilledImportLeavesNothingOrAWholePackage) {
  auto source = demo_source();
  // A third media file makes the import longer and adds one more copy that a kill can interrupt.
  source.microphoneAudioPath = (dir / "microphone.m4a").string();
  auto run = [&]() -> bool {
    auto held = hold(source);
    return build_recording_project_package(source, held).ok();
  };
  // One undisturbed import is timed first, and the delays are drawn from its length. It also
  // proves that the import succeeds when nobody interrupts it.
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(run());
  const auto whole = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
  stdfs::remove_all(package());

  std::mt19937_64 random(std::random_device{}());
  int complete = 0, absent = 0;
  for (int round = 0; round < 20; ++round) {
    // The remainder runs from 0 to the full measured time, both included: with 200,000 us
    // measured, the delay is 0 to 200,000. The added 1 also keeps the divisor from being 0.
    const auto delay = std::chrono::microseconds(random() % static_cast<std::uint64_t>(whole.count() + 1));
    const pid_t pid = ::fork();
    // The child leaves through _exit, which skips the exit handlers inherited from the parent. One
    // of them deletes the shared recordings, which the parent still needs for later tests.
    if (pid == 0) ::_exit(run() ? 0 : 1);
    std::this_thread::sleep_for(delay);
    ::kill(pid, SIGKILL);
    int status = 0;
    // The child must be gone before the folder is inspected, or it could still be changing it. A
    // wait interrupted by a signal is repeated. A child that finished before the kill stays
    // waitable, so this works for it too.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!stdfs::exists(package())) {
      ++absent;
    } else {
      // A package at the final path must be complete whatever the moment of the kill, so its
      // folders, document and media files are all looked for.
      ++complete;
      for (auto folder : kPackageLayout) ASSERT_TRUE(stdfs::is_directory(package() / std::string(folder)));
      auto doc = read_nle_document_file(package() / "project.json");
      ASSERT_TRUE(doc.ok()) << doc.error().message;
      for (const char* f : {"recording.mp4", "system-audio.m4a", "microphone-audio.m4a", "telemetry.json"})
        ASSERT_TRUE(stdfs::is_regular_file(package() / "media/owned" / f)) << f;
      EXPECT_EQ(stdfs::file_size(package() / "media/owned/recording.mp4"), stdfs::file_size(dir / "demo.mp4"));
    }
    // The next round needs a free package path. A killed import cannot tidy up after itself, so
    // staging folders are expected here and removed, not counted as failures.
    stdfs::remove_all(package());
    for (const auto& e : stdfs::directory_iterator(dir))
      if (e.path().filename().string().starts_with(".vexlo-recording-stage-")) stdfs::remove_all(e.path());
  }
  // How the rounds divide depends on chance and the speed of the machine, so only the sum is
  // checked.
  EXPECT_EQ(complete + absent, 20);
}

}  // namespace
}  // namespace vexlo::nle

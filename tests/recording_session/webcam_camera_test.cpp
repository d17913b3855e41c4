// The camera's WebM stream into the webcam spool, with the test camera:
// ffmpeg's test picture as MJPEG through a pipe (the one stand-in for a
// V4L2 device), decoded, encoded and spooled by the program's own path,
// then read back with ffprobe. A recording killed with SIGKILL leaves its
// spool for the main window's recovery.
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <thread>

#include "../core/child_output.h"
#include "../nle_packages/package_fixture.h"
#include "vexlo/nle/webcam/webcam_finish.h"
#include "vexlo/recording_session/recording_cameras.h"
#include "webcam_fixture.h"

namespace vexlo::recording_session::testing {
namespace {

const platform::CameraFormat k720p30{1280, 720, 30};


std::shared_ptr<RecordingCameras> test_cameras() {
  return std::make_shared<RecordingCameras>(
      [] { return std::vector<platform::CameraDeviceInfo>{{"test", "Test camera", {k720p30}}}; },
      [](const std::string&, const CameraMode&) {
        return platform::open_mjpeg_pipe_camera(
            "/usr/bin/ffmpeg",
            {"-hide_banner", "-loglevel", "error", "-re", "-f", "lavfi", "-i", "testsrc2=size=1280x720:rate=30", "-f",
             "mjpeg", "-q:v", "4", "-"},
            k720p30);
      });
}

double process_cpu_seconds() {
  rusage u{};
  ::getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

class WebcamCamera : public WebcamCommands {
 protected:
  WebcamCamera() { states.recording_cameras = cameras; }
  std::shared_ptr<RecordingCameras> cameras = test_cameras();
};

TEST_F(WebcamCamera, ListsModesAndShowsPictures) {
  EXPECT_EQ(call("list_recording_cameras", "{}", "main"),
            R"([{"id":"test","modes":[{"bitrates":[4,6,8],"label":"720p · 30 FPS","mode":"1280x720@30"}],)"
            R"("name":"Test camera"}])");
  EXPECT_EQ(call("open_recording_camera", R"({"mode":"1920x1080@30"})", "recording-controls"),
            "ERR Camera mode unavailable");
  EXPECT_EQ(call("open_recording_camera", R"({"deviceId":"test","mode":"1280x720@30"})", "recording-controls"),
            R"({"bitrates":[4,6,8],"deviceId":"test","label":"720p · 30 FPS","mode":"1280x720@30"})");
  std::optional<platform::CameraPicture> picture;
  for (int i = 0; i < 200 && !picture; ++i) {
    picture = cameras->picture(320);
    if (!picture) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_TRUE(picture) << "a picture arrives";
  EXPECT_EQ(picture->width, 320u);
  EXPECT_EQ(picture->height, 180u);
  EXPECT_EQ(picture->rgba.size(), 320u * 180u * 4u);
  const std::string frame = call("get_recording_camera_frame", R"({"maxWidth":320})", "recording-camera-preview");
  EXPECT_EQ(frame.size(), 8u + 320u * 180u * 4u);
  call("release_recording_camera", "{}", "main");
  EXPECT_EQ(call("get_recording_camera_frame", "{}", "main"), "ERR Camera picture unavailable");
}

TEST_F(WebcamCamera, RecordsVp9WebmIntoTheSpoolInRealTime) {
  const std::uint64_t s = start_stream();
  ASSERT_EQ(call("open_recording_camera", R"({"deviceId":"test"})", "recording-controls").substr(0, 11),
            R"({"bitrates")");
  const double cpu_before = process_cpu_seconds();
  ASSERT_EQ(call("start_recording_camera_stream",
                 R"({"sessionId":)" + std::to_string(s) + R"(,"mode":"1280x720@30","profile":"high"})",
                 "recording-controls"),
            "null");
  // The recorded time: from the answered start to the asked stop, less
  // the pause between its asking and the answered resume.
  using Clock = std::chrono::steady_clock;
  const auto started = Clock::now();
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  const auto paused = Clock::now();
  ASSERT_EQ(call("set_recording_camera_stream_paused", R"({"paused":true})", "recording-controls"), "null");
  std::this_thread::sleep_for(std::chrono::seconds(1));
  ASSERT_EQ(call("set_recording_camera_stream_paused", R"({"paused":false})", "recording-controls"), "null");
  const auto resumed = Clock::now();
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  const std::string stopped = call("stop_recording_camera_stream", "{}", "recording-controls");
  const auto ended = Clock::now();
  const double recorded = std::chrono::duration<double>((paused - started) + (ended - resumed)).count();
  const double cpu = process_cpu_seconds() - cpu_before;
  EXPECT_EQ(call("set_recording_camera_stream_paused", R"({"paused":true})", "recording-controls"),
            "ERR Camera is not recording");
  const auto reply = json::parse_value(stopped);
  ASSERT_TRUE(reply.ok() && (*reply)["totalBytes"].is_number_unsigned()) << stopped;
  const std::uint64_t total = (*reply)["totalBytes"].get<std::uint64_t>();
  const std::filesystem::path file = spool_file();
  EXPECT_EQ(std::filesystem::file_size(file), total);
  // The name the recording takes in a project: the spool's, not partial.
  const std::string committed = file.filename().string();
  ASSERT_TRUE(committed.ends_with(".webm.partial")) << committed;
  EXPECT_EQ((*reply)["fileName"], committed.substr(0, committed.size() - 8)) << stopped;
  const double wall = std::chrono::duration<double>(ended - started).count();
  ::testing::Test::RecordProperty("cpu_share_of_one_core", std::to_string(cpu / wall));
  std::printf("camera: %.2f s recorded, %.2f s CPU (%.0f%% of one core), %llu bytes\n", recorded, cpu,
              100 * cpu / wall, static_cast<unsigned long long>(total));

  const std::string stream = vexlo::testing::command_output("ffprobe -v error -select_streams v:0 -show_entries "
                                 "stream=codec_name,width,height,r_frame_rate -of csv=p=0 '" + file.string() + "'");
  EXPECT_EQ(stream, "vp9,1280,720,30/1\n");
  const std::string last = vexlo::testing::command_output("ffprobe -v error -select_streams v:0 -show_entries packet=pts_time -of csv=p=0 '" +
                               file.string() + "' | sort -g | tail -1");
  const double duration = std::stod(last) + 1.0 / 30;
  EXPECT_NEAR(duration, recorded, 0.3) << "the stream lasts as long as the recording";
  const std::string frames = vexlo::testing::command_output("ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                                 "stream=nb_read_frames -of csv=p=0 '" + file.string() + "'");
  // How many pictures arrive depends on the machine's load (the producer
  // paces itself); every one that arrived is in the stream.
  EXPECT_GT(std::stoi(frames), 0);
  std::printf("camera: %d pictures decoded back, %.1f per second\n", std::stoi(frames), std::stoi(frames) / recorded);

  // The spool is sealed and kept until the editor can take it.
  ASSERT_TRUE(set_camera_recording_outcome(state->camera, s, data / "P.vexlo").ok());
  EXPECT_EQ(call("recording_webcam_finalize",
                 R"({"sessionId":)" + std::to_string(s) + R"(,"totalBytes":)" + std::to_string(total) + "}",
                 "recording-controls"),
            "ERR Webcam attachment is unavailable; spool retained");
  EXPECT_EQ(std::filesystem::file_size(file), total);

  // With the editor's side: the camera becomes the project's webcam track,
  // the spool goes, and the same finalisation again answers the same path.
  const std::filesystem::path package = data / "P.vexlo";
  std::filesystem::create_directories(package);
  nle::testing::write_text(package / "project.json", json::to_compact(nle::testing::valid_document(3)));
  auto section = std::make_shared<vexlo::nle::webcam::WebcamSection>();
  states.webcam_attachments = std::make_shared<WebcamAttachments>(WebcamAttachments{
      [section](const std::filesystem::path& project, const std::filesystem::path& spool_file) {
        return vexlo::nle::webcam::adopt_native_webcam_spool(*section, project, spool_file);
      }});
  const std::string finalize_args =
      R"({"sessionId":)" + std::to_string(s) + R"(,"totalBytes":)" + std::to_string(total) + "}";
  const std::string project_reply = "\"" + package.string() + "\"";
  EXPECT_EQ(call("recording_webcam_finalize", finalize_args, "recording-controls"), project_reply);
  EXPECT_FALSE(std::filesystem::exists(file)) << "the spool is removed once committed";
  EXPECT_EQ(call("recording_webcam_finalize", finalize_args, "recording-controls"), project_reply);
  const json::Value document = json::parse_value(nle::testing::read_text(package / "project.json")).value();
  const std::string track = document["sequences"]["s1"]["trackIds"][0].get<std::string>();
  EXPECT_TRUE(track.starts_with("webcam-track-")) << track;
  const json::Value& asset = document["assets"][document["tracks"][track]["clips"][0]["assetId"].get<std::string>()];
  EXPECT_EQ(asset["location"]["path"], (package / "media/owned" / file.filename().replace_extension()).string());
  EXPECT_EQ(asset["width"], 1280);
  // The rate the pictures arrived at, which the machine's load decides.
  EXPECT_TRUE(asset["frameRate"].is_object()) << asset.dump();
}

// Runs only as the child of the next test: records until it is killed.
TEST_F(WebcamCamera, RecordingChild) {
  if (!::getenv("VEXLO_WEBCAM_CHILD_SPOOL")) GTEST_SKIP() << "only as the child of KillNineLeavesARecoverableSpool";
  const std::uint64_t s = start_stream();
  ASSERT_TRUE(cameras->open("test", std::nullopt).ok());
  ASSERT_TRUE(cameras->start_recording(state->camera, 20, s, 6000).ok());
  std::printf("recording\n");
  std::fflush(stdout);
  for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
}

TEST_F(WebcamCamera, KillNineLeavesARecoverableSpool) {
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::setenv("VEXLO_WEBCAM_CHILD_SPOOL", "1", 1);
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    ::execl(self.c_str(), self.c_str(), "--gtest_filter=WebcamCamera.RecordingChild", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  // The child's data folder is this test's: XDG_DATA_HOME is inherited,
  // and the child's own fixture folder is named after its own test.
  const std::filesystem::path child_spool =
      std::filesystem::temp_directory_path() /
      ("vexlo-webcam-" + std::to_string(child) + "-WebcamCamera.RecordingChild") / "vexlo" / "webcam-spool";
  std::uintmax_t size = 0;
  for (int i = 0; i < 600 && size < 200000; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(child_spool, ec)) size = e.file_size();
  }
  ASSERT_GE(size, 200000u) << "the child recorded";
  ASSERT_EQ(::kill(child, SIGKILL), 0);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status));
  // The ffmpeg the child started dies with it (its parent-death signal).

  // "After restart": this process, with the child's data folder.
  ::setenv("XDG_DATA_HOME", child_spool.parent_path().parent_path().c_str(), 1);
  const std::string list = call("recording_webcam_recovery_list", "{}", "main");
  ASSERT_TRUE(list.starts_with(R"([{"id":"webcam-)" + std::to_string(child) + "-1-")) << list;
  const std::string id = list.substr(8, list.find('"', 8) - 8);
  windows().destination = data / "recovered.webm";
  EXPECT_EQ(call("recording_webcam_recovery_export", R"({"id":")" + id + R"("})", "main"),
            "\"" + (data / "recovered.webm").string() + "\"");
  EXPECT_EQ(vexlo::testing::command_output("cmp '" + (child_spool / id).string() + "' '" + (data / "recovered.webm").string() + "' && echo same"),
            "same\n");
  const std::string decoded = vexlo::testing::command_output("ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                                  "stream=codec_name,nb_read_frames -of csv=p=0 '" + (data / "recovered.webm").string() + "'");
  EXPECT_TRUE(decoded.starts_with("vp9,")) << decoded;
  // How many pictures 200 KB holds depends on the encoder's pace under load;
  // more than the first one decoding shows the spool survived as a stream.
  EXPECT_GE(std::stoi(decoded.substr(4)), 2) << decoded;
  std::filesystem::remove_all(child_spool.parent_path().parent_path());
}

}  // namespace
}  // namespace vexlo::recording_session::testing

// A presentation's camera from the control bar into the editor project, in
// real windows under a window manager: the control bar's page and the
// settings page in WebKitGTK views, the program's own camera and webcam
// commands with the test camera (ffmpeg's test picture as MJPEG through a
// pipe), and the editor's adoption of the camera spool into a real package.
// The native screen recording is stood in by the camera owner's own steps
// (its generation at the start, its project at the end). The project's
// document must then hold the webcam track, clip and effect, its media file
// must probe with the recording's length, and the settings window must say
// the camera recording is in the project.
#include <gtk/gtk.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "../core/child_output.h"
#include "../nle_packages/package_fixture.h"
#include "../recording_session/camera_windows_table.h"
#include "vexlo/commands/dispatcher.h"
#include "vexlo/nle/webcam/webcam_finish.h"
#include "vexlo/recording_session/camera_owner.h"
#include "vexlo/recording_session/camera_spool.h"
#include "vexlo/recording_session/recording_cameras.h"
#include "vexlo/recording_session/video_runtime.h"
#include "vexlo/recording_session/webcam_commands.h"
#include "vexlo/update_safety/update_safety.h"
#include "vexlo/webhost/app_context.h"
#include "vexlo/webhost/web_bridge.h"
#include "camera_attach_harness.h"
#include "webkit_page_title.h"
#include "webkit_test_host.h"

namespace vexlo::webhost {
namespace {

using commands::Mode;
using json::Value;
namespace rs = recording_session;
using Clock = std::chrono::steady_clock;
using testing::Openbox;
using testing::Recording;
using testing::click_settings_at;
using testing::kCameraText;
using testing::place_script;
using testing::point_settings_at;
using testing::settings_report;
using testing::test_cameras;

class CameraAttach : public ::testing::Test {
 protected:
  CameraAttach() {
    data = std::filesystem::temp_directory_path() / ("vexlo-camera-attach-" + std::to_string(::getpid()));
    std::filesystem::remove_all(data);
    std::filesystem::create_directories(data);
    ::setenv("XDG_DATA_HOME", data.c_str(), 1);
    package = data / "Talk.vexlo";
    nle::testing::write_text(package / "project.json", json::to_compact(nle::testing::valid_document(3)));
    bench.states.recording_cameras = cameras;
    bench.states.video_recording = state;
    bench.states.camera_windows = std::static_pointer_cast<rs::CameraWindows>(windows);
    bench.states.update_safety = safety;
    bench.states.webcam_attachments = std::make_shared<rs::WebcamAttachments>(rs::WebcamAttachments{
        [s = section](const std::filesystem::path& project, const std::filesystem::path& spool) {
          return vexlo::nle::webcam::adopt_native_webcam_spool(*s, project, spool);
        }});
    rs::register_webcam_commands(bench.table, bench.states, bench.states);
    register_page_rows();
  }
  ~CameraAttach() override { std::filesystem::remove_all(data); }

  commands::App& app() { return bench.app; }
  std::string settings_camera_now() {
    std::lock_guard l(rec.mutex);
    return settings_camera;
  }

  void register_page_rows() {
    bench.table.add("get_interface_theme", Mode::Main, [] { return Value("light"); });
    bench.table.add("get_interface_language", Mode::Main, [this] { return Value(language); });
    bench.table.add("get_video_runtime", Mode::Main, [] { return Value{{"phase", "idle"}}; });
    bench.table.add("mark_recording_overlay_ready", Mode::Main, [this] {
      std::lock_guard l(rec.mutex);
      rec.ready = true;
    });
    bench.table.add("get_preferences_recovery", Mode::Main, [] { return Value(nullptr); });
    bench.table.add("get_usage_statistics", Mode::Main, [] { return Value(nullptr); });
    bench.table.add("get_settings", Mode::Main, [this] {
      std::lock_guard l(rec.mutex);
      rec.settings_read = true;
      return Value{{"interfaceLanguage", language},
                   {"interfaceTheme", "light"},
                   {"video", Value{{"cameraDeviceId", settings_camera}}}};
    });
    // A save stores the camera chosen and announces it as the program does.
    bench.table.add("save_settings", Mode::Main, commands::args("settings"), [this](Value settings) {
      {
        std::lock_guard l(rec.mutex);
        if (settings["video"]["cameraDeviceId"].is_string())
          settings_camera = settings["video"]["cameraDeviceId"].get<std::string>();
      }
      app().emit("interface-language-changed", Value(language));
    });
    bench.table.add("get_presentation_project", Mode::Main, [this] {
      return presentation ? Value{{"videoPath", (data / "Talk.mp4").string()}, {"width", 1280}, {"height", 720},
                                  {"durationMs", 3000}, {"edits", Value{{"cursorStyle", "vexlo"}, {"webcamEnabled", false}}}}
                          : Value(nullptr);
    });
    bench.table.add("update_presentation_project", Mode::Main, commands::args("edits"), [this](Value edits) {
      std::lock_guard l(rec.mutex);
      presentation_edits = edits;
      return Value(nullptr);
    });
    bench.table.add("nle_open_workspace", Mode::Main, commands::args("projectPath"), [this](std::string path) {
      std::lock_guard l(rec.mutex);
      opened_project = std::move(path);
    });
    bench.table.add("list_presentation_capture_targets", Mode::Main, [] { return Value::array(); });
    // The native recording starts: the camera's generation opens for the
    // control bar's window.
    bench.table.add("start_presentation_from_launcher", Mode::Main,
                    commands::args("source", "microphone", "countdownSeconds", "microphoneDeviceId", "cameraDeviceId"),
                    [this](std::string, bool, std::uint8_t, std::string, std::string) -> Status {
                      auto g = rs::begin_camera_recording(state->camera, windows->handles.at("recording-controls"),
                                                          data / "vexlo" / "webcam-spool");
                      if (!g.ok()) return g.error();
                      std::lock_guard l(rec.mutex);
                      rec.generation = *g;
                      return {};
                    });
  }

  void listen(const char* event) {
    bench.bridge.listen_native(event, [this, event](std::string_view, const Value& payload) {
      std::lock_guard l(rec.mutex);
      rec.events.push_back(std::string(event) + " " + json::to_compact(payload));
      if (std::string_view(event) == "recording-camera-preview-configuration" && payload.is_object() &&
          payload["sessionId"].is_number_unsigned())
        rec.preview_session = payload["sessionId"].get<std::uint64_t>();
    });
  }

  bool streaming() {
    std::lock_guard l(state->camera.lock);
    return state->camera.stream && std::filesystem::exists(state->camera.stream->spool_file) &&
           std::filesystem::file_size(state->camera.stream->spool_file) > 0;
  }
  // Whether the spool as written so far already decodes two pictures: on a
  // slow build the first second can still sit in the encoder, and a kill
  // before anything whole is written leaves nothing to recover.
  bool spool_decodes() {
    std::filesystem::path spool;
    {
      std::lock_guard l(state->camera.lock);
      if (!state->camera.stream) return false;
      spool = state->camera.stream->spool_file;
    }
    const std::string decoded = vexlo::testing::command_output(
        "ffprobe -v quiet -count_frames -select_streams v:0 -show_entries stream=nb_read_frames -of csv=p=0 '" +
        spool.string() + "'");
    return std::atoi(decoded.c_str()) >= 2;
  }

  // The walk of a presentation with the camera on, from the launcher to the
  // settings window's line about the camera, which must read `want`.
  void record_and_stop(const std::string& want);
  void shot(const std::string& name);
  // After a quick recording: the settings' camera, the project untouched
  // and the camera's recording in the spool.
  void expect_quick_camera_kept();

  std::filesystem::path data, package;
  std::string language = "en";
  bool hold_recording = false;  // records until the process is killed
  bool kill_in_copy = false;    // records 3 s and ends, killed while its camera goes into the project
  bool failed = false;          // the screen recording fails, with no project
  bool open_in_editor = false;  // and then its "Open in editor" is clicked
  std::string opened_project;   // what the editor was asked to open
  bool quick = false;           // a quick recording, its camera chosen in the Video settings
  bool presentation = false;    // the presentation project is there for the bar to edit
  std::string settings_camera;  // the settings' video.cameraDeviceId
  Value presentation_edits;     // what the bar saved into the presentation
  bool attached = false;
  std::string kept_title;  // the settings window's heading over the camera recordings kept
  bool listed_interrupted = false;  // whether it lists interrupted recordings
  double recorded_s = 0;  // from the recording's phase to its end, as the test told the pages
  double camera_s = 0;    // from the camera's start to its stop, as the program asked the camera
  Recording rec;  // outlives the bench, whose runtime could still reach it
  testing::PageBench bench{2};
  std::shared_ptr<testing::CameraRun> camera_run = std::make_shared<testing::CameraRun>();
  std::shared_ptr<rs::RecordingCameras> cameras = test_cameras(camera_run);
  std::shared_ptr<rs::VideoRecordingState> state = std::make_shared<rs::VideoRecordingState>();
  std::shared_ptr<rs::testing::TableWindows> windows = std::make_shared<rs::testing::TableWindows>();
  std::shared_ptr<update_safety::UpdateSafety> safety =
      std::make_shared<update_safety::UpdateSafety>(update_safety::UpdateSafety::create());
  std::shared_ptr<vexlo::nle::webcam::WebcamSection> section = std::make_shared<vexlo::nle::webcam::WebcamSection>();
};

// The whole screen into VEXLO_CAMERA_SHOTS, when it names a folder.
void CameraAttach::shot(const std::string& name) {
  if (const char* dir = std::getenv("VEXLO_CAMERA_SHOTS"))
    (void)std::system(("import -window root '" + std::string(dir) + "/" + name + "-" + language + ".png'").c_str());
}

void CameraAttach::record_and_stop(const std::string& want) {
  for (const char* e : {"recording-camera-preview-configuration", "nle-recording-webcam-pending",
                        "nle-recording-webcam-attached", "nle-recording-webcam-attachment-failed",
                        "presentation-project-webcam-attached"})
    listen(e);
  Openbox wm;
  auto host = testing::attached_webkit_host(bench.bridge, bench.dispatcher);
  ASSERT_TRUE(host.ok()) << host.error().message;
  // A reply still on its way when the steps end settles through this host,
  // so the command threads end before the host does.
  struct CommandsEndFirst {
    commands::TaskRuntime& runtime;
    ~CommandsEndFirst() { runtime.shutdown(); }
  } commands_end_first{bench.runtime};
  auto settings = testing::page_window(bench.bridge, "main", "index.html", "Vexlo", 900, 700);
  settings.url += quick ? "?settingsTab=video" : "?settingsTab=home";
  ASSERT_TRUE((*host)->create_window(settings).ok());
  ASSERT_TRUE((*host)
                  ->create_window(testing::page_window(bench.bridge, "recording-controls", "recording-overlay.html",
                                                       "Vexlo Recording", 480, 54))
                  .ok());

  // The program tells every page of the recording's phase.
  const auto phase = [&](const char* p) {
    app().emit("video-runtime-changed", Value{{"mode", quick ? "quick" : "presentation"}, {"phase", p}});
  };
  const auto click = [&](const char* selector) {
    (void)app().eval_script("recording-controls",
                            std::string("document.querySelector('") + selector + "').click();");
  };
  int step = 0, ticks = 0;
  Clock::time_point recording_from, recording_to;
  Value shown;
  // Reads the page's answer to `place_script`, which comes a tick later:
  // true once `selector` has been there for ten ticks, long enough for its
  // scrolling into view to be over and the answer read to be a late one.
  int placed = 0;
  const auto place = [&](const char* selector) {
    (void)app().eval_script("main", place_script(selector));
    auto parsed = json::parse_value(settings_report());
    shown = parsed.ok() ? *parsed : Value();
    placed = shown.is_object() && shown["at"].is_array() ? placed + 1 : 0;
    if (placed < 10) return false;
    placed = 0;
    return true;
  };
  // Clicks `selector` once the page has seen the pointer that went to it,
  // moved by what the pointer missed by.
  const auto aim = [&](const char* selector) {
    if (!place(selector) || !shown["pointer"].is_array()) return false;
    const auto at = [&](const char* key, int i) { return static_cast<int>(shown[key][i].get<double>()); };
    point_settings_at(2 * at("at", 0) - at("pointer", 0), 2 * at("at", 1) - at("pointer", 1), true);
    return true;
  };
  testing::run_page_steps(**host, [&]() -> bool {
    std::unique_lock l(rec.mutex);
    switch (step) {
      case 0:  // both pages are up under the window manager
        if (!rec.ready || !rec.settings_read || !wm.running() || ++ticks < 10) return false;
        if (quick) {
          ticks = 0;
          step = 20;
          return false;
        }
        l.unlock();
        testing::open_launcher_with_test_camera(app());
        ticks = 0;
        step = 1;
        return false;
      case 1:  // the camera button opens the test camera
        if (++ticks < 4) return false;
        l.unlock();
        click(".vx-rec-launcher-camera");
        step = 2;
        return false;
      case 2:  // the preview window's first picture, as its page tells it
        if (rec.preview_session == 0) return false;
        l.unlock();
        app().emit("recording-camera-preview-painted", Value{{"sessionId", rec.preview_session}});
        step = 3;
        return false;
      case 3:
        if (!windows->preview_shown) return false;
        l.unlock();
        click(".vx-rec-launcher-start");
        step = 4;
        return false;
      case 4:
        if (rec.generation == 0) return false;
        l.unlock();
        phase("countdown");
        phase("recording");
        recording_from = Clock::now();
        step = 5;
        return false;
      case 5:  // the camera's stream reaches the spool; it records 3 s
        if ((hold_recording || kill_in_copy) && streaming() && Clock::now() - recording_from >= std::chrono::seconds(1) &&
            !std::filesystem::exists(data / "recording") && spool_decodes()) {
          // The parent watches the project's media for the copy to begin.
          if (kill_in_copy) std::filesystem::create_directories(package / "media" / "owned");
          nle::testing::write_text(data / "recording", "");  // for the parent that kills this process
        }
        if (hold_recording || (kill_in_copy && !std::filesystem::exists(data / "recording")) || !streaming() ||
            Clock::now() - recording_from < std::chrono::seconds(3))
          return false;
        l.unlock();
        recording_to = Clock::now();
        phase("finalizing");
        step = 6;
        return false;
      case 6: {  // the native recording's project is known: ready (or it failed)
        const std::uint64_t g = rec.generation;
        l.unlock();
        // A quick recording keeps its camera's in the spool, as the
        // supervisor does; a failed one has no project.
        if (quick) {
          EXPECT_TRUE(rs::keep_camera_recording_in_spool(state->camera, g).ok());
        } else {
          const auto project = failed ? std::nullopt : std::optional(package);
          EXPECT_TRUE(rs::set_camera_recording_outcome(state->camera, g, project).ok());
        }
        phase(failed ? "recoverableError" : "ready");
        if (quick) phase("idle");
        step = 7;
        return false;
      }
      case 7:  // told, or for a quick recording its camera's recording listed to be kept
        if (quick) {
          l.unlock();
          // The bar ends its camera's stream and seals it in the spool
          // after it hears the recording is over, on a slow build seconds
          // later; its page must still be up for that.
          if (rs::camera_owner_busy(state->camera)) return false;
          (void)app().eval_script("main", kCameraText);
          auto parsed = json::parse_value(settings_report());
          if (!parsed.ok() || !(*parsed)["kept"].is_number() || (*parsed)["kept"].get<int>() < 1) return false;
          l.lock();
        } else if (!rec.saw("nle-recording-webcam-attachment-failed") && !rec.saw("nle-recording-webcam-attached")) {
          return false;
        }
        step = 8;
        return false;
      case 8:  // the settings window says so
        l.unlock();
        (void)app().eval_script("main", kCameraText);
        if (auto parsed = json::parse_value(settings_report()); parsed.ok()) shown = *parsed;
        if (!shown.is_object() || shown["camera"] != want) return false;
        if (!open_in_editor) return true;
        click_settings_at(shown["at"][0].get<int>(), shown["at"][1].get<int>());
        step = 9;
        return false;
      case 20:  // Video settings: the camera list offers the test camera; the pointer goes there
        l.unlock();
        if (!place("#video-camera-device") || json::to_compact(shown["options"]).find("\"test\"") == std::string::npos)
          return false;
        point_settings_at(shown["at"][0].get<int>(), shown["at"][1].get<int>(), false);
        step = 26;
        return false;
      case 26:  // a click where the page saw the pointer, corrected, opens the list
        l.unlock();
        if (!aim("#video-camera-device")) return false;
        ticks = 0;
        step = 21;
        return false;
      case 21:  // the test camera is chosen from the list by the keyboard
        if (++ticks < 12) return false;
        shot("camera-list");
        // The list's own menu, when it opened, closes; the focused list
        // then takes the arrow key to its next entry, the test camera.
        (void)std::system("xdotool key Escape");
        (void)app().eval_script("main", "document.querySelector('#video-camera-device').focus();");
        (void)std::system("sleep 0.3; xdotool key Down");
        ticks = 0;
        step = 22;
        return false;
      case 22:  // saved, and the bar has read the settings again; then to the Overview
        if (settings_camera != "test" || ++ticks < 6) return false;
        l.unlock();
        if (!place("#tab-home")) return false;
        point_settings_at(shown["at"][0].get<int>(), shown["at"][1].get<int>(), false);
        step = 27;
        return false;
      case 27:
        l.unlock();
        if (!aim("#tab-home")) return false;
        ticks = 0;
        step = 23;
        return false;
      case 23: {  // a quick recording starts: the native side opens the camera's generation
        if (++ticks < 10) return false;
        auto g = rs::begin_camera_recording(state->camera, windows->handles.at("recording-controls"),
                                            data / "vexlo" / "webcam-spool");
        EXPECT_TRUE(g.ok());
        rec.generation = g.ok() ? *g : 0;
        l.unlock();
        phase("selecting");
        phase("countdown");
        step = 24;
        return false;
      }
      case 24:  // the bar opened the settings' camera: the preview's first picture
        if (rec.preview_session == 0) return false;
        l.unlock();
        app().emit("recording-camera-preview-painted", Value{{"sessionId", rec.preview_session}});
        step = 25;
        return false;
      case 25:
        if (!windows->preview_shown) return false;
        l.unlock();
        phase("recording");
        recording_from = Clock::now();
        step = 5;
        return false;
      default:  // the settings window's "Open in editor" opens the project
        return !opened_project.empty() && (!presentation || rec.saw("presentation-project-webcam-attached"));
    }
  });
  {
    std::lock_guard l(rec.mutex);
    std::string told;
    for (const auto& e : rec.events) told += e + "\n";
    ASSERT_EQ(step, open_in_editor ? 9 : 8) << "stopped at step " << step << "; the pages told:\n" << told;
    EXPECT_EQ(std::count(rec.events.begin(), rec.events.end(), "nle-recording-webcam-pending null"), quick ? 0 : 1);
  }
  EXPECT_EQ(shown["camera"], want) << json::to_compact(shown);
  attached = shown["open"] == true;
  if (shown["keptTitle"].is_string()) kept_title = shown["keptTitle"].get<std::string>();
  listed_interrupted = shown["interrupted"] == true;
  recorded_s = std::chrono::duration<double>(recording_to - recording_from).count();
  std::lock_guard c(camera_run->lock);
  ASSERT_TRUE(camera_run->started && camera_run->stopped) << "the camera's recording never ran";
  EXPECT_GE(*camera_run->started, recording_from) << "the camera recorded before the recording began";
  camera_s = std::chrono::duration<double>(*camera_run->stopped - *camera_run->started).count();
  shot("camera");
}

TEST_F(CameraAttach, APresentationsCameraBecomesTheProjectsWebcamTrack) {
  open_in_editor = true;
  presentation = true;
  ASSERT_NO_FATAL_FAILURE(record_and_stop("The camera recording is in the project Talk.vexlo"));
  EXPECT_TRUE(attached) << "the settings window offers the project in the editor";
  EXPECT_EQ(opened_project, package.string());
  {
    std::lock_guard l(rec.mutex);
    ASSERT_FALSE(rec.events.empty());
    EXPECT_EQ(rec.events.back(), "presentation-project-webcam-attached null");
    EXPECT_EQ(rec.events.end()[-2], R"(nle-recording-webcam-attached {"projectPath":")" + package.string() + R"("})");
  }

  // The document: a webcam track whose one clip plays the committed file
  // with the webcam effect.
  const Value document = json::parse_value(nle::testing::read_text(package / "project.json")).value();
  const Value& ids = document["sequences"]["s1"]["trackIds"];
  std::string track;
  for (const auto& id : ids)
    if (id.get<std::string>().starts_with("webcam-track-")) track = id.get<std::string>();
  ASSERT_FALSE(track.empty()) << json::to_compact(ids);
  const Value& clips = document["tracks"][track]["clips"];
  ASSERT_EQ(clips.size(), 1u);
  const Value& clip = clips[0];
  EXPECT_TRUE(clip["id"].get<std::string>().starts_with("webcam-clip-")) << json::to_compact(clip);
  ASSERT_EQ(clip["effects"].size(), 1u);
  EXPECT_TRUE(clip["effects"][0]["id"].get<std::string>().starts_with("webcam-effect-"));
  const Value& asset = document["assets"][clip["assetId"].get<std::string>()];
  const std::filesystem::path media = asset["location"]["path"].get<std::string>();
  ASSERT_TRUE(std::filesystem::exists(media)) << media;
  EXPECT_EQ(media.parent_path(), package / "media" / "owned");
  // The presentation's own edits show the camera from that file, the
  // others kept.
  EXPECT_EQ(presentation_edits, (Value{{"cursorStyle", "vexlo"}, {"webcamEnabled", true}, {"webcamPath", media.string()}}));

  // Lengths: the file's own (its last picture's time plus one frame), the
  // document's, and the time the recording ran.
  const std::string last = vexlo::testing::command_output("ffprobe -v error -select_streams v:0 -show_entries packet=pts_time -of csv=p=0 '" +
                               media.string() + "' | sort -g | tail -1");
  ASSERT_FALSE(last.empty());
  const double frame = 1.0 / 30;
  const double file_s = std::stod(last) + frame;
  const double asset_s = asset["durationUs"].get<double>() / 1e6;
  const double clip_s = clip["durationUs"].get<double>() / 1e6;
  const double ran_s = camera_s;
  std::printf("camera attach: recording %.3f s, camera %.3f s, file %.3f s, asset %.3f s, clip %.3f s\n", recorded_s,
              ran_s, file_s, asset_s, clip_s);
  EXPECT_NEAR(asset_s, file_s, frame) << "the document holds the file's length";
  EXPECT_NEAR(clip_s, asset_s, frame) << "the clip plays the whole recording";
  // The file holds the camera's recording from the program's start of it to
  // its stop: never longer by more than a frame, and short of it by no more
  // than the camera's start-up. The page starts and stops the camera when it
  // hears of the recording's start and end, on a loaded machine a second or
  // more after the test told it; that delay is the page's, not the file's.
  EXPECT_LE(file_s, ran_s + frame);
  EXPECT_GE(file_s, ran_s - 0.5);
}

// A project the editor cannot read: the refusal's own text in the user's
// language, and the camera's recording kept in the spool for recovery.
TEST_F(CameraAttach, AProjectThatCannotTakeTheCameraIsToldInTheUsersLanguage) {
  language = "ru";
  std::filesystem::remove(package / "project.json");
  ASSERT_NO_FATAL_FAILURE(
      record_and_stop("Запись камеры не добавлена: read NLE document: No such file or directory (os error 2)"));
  EXPECT_FALSE(attached);
  std::lock_guard l(rec.mutex);
  ASSERT_FALSE(rec.events.empty());
  EXPECT_TRUE(rec.events.back().starts_with("nle-recording-webcam-attachment-failed ")) << rec.events.back();
  std::vector<std::filesystem::path> kept;
  for (const auto& e : std::filesystem::directory_iterator(data / "vexlo" / "webcam-spool")) kept.push_back(e.path());
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_GT(std::filesystem::file_size(kept[0]), 32u);
  EXPECT_FALSE(std::filesystem::exists(package / "project.json"));
}

// A screen recording that fails has no project for the camera: the
// windows hear the core's refusal instead of waiting, and the recording
// stays in the spool.
TEST_F(CameraAttach, AFailedRecordingTellsWhyTheCameraWasNotAdded) {
  language = "uk";
  failed = true;
  ASSERT_NO_FATAL_FAILURE(
      record_and_stop("Запис камери не додано: Camera project is not finalized; spool retained"));
  EXPECT_FALSE(attached);
  EXPECT_EQ(nle::testing::read_text(package / "project.json"), json::to_compact(nle::testing::valid_document(3)));
  auto entries = rs::list_camera_spool(data / "vexlo" / "webcam-spool");
  ASSERT_TRUE(entries.ok());
  ASSERT_EQ(entries->size(), 1u);
  EXPECT_GT((*entries)[0].bytes, 32u);
}

// A quick recording with the camera chosen in the Video settings: the bar
// opens it for the countdown and records it beside the screen. A quick
// recording keeps no project, so its camera's recording waits in the spool
// as it should: no line about a project and no failure, the settings
// window lists it among the camera recordings to be saved (not among
// interrupted recordings: it ended as it should), and the next recording
// may start.
void CameraAttach::expect_quick_camera_kept() {
  EXPECT_EQ(settings_camera_now(), "test");
  EXPECT_EQ(nle::testing::read_text(package / "project.json"), json::to_compact(nle::testing::valid_document(3)));
  auto entries = rs::list_camera_spool(data / "vexlo" / "webcam-spool");
  ASSERT_TRUE(entries.ok());
  ASSERT_EQ(entries->size(), 1u);
  EXPECT_GT((*entries)[0].bytes, 32u);
  {
    std::lock_guard l(rec.mutex);
    for (const auto& e : rec.events) EXPECT_FALSE(e.starts_with("nle-recording-webcam-")) << e;
  }
  EXPECT_FALSE(rs::camera_owner_busy(state->camera)) << "the camera's recording is finished";
  EXPECT_TRUE(rs::begin_camera_recording(state->camera, windows->handles.at("recording-controls"),
                                         data / "vexlo" / "webcam-spool")
                  .ok())
      << "the next recording takes the camera again";
}

TEST_F(CameraAttach, AQuickRecordingTakesTheCameraChosenInTheSettings) {
  quick = true;
  ASSERT_NO_FATAL_FAILURE(record_and_stop(""));
  EXPECT_FALSE(attached);
  EXPECT_EQ(kept_title, "Camera recordings");
  EXPECT_FALSE(listed_interrupted) << "a quick recording that ended is listed as interrupted";
  expect_quick_camera_kept();
}

TEST_F(CameraAttach, AQuickRecordingsCameraIsToldInRussian) {
  quick = true;
  language = "ru";
  ASSERT_NO_FATAL_FAILURE(record_and_stop(""));
  EXPECT_EQ(kept_title, "Записи камеры");
  EXPECT_FALSE(listed_interrupted);
  expect_quick_camera_kept();
}

// Runs only as the child of the next test: records until it is killed.
TEST_F(CameraAttach, RecordingChild) {
  if (!std::getenv("VEXLO_CAMERA_ATTACH_CHILD")) GTEST_SKIP() << "only as the child of KillDuringTheCameraUpload";
  hold_recording = true;
  record_and_stop("");
}

// Runs only as the child of the copy's kill: records 3 s, stops, and its
// camera's recording goes into the project until the process is killed.
TEST_F(CameraAttach, CopyChild) {
  if (!std::getenv("VEXLO_CAMERA_COPY_CHILD")) GTEST_SKIP() << "only as the child of KillDuringTheCopyIntoTheProject";
  kill_in_copy = true;
  record_and_stop("");
}

// This test program again, as a child running the one case `name` with the
// variable `flag` set; its data folder is the one named by its pid.
pid_t start_child(const char* flag, const std::string& name) {
  const pid_t child = ::fork();
  if (child == 0) {
    ::setenv(flag, "1", 1);
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    const std::string filter = "--gtest_filter=" + name;
    ::execl(self.c_str(), self.c_str(), filter.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  return child;
}

std::filesystem::path child_folder(pid_t child) {
  return std::filesystem::temp_directory_path() / ("vexlo-camera-attach-" + std::to_string(child));
}

// Waits up to a minute for the child's word that it records.
bool child_records(const std::filesystem::path& child_data) {
  for (int i = 0; i < 3000; ++i) {
    if (std::filesystem::exists(child_data / "recording")) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

// The spool's one recording as the main window's recovery saves it: its
// name, and the pictures the saved copy decodes.
std::pair<std::string, int> recovered_from_spool(rs::WebcamCapture& owner, const std::filesystem::path& folder,
                                                 const std::filesystem::path& into) {
  auto entries = rs::list_camera_spool(folder);
  if (!entries.ok() || entries->size() != 1) return {"", 0};
  if (!rs::export_camera_recovery(owner, folder, (*entries)[0].name, into).ok()) return {(*entries)[0].name, 0};
  const std::string decoded = vexlo::testing::command_output(
      "ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=codec_name,nb_read_frames -of csv=p=0 '" +
      into.string() + "'");
  return {(*entries)[0].name, decoded.starts_with("vp9,") ? std::atoi(decoded.c_str() + 4) : 0};
}

// The program killed while the camera's recording streams into its spool:
// the project is as it was, with no part of a webcam in it, and the next
// start finds the recording in the spool for the main window's recovery.
TEST_F(CameraAttach, KillDuringTheCameraUploadLeavesTheProjectWhole) {
  const pid_t child = start_child("VEXLO_CAMERA_ATTACH_CHILD", "CameraAttach.RecordingChild");
  ASSERT_GE(child, 0);
  const std::filesystem::path child_data = child_folder(child);
  const bool recording = child_records(child_data);
  const std::string project_before = nle::testing::read_text(child_data / "Talk.vexlo" / "project.json");
  ASSERT_EQ(::kill(child, SIGKILL), 0);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(recording) << "the child recorded";
  ASSERT_TRUE(WIFSIGNALED(status));

  // The next start: the project untouched, nothing of the camera in it.
  const std::filesystem::path child_package = child_data / "Talk.vexlo";
  EXPECT_EQ(nle::testing::read_text(child_package / "project.json"), project_before);
  EXPECT_EQ(project_before, json::to_compact(nle::testing::valid_document(3)));
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(child_package / "media" / "owned", ec))
    ADD_FAILURE() << "left in the project: " << e.path();
  // The recording waits in the spool, whole enough to decode.
  const auto [name, pictures] =
      recovered_from_spool(state->camera, child_data / "vexlo" / "webcam-spool", data / "recovered.webm");
  EXPECT_TRUE(name.starts_with("webcam-" + std::to_string(child) + "-1-")) << name;
  EXPECT_GE(pictures, 2);
  std::filesystem::remove_all(child_data);
}

// Starts the copy child and kills it the moment a file whose name ends in
// `ending` arrives in its project's media by `event` (inotify's); the name.
std::string kill_copy_child_at(pid_t child, const std::filesystem::path& owned, std::uint32_t event,
                               const std::string& ending) {
  const int watch = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  const bool watched = watch >= 0 && ::inotify_add_watch(watch, owned.c_str(), event) >= 0;
  std::string seen;
  for (int i = 0; watched && seen.empty() && i < 6000; ++i) {
    pollfd ready{watch, POLLIN, 0};
    if (::poll(&ready, 1, 10) <= 0) continue;
    alignas(inotify_event) char buffer[4096];
    const ssize_t n = ::read(watch, buffer, sizeof buffer);
    for (ssize_t at = 0; at < n;) {
      const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
      const std::string name = e->len ? e->name : "";
      if (seen.empty() && name.ends_with(ending)) {
        ::kill(child, SIGKILL);
        seen = name;
      }
      at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
    }
  }
  if (seen.empty()) ::kill(child, SIGKILL);
  if (watch >= 0) ::close(watch);
  return seen;
}

// One copy child killed as `kill_copy_child_at` does, and what it left.
struct CopyKill {
  std::filesystem::path data;
  std::string project_before;
  std::string seen;
  std::filesystem::path owned() const { return data / "Talk.vexlo" / "media" / "owned"; }
};

CopyKill kill_copy_child(std::uint32_t event, const std::string& ending) {
  CopyKill k;
  const pid_t child = start_child("VEXLO_CAMERA_COPY_CHILD", "CameraAttach.CopyChild");
  EXPECT_GE(child, 0);
  if (child < 0) return k;
  k.data = child_folder(child);
  const bool recording = child_records(k.data);
  k.project_before = nle::testing::read_text(k.data / "Talk.vexlo" / "project.json");
  if (recording) k.seen = kill_copy_child_at(child, k.owned(), event, ending);
  else ::kill(child, SIGKILL);
  int status = 0;
  EXPECT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(recording) << "the child recorded";
  EXPECT_TRUE(WIFSIGNALED(status));
  EXPECT_FALSE(k.seen.empty()) << "the copy into the project began";
  return k;
}

// The program killed while the finished camera recording goes into the
// project's media: in the middle of the copy, or once the copy is whole
// under its staging name. Either way the document is as it was and the
// spool keeps the whole recording for the main window's recovery; the next
// open of the project adopts a whole staged copy as its webcam track and
// never a cut one.
TEST_F(CameraAttach, KillDuringTheCopyIntoTheProjectRecoversOnTheNextStart) {
  struct Case {
    const char* name;
    std::uint32_t event;
    const char* ending;
    bool adopted;
  };
  const Case cases[] = {
      {"in the middle of the copy", IN_CREATE, ".webm.partial.copying", false},
      {"with the copy whole", IN_MOVED_TO, ".webm.partial", true},
  };
  for (const Case& c : cases) {
    CopyKill k;
    // Each step the kill aims at lasts a few milliseconds; a kill that
    // lands once the program has gone past it (the media no longer just the
    // file it was made at) tried nothing of that step, so such a child is
    // run again rather than judged.
    for (int attempt = 0; attempt < 4; ++attempt) {
      if (attempt > 0) std::filesystem::remove_all(k.data);
      k = kill_copy_child(c.event, c.ending);
      if (HasFailure() || nle::testing::names_in(k.owned()) == std::vector<std::string>{k.seen}) break;
      std::printf("%s: the kill came after the step at %s; again\n", c.name, k.seen.c_str());
    }
    ASSERT_FALSE(HasFailure()) << c.name;
    const std::filesystem::path& child_data = k.data;
    const std::filesystem::path child_package = child_data / "Talk.vexlo";
    const std::filesystem::path owned = k.owned();
    const std::string& project_before = k.project_before;
    const std::string& seen = k.seen;

    // What the kill left: the document as it was, the copy in the media.
    EXPECT_EQ(nle::testing::read_text(child_package / "project.json"), project_before) << c.name;
    EXPECT_EQ(project_before, json::to_compact(nle::testing::valid_document(3)));
    EXPECT_EQ(nle::testing::names_in(owned), std::vector<std::string>{seen}) << c.name;

    // The next start: the spool holds the whole recording, under the name
    // the copy was taking.
    const auto [name, pictures] =
        recovered_from_spool(state->camera, child_data / "vexlo" / "webcam-spool", data / "recovered.webm");
    EXPECT_TRUE(seen.ends_with(name + (c.adopted ? "" : ".copying"))) << c.name << ": " << seen << " of " << name;
    EXPECT_GE(pictures, 2) << c.name;
    std::filesystem::remove(data / "recovered.webm");
    // The project's open adopts what the copy left (the step every open of
    // a package runs).
    json::Value document = json::parse_value(project_before).value();
    auto adopted = vexlo::nle::webcam::adopt_owned_webcams(document, child_package, {});
    ASSERT_TRUE(adopted.ok()) << c.name << ": " << adopted.error().message;
    EXPECT_EQ(*adopted, c.adopted) << c.name;
    if (c.adopted) {
      const std::string file = (owned / name.substr(0, name.size() - 8)).string();
      std::string found;
      for (const auto& [id, asset] : document["assets"].items())
        if (asset["kind"] == "webcam") found = asset["location"]["path"].get<std::string>();
      EXPECT_EQ(found, file) << c.name;
      const std::string decoded = vexlo::testing::command_output(
          "ffprobe -v quiet -count_frames -select_streams v:0 -show_entries stream=nb_read_frames -of csv=p=0 '" + file +
          "'");
      EXPECT_EQ(std::atoi(decoded.c_str()), pictures) << c.name << ": the whole recording is in the project";
    }
    std::filesystem::remove_all(child_data);
  }
}

}  // namespace
}  // namespace vexlo::webhost

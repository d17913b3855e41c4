// The recording camera let go for an update and taken back when the update
// does not go on, in a real control bar under a window manager: the bar's
// page in a WebKitGTK view with the program's camera and webcam commands and
// the test camera (ffmpeg's test picture as MJPEG through a pipe), and the
// update's own camera step asking the bar, then dropped before the install.
#include <gtk/gtk.h>
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>

#include "../recording_session/camera_windows_table.h"
#include "../update_safety/fixtures.h"
#include "../webhost/camera_attach_harness.h"
#include "../webhost/recording_page_rows.h"
#include "../webhost/webkit_test_host.h"
#include "recording_update_holds.h"
#include "vexlo/recording_session/camera_owner.h"
#include "vexlo/recording_session/recording_cameras.h"
#include "vexlo/recording_session/video_runtime.h"
#include "vexlo/recording_session/webcam_commands.h"

namespace vexlo::app {
namespace {

using commands::Mode;
using json::Value;
namespace rs = recording_session;
namespace us = update_safety;

// What the bar's requests read now, under the owner's lock.
struct Answers {
  bool frozen = false, closed = false, rolled_back = false;
};

Answers answers(rs::WebcamCapture& owner) {
  std::lock_guard l(owner.lock);
  const auto answered = [](const std::optional<rs::CameraRequestPair>& pair) {
    return pair && pair->controls && pair->controls->received;
  };
  return {owner.update_close.has_value(), answered(owner.close_requests), answered(owner.rollback_requests)};
}

// The control bar's commands: the program's camera and webcam ones over
// the test camera and the table of windows, and what its page reads as it
// loads; the update-safety core is the preparation's.
class CameraUpdateClose : public ::testing::Test {
 protected:
  CameraUpdateClose() {
    bench.states.recording_cameras = cameras;
    bench.states.video_recording = state;
    bench.states.camera_windows = std::static_pointer_cast<rs::CameraWindows>(windows);
    bench.states.update_safety = std::make_shared<us::UpdateSafety>(prep.safety);
    rs::register_webcam_commands(bench.table, bench.states, bench.states);
    webhost::testing::add_recording_page_rows(bench.table, "light", mutex, ready);
    bench.table.add("get_settings", Mode::Main, [] {
      return Value{{"interfaceLanguage", "en"}, {"interfaceTheme", "light"}, {"video", Value{{"cameraDeviceId", "test"}}}};
    });
    bench.table.add("list_presentation_capture_targets", Mode::Main, [] { return Value::array(); });
    bench.table.add("get_presentation_project", Mode::Main, [] { return Value(nullptr); });
    bench.bridge.listen_native("recording-camera-preview-configuration", [this](std::string_view, const Value& payload) {
      std::lock_guard l(mutex);
      if (payload.is_object() && payload["sessionId"].is_number_unsigned())
        preview_session = payload["sessionId"].get<std::uint64_t>();
    });
  }

  us::testing::Populated prep;
  std::mutex mutex;
  bool ready = false;
  std::uint64_t preview_session = 0;  // the newest preview's, as the page told it
  std::shared_ptr<rs::RecordingCameras> cameras = webhost::testing::test_cameras();
  std::shared_ptr<rs::VideoRecordingState> state = std::make_shared<rs::VideoRecordingState>();
  std::shared_ptr<rs::testing::TableWindows> windows = std::make_shared<rs::testing::TableWindows>();
  webhost::testing::PageBench bench{2};
};

TEST_F(CameraUpdateClose, TheBarLetsTheCameraGoAndTakesItBackWhenTheUpdateDoesNotGoOn) {
  webhost::testing::Openbox wm;
  auto host = webhost::testing::attached_webkit_host(bench.bridge, bench.dispatcher);
  ASSERT_TRUE(host.ok()) << host.error().message;
  struct CommandsEndFirst {
    commands::TaskRuntime& runtime;
    ~CommandsEndFirst() { runtime.shutdown(); }
  } commands_end_first{bench.runtime};
  ASSERT_TRUE((*host)
                  ->create_window(webhost::testing::page_window(bench.bridge, "recording-controls",
                                                                "recording-overlay.html", "Vexlo Recording", 480, 54))
                  .ok());

  const auto click_camera = [&] {
    (void)bench.app.eval_script("recording-controls", "document.querySelector('.vx-rec-launcher-camera').click();");
  };
  const auto camera_open = [&] { return cameras->picture(64).has_value(); };
  std::unique_ptr<us::InstallHold> hold;
  std::string refused;
  std::uint64_t first_preview = 0;
  int step = 0, ticks = 0;
  webhost::testing::run_page_steps(**host, [&]() -> bool {
    std::unique_lock l(mutex);
    switch (step) {
      case 0:  // the bar is up under the window manager, offered the test camera
        if (!ready || !wm.running() || ++ticks < 10) return false;
        l.unlock();
        webhost::testing::open_launcher_with_test_camera(bench.app);
        ticks = 0;
        step = 1;
        return false;
      case 1:  // the camera button opens the test camera
        if (++ticks < 4) return false;
        l.unlock();
        click_camera();
        step = 2;
        return false;
      case 2:  // its preview's first picture
        if (preview_session == 0 || !camera_open()) return false;
        first_preview = preview_session;
        l.unlock();
        bench.app.emit("recording-camera-preview-painted", Value{{"sessionId", first_preview}});
        step = 3;
        return false;
      case 3: {  // the update is prepared: its camera step asks the bar to let the camera go
        if (!windows->preview_shown) return false;
        l.unlock();
        auto begun = prep.begin();
        if (!begun.ok() || !prep.ack_all(begun->operation).ok()) {
          refused = "the preparation did not begin";
          return true;
        }
        auto held = camera_step(bench.app, bench.states, state, prep.safety, begun->operation)();
        if (!held.ok() || !*held) {
          refused = held.ok() ? "no hold" : held.error().message;
          return true;
        }
        hold = std::move(*held);
        step = 4;
        return false;
      }
      case 4:  // answered, the camera closed and its preview hidden
        if (!answers(state->camera).closed || camera_open() || windows->preview_shown) return false;
        l.unlock();
        // No camera may open while the update holds it.
        click_camera();
        ticks = 0;
        step = 5;
        return false;
      case 5:  // the update does not go on: the bar is asked to take the camera back
        if (++ticks < 20) return false;
        if (camera_open()) {
          refused = "the camera opened during the update";
          return true;
        }
        l.unlock();
        hold.reset();
        step = 6;
        return false;
      case 6:  // answered; the camera button opens the camera again
        if (!answers(state->camera).rolled_back) return false;
        l.unlock();
        click_camera();
        step = 7;
        return false;
      case 7:  // the camera's new preview: its first picture
        if (preview_session == first_preview || !camera_open()) return false;
        l.unlock();
        bench.app.emit("recording-camera-preview-painted", Value{{"sessionId", preview_session}});
        step = 8;
        return false;
      default:  // shown, which the update no longer holds
        return windows->preview_shown;
    }
  });
  ASSERT_EQ(refused, "");
  EXPECT_EQ(step, 8) << "stopped at step " << step;
  EXPECT_FALSE(answers(state->camera).frozen) << "the camera stayed frozen after the rollback";
  cameras->release();
}

}  // namespace
}  // namespace vexlo::app

// The control bar's camera in a real WebKitGTK view: the launcher's camera
// button opens the camera and starts the preview session, the painted
// preview is shown, and the recording's phases drive the camera's stream
// from its begin to the finalised project, told to the editor by event.
#include <gtk/gtk.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "vexlo/commands/dispatcher.h"
#include "vexlo/webhost/app_context.h"
#include "vexlo/webhost/web_bridge.h"
#include "recording_page_rows.h"
#include "webkit_test_host.h"

namespace vexlo::webhost {
namespace {

using commands::Mode;
using json::Value;

// Written by the command handlers and the event listener and read by the step function of the
// first test, so its lists and the session number are guarded by `mutex`. `preview_session` stays
// 0 until an event brings a session number, and the steps take 0 as none yet.
struct Calls {
  std::mutex mutex;
  bool ready = false;
  std::vector<std::string> camera;  // the camera commands in order, with their arguments
  std::vector<std::string> events;  // what the page told the other windows
  std::uint64_t preview_session = 0;

  // Takes the lock itself, so it must not be called by code that already holds `mutex`: a
  // std::mutex locked twice by one thread is undefined behaviour and commonly hangs.
  void add(std::string line) {
    std::lock_guard l(mutex);
    camera.push_back(std::move(line));
  }
  // Takes no lock: the caller must hold `mutex`, as the step function does. It looks for the whole
  // line, arguments included, so "stream 3" alone would not match "stream 3 1920x1080@30 high".
  bool has(const std::string& line) {
    for (const auto& c : camera)
      if (c == line) return true;
    return false;
  }
};

void register_rows(commands::CommandTable& table, Calls& calls) {
  using commands::args;
  testing::add_recording_page_rows(table, "light", calls.mutex, calls.ready);
  table.add("list_presentation_capture_targets", Mode::Main, [] { return Value::array(); });
  table.add("start_presentation_from_launcher", Mode::Main,
            args("source", "microphone", "countdownSeconds", "microphoneDeviceId", "cameraDeviceId"),
            [&calls](std::string source, bool, std::uint8_t, std::string, std::string camera) {
              calls.add("start " + source + " " + camera);
            });
  // One camera with two modes. The test expects the page to open it with the first one,
  // 1920x1080@30, and to name the same mode again when the stream starts.
  table.add("list_recording_cameras", Mode::Main, [] {
    return json::parse_value(R"([{"id":"/dev/video0","name":"Desk camera","modes":[
        {"mode":"1920x1080@30","label":"1080p · 30 FPS","bitrates":[7,12,18]},
        {"mode":"1280x720@30","label":"720p · 30 FPS","bitrates":[4,6,8]}]}])")
        .value();
  });
  table.add("open_recording_camera", Mode::Main, args("deviceId", "mode"),
            [&calls](std::string device, std::string mode) {
              calls.add("open " + device + " " + mode);
              return Value{{"deviceId", device}, {"mode", mode}};
            });
  table.add("release_recording_camera", Mode::Main, [&calls] { calls.add("release"); });
  table.add("show_recording_camera_preview", Mode::Main, [&calls] { calls.add("show preview"); });
  table.add("hide_recording_camera_preview", Mode::Main, [&calls] { calls.add("hide preview"); });
  table.add("set_recording_camera_preview_interactive", Mode::Main, args("interactive"),
            [&calls](bool interactive) { calls.add(std::string("interactive ") + (interactive ? "on" : "off")); });
  // The session number 3 is returned here and nowhere else, so "stream 3 ..." and "finalize 3 ..."
  // later on prove that the page carried it over from this reply.
  table.add("recording_webcam_begin", Mode::Main, [&calls] {
    calls.add("begin");
    return json::parse_value(R"({"sessionId":3,"bytesWritten":0})").value();
  });
  table.add("start_recording_camera_stream", Mode::Main, args("sessionId", "mode", "profile"),
            [&calls](std::uint64_t session, std::string mode, std::string profile) {
              calls.add("stream " + std::to_string(session) + " " + mode + " " + profile);
            });
  table.add("set_recording_camera_stream_paused", Mode::Main, args("paused"),
            [&calls](bool paused) { calls.add(paused ? "pause" : "resume"); });
  // The byte total in this reply is what the page has to hand to the finalize command: 4096 here
  // becomes "finalize 3 4096" in the list.
  table.add("stop_recording_camera_stream", Mode::Main, [&calls] {
    calls.add("stop");
    return Value{{"totalBytes", 4096}};
  });
  // The returned path is checked at the end of the test, where it must appear as `projectPath` in
  // the attached event.
  table.add("recording_webcam_finalize", Mode::Main, args("sessionId", "totalBytes"),
            [&calls](std::uint64_t session, std::uint64_t total) {
              calls.add("finalize " + std::to_string(session) + " " + std::to_string(total));
              return Value("/projects/Talk.vexlo");
            });
}

TEST(RecordingCameraPage, TheLauncherCameraRecordsBesideThePresentationAndIsAttached) {
  // Declared before the bench and so destroyed after it, because the handlers and listeners
  // registered below refer to it.
  Calls calls;
  testing::PageBench bench;
  commands::App& app = bench.app;
  register_rows(bench.table, calls);
  for (const char* event : {"recording-camera-preview-configuration", "nle-recording-webcam-pending",
                            "nle-recording-webcam-attached", "nle-recording-webcam-attachment-failed"}) {
    // Each event is kept as its name, a space and its payload as compact JSON, which lets the
    // checks compare plain strings. `event` is captured as a pointer to a string literal, so it
    // stays valid after the loop.
    bench.bridge.listen_native(event, [&calls, event](std::string_view, const Value& payload) {
      std::lock_guard l(calls.mutex);
      calls.events.push_back(std::string(event) + " " + json::to_compact(payload));
      // The pending event is expected with a null payload, so the object test has to come before
      // the lookup. An unsigned `sessionId` from whichever event came last is kept for step 2 to
      // answer with.
      if (payload.is_object() && payload.contains("sessionId") && payload["sessionId"].is_number_unsigned())
        calls.preview_session = payload["sessionId"].get<std::uint64_t>();
    });
  }
  auto host = testing::attached_webkit_host(bench.bridge, bench.dispatcher);
  ASSERT_TRUE(host.ok()) << host.error().message;
  ASSERT_TRUE((*host)
                  ->create_window(testing::page_window(bench.bridge, "recording-controls", "recording-overlay.html",
                                                       "Vexlo Recording", 480, 54))
                  .ok());

  // Plays the part of the recording runtime: it tells the control bar a new phase, and the test
  // then waits for the command that the page sends in answer.
  const auto phase = [&](const char* p) { app.emit_to("recording-controls", "video-runtime-changed", Value{{"phase", p}}); };
  int step = 0, ticks = 0;
  // The step function is polled: false asks for another call, true ends the run. Each step waits
  // for the trace of the one before, acts once and moves `step` on. The lock is released before
  // anything is sent to the page, since the handlers and listeners take the same mutex and would
  // block if they ran during the send.
  testing::run_page_steps(**host, [&]() -> bool {
    std::unique_lock l(calls.mutex);
    switch (step) {
      case 0:  // the page is up: open the launcher
        if (!calls.ready) return false;
        l.unlock();
        app.emit_to("recording-controls", "presentation-recording-launcher",
                    Value{{"microphone", false}, {"countdownSeconds", 3}, {"cameraDeviceId", "/dev/video0"}});
        step = 1;
        return false;
      case 1:  // the camera button turns the chosen camera on
        // Opening the launcher leaves no line in `calls`, so there is nothing to wait for; the
        // click is held back until the fourth call to give the page time to draw the button.
        if (++ticks < 4) return false;
        l.unlock();
        (void)app.eval_script("recording-controls", "document.querySelector('.vx-rec-launcher-camera').click();");
        step = 2;
        return false;
      case 2:  // the preview window painted its first picture
        if (calls.preview_session == 0) return false;
        l.unlock();
        // This test creates just the control bar's window, so it sends the preview's "painted"
        // message itself, with the session number heard from the page. The page is then expected
        // to show the preview and make it interactive.
        app.emit("recording-camera-preview-painted", Value{{"sessionId", calls.preview_session}});
        step = 3;
        return false;
      case 3:  // shown and interactive: start the recording
        // The recording starts after the preview took the pointer, which fixes the order that the
        // checks on "show preview" and "interactive on" rely on.
        if (!calls.has("interactive on")) return false;
        l.unlock();
        (void)app.eval_script("recording-controls", "document.querySelector('.vx-rec-launcher-start').click();");
        step = 4;
        return false;
      case 4:
        // "area" is the source although the test never chose one, and the device is the one from
        // the launcher request in step 0.
        if (!calls.has("start area /dev/video0")) return false;
        l.unlock();
        phase("countdown");
        phase("recording");
        step = 5;
        return false;
      case 5:
        // Seeing the stream line means that begin was answered and its session number used.
        // Pausing earlier could reach the page before there is a stream to pause.
        if (!calls.has("stream 3 1920x1080@30 high")) return false;
        l.unlock();
        phase("paused");
        step = 6;
        return false;
      case 6:
        if (!calls.has("pause")) return false;
        l.unlock();
        // The same phase as at the start, but after a pause: it must give "resume", and the exact
        // list below fails if a second "begin" or "stream" appears.
        phase("recording");
        step = 7;
        return false;
      case 7:
        if (!calls.has("resume")) return false;
        l.unlock();
        // Both phases are sent without waiting in between; stop, finalize and release must still
        // come out in that order.
        phase("finalizing");
        phase("ready");
        step = 8;
        return false;
      default:
        // The lock is still held here, as `has` needs, and is freed on return. Release is the last
        // command expected, so its arrival ends the run.
        return calls.has("release");
    }
  });

  std::lock_guard l(calls.mutex);
  // The run can also end without reaching the last step, so this comes first: the checks below
  // read `back()` and search for lines that are known to exist once step 8 is reached.
  ASSERT_EQ(step, 8) << "the camera stopped at step " << step;
  // The camera's own steps in order; the preview's showing and pointer
  // changes follow the phases beside them.
  std::vector<std::string> steps;
  // Drops "show preview", "hide preview" and both "interactive" lines, whose place between the
  // camera's own commands is not fixed.
  for (const auto& c : calls.camera)
    if (!c.ends_with("preview") && !c.starts_with("interactive")) steps.push_back(c);
  EXPECT_EQ(steps, (std::vector<std::string>{"open /dev/video0 1920x1080@30", "start area /dev/video0", "begin",
                                             "stream 3 1920x1080@30 high", "pause", "resume", "stop", "finalize 3 4096",
                                             "release"}));
  // A missing line gives the end iterator. In the comparisons below that is greater than the
  // position of the start line, so a preview that was never shown fails the check instead of
  // passing it.
  const auto at = [&](const std::string& c) { return std::find(calls.camera.begin(), calls.camera.end(), c); };
  EXPECT_LT(at("show preview"), at("start area /dev/video0")) << "the painted preview is shown";
  EXPECT_LT(at("interactive on"), at("start area /dev/video0"));
  // The search begins at "interactive on", so an "interactive off" from before that point does not
  // count.
  EXPECT_NE(std::find(at("interactive on"), calls.camera.end(), "interactive off"), calls.camera.end())
      << "the preview lets the pointer through while recording";
  // Checked on the unfiltered list: no preview command may follow the release either.
  EXPECT_EQ(calls.camera.back(), "release");
  // Exactly one pending event, and the attached event as the very last one, so a failure event
  // after it would be noticed too.
  EXPECT_EQ(std::count(calls.events.begin(), calls.events.end(), "nle-recording-webcam-pending null"), 1);
  EXPECT_EQ(calls.events.back(), R"(nle-recording-webcam-attached {"projectPath":"/projects/Talk.vexlo"})");
}

// The preview window: a session from the control bar's configuration, the
// camera's pictures asked for until the session stops, the first one told
// back, a toolbar choice sent as settings, and the drag only while the
// preview takes the pointer.
TEST(RecordingCameraPage, ThePreviewDrawsTheCameraAndSendsItsChoices) {
  // Shared by the handlers, the listener and the steps under its mutex, and declared before the
  // bench so that it outlives the references they hold.
  struct Preview {
    std::mutex mutex;
    bool ready = false;
    int frames = 0, drags = 0;
    std::vector<std::string> events;
  } seen;
  testing::PageBench bench;
  commands::App& app = bench.app;
  testing::add_recording_page_rows(bench.table, "dark", seen.mutex, seen.ready);
  // Every request gets the same small picture, whatever width it asks for; what matters is the
  // count, which shows whether the page keeps asking and when it ends.
  bench.table.add("get_recording_camera_frame", Mode::Main, commands::args("maxWidth"),
                  [&seen](std::uint32_t) -> Result<commands::Reply> {
                    std::lock_guard l(seen.mutex);
                    ++seen.frames;
                    // The braces make a string of eight characters, zeros included; a C string
                    // literal would be cut at its first zero. With the 4 * 2 * 4 = 32 bytes
                    // appended next, the reply is 40 bytes long.
                    std::string out{4, 0, 0, 0, 2, 0, 0, 0};
                    out.append(4 * 2 * 4, '\x7f');
                    return commands::Reply::bytes(std::move(out));
                  });
  bench.table.add("start_recording_camera_preview_drag", Mode::Main, [&seen] {
    std::lock_guard l(seen.mutex);
    ++seen.drags;
  });
  for (const char* event :
       {"recording-camera-preview-painted", "recording-camera-preview-settings", "recording-camera-preview-answer"}) {
    bench.bridge.listen_native(event, [&seen, event](std::string_view, const Value& payload) {
      std::lock_guard l(seen.mutex);
      seen.events.push_back(std::string(event) + " " + json::to_compact(payload));
    });
  }
  auto host = testing::attached_webkit_host(bench.bridge, bench.dispatcher);
  ASSERT_TRUE(host.ok()) << host.error().message;
  ASSERT_TRUE((*host)
                  ->create_window(testing::page_window(bench.bridge, "recording-camera-preview", "recording-overlay.html",
                                                       "Vexlo Camera", 288, 340))
                  .ok());
  const auto to_preview = [&](const char* event, const char* payload) {
    app.emit_to("recording-camera-preview", event, json::parse_value(payload).value());
  };
  // A press made by script reaches the page whatever the window does with the real pointer, so it
  // tests the page's own decision whether to start a drag.
  const std::string press = "document.querySelector('.vx-cam-picture').dispatchEvent("
                            "new PointerEvent('pointerdown', {button: 0, bubbles: true}));";
  // Reads the events without locking, so it is called with the mutex held. The text must match in
  // full, including the order of the JSON keys.
  const auto has = [&](const std::string& e) {
    return std::find(seen.events.begin(), seen.events.end(), e) != seen.events.end();
  };
  int step = 0, ticks = 0, frames_at_stop = 0;
  testing::run_page_steps(**host, [&]() -> bool {
    std::unique_lock l(seen.mutex);
    switch (step) {
      case 0:
        if (!seen.ready) return false;
        l.unlock();
        // The session begins with the bar's offer; an earlier one after it is ignored.
        to_preview("recording-camera-preview-offer", R"({"sessionId":5,"sdp":"vexlo-native-camera-frames"})");
        to_preview("recording-camera-preview-offer", R"({"sessionId":4,"sdp":"vexlo-native-camera-frames"})");
        // Carries the same session number as the accepted offer, 5. The opacity starts at 1, so
        // the 0.3 in the later settings event can come only from the menu.
        to_preview("recording-camera-preview-configuration",
                   R"({"sessionId":5,"cameraModes":[{"mode":"1280x720@30","label":"720p · 30 FPS","bitrates":[4,6,8]}],
                       "selectedMode":"1280x720@30","encodingProfile":"high","encodingBitrates":[4,6,8],
                       "opacity":1,"cropX":50,"cropY":50})");
        step = 1;
        return false;
      case 1:  // painted: the control bar makes it visible and interactive
        if (!has(R"(recording-camera-preview-painted {"sessionId":5})")) return false;
        l.unlock();
        to_preview("recording-camera-preview-state", R"({"sessionId":5,"visible":true,"opacity":1,"interactive":true})");
        ticks = 0;
        step = 2;
        return false;
      case 2:  // the opacity menu: 30 %
        if (++ticks < 3) return false;
        // One script opens the menu and puts the choice off with a zero timeout, so that the page
        // can add the menu items before one is looked up.
        l.unlock();
        (void)app.eval_script("recording-camera-preview",
                              "document.querySelector('.vx-cam-opacity').click();"
                              "setTimeout(() => document.querySelector('.vx-cam-menu-item[data-value=\"0.3\"]').click(), 0);");
        step = 3;
        return false;
      case 3:  // then a press on the picture drags the window
        if (!has(R"(recording-camera-preview-settings {"opacity":0.3,"sessionId":5})")) return false;
        l.unlock();
        (void)app.eval_script("recording-camera-preview", press);
        step = 4;
        return false;
      case 4:  // recording: the pointer passes through, a press does nothing
        if (seen.drags < 1) return false;
        l.unlock();
        // Takes the pointer away after the first drag was counted, so `drags` is exactly 1 before
        // the press that must do nothing.
        to_preview("recording-camera-preview-state", R"({"sessionId":5,"visible":true,"opacity":0.3,"interactive":false})");
        ticks = 0;
        step = 5;
        return false;
      case 5:
        // A state change is not reported back, so three calls are allowed for it to arrive; a
        // press that came too early would still start a drag.
        if (++ticks < 3) return false;
        l.unlock();
        (void)app.eval_script("recording-camera-preview", press);
        // Sent after the second press, so that the press is handled while the session is still
        // running and is refused for the pointer state alone.
        to_preview("recording-camera-preview-stop", R"({"sessionId":5})");
        ticks = 0;
        step = 6;
        return false;
      case 6:  // stopped: the requests end (no new one for ten ticks running)
        // Requests already under way may still arrive after the stop, so the count has to come to
        // rest. If it stands at 12, the first pass stores 12 and clears `ticks`; ten further
        // passes with 12 end the run, while a 13 starts the wait again. A page that never stops
        // asking never gets to step 7.
        if (seen.frames != frames_at_stop) {
          frames_at_stop = seen.frames;
          ticks = 0;
          return false;
        }
        if (++ticks < 10) return false;
        step = 7;
        return true;
      default:
        return true;
    }
  });
  std::lock_guard l(seen.mutex);
  ASSERT_EQ(step, 7) << "the preview stopped at step " << step << " (pictures still asked for after the stop?)";
  // One answer in all, to session 5, repeating the text of the offer.
  EXPECT_EQ(std::count(seen.events.begin(), seen.events.end(),
                       R"(recording-camera-preview-answer {"sdp":"vexlo-native-camera-frames","sessionId":5})"),
            1);
  EXPECT_EQ(std::count_if(seen.events.begin(), seen.events.end(),
                          [](const std::string& e) { return e.find("\"sessionId\":4") != std::string::npos; }),
            0)
      << "an earlier session was answered";
  // Two presses were made, one on each side of the change to not interactive, so 1 means that the
  // second was ignored.
  EXPECT_EQ(seen.drags, 1);
  // More than one picture was requested, yet the painted event below came once: it marks the first
  // picture and is not repeated for later ones.
  EXPECT_GT(seen.frames, 1);
  EXPECT_EQ(std::count_if(seen.events.begin(), seen.events.end(),
                          [](const std::string& e) { return e.starts_with("recording-camera-preview-painted"); }),
            1);
}

}  // namespace
}  // namespace vexlo::webhost

// The pages' camera: the devices and their modes, opening and releasing
// the one camera, its newest picture, and the recording of its stream into
// the control bar's webcam stream.
#include <string>

#include "vexlo/core/error_text.h"
#include "vexlo/media/media_types.h"
#include "vexlo/recording_session/camera_windows.h"
#include "vexlo/recording_session/recording_cameras.h"
#include "vexlo/recording_session/video_runtime.h"
#include "vexlo/recording_session/webcam_commands.h"
#include "vexlo/recording_session/recording_session_states.h"

namespace vexlo::recording_session {

namespace {

using commands::App;
using commands::Mode;
using commands::Reply;
using commands::Window;
using commands::rejection;

// The upper bound on the picture width a page may request, whatever number it sends.
constexpr std::uint32_t kPictureWidthLimit = 1920;

// Describes a mode in the same shape for the device list and for the opened camera. The bitrates
// stand in the fixed order economy, high, maximum and carry no names, so a reader depends on that
// order.
json::Value mode_value(const CameraMode& m) {
  json::Value v = json::Value::object();
  v["mode"] = camera_mode_text(m);
  v["label"] = camera_mode_label(m);
  const CameraBitrates b = camera_bitrates(m);
  v["bitrates"] = json::Value::array({b.economy, b.high, b.maximum});
  return v;
}

json::Value list_cameras(RecordingCameras& cameras) {
  json::Value out = json::Value::array();
  for (const auto& d : cameras.devices()) {
    // The device's own formats are reduced to the modes accepted_camera_modes allows. A device
    // with no accepted mode is still listed, with an empty modes array.
    std::vector<OfferedCameraFormat> offered;
    for (const auto& f : d.formats) offered.push_back({f.width, f.height, f.frame_rate});
    json::Value item = json::Value::object();
    item["id"] = d.id;
    item["name"] = d.name;
    json::Value modes = json::Value::array();
    for (const CameraMode& m : accepted_camera_modes(offered)) modes.push_back(mode_value(m));
    item["modes"] = std::move(modes);
    out.push_back(std::move(item));
  }
  return out;
}

Result<json::Value> open_camera(RecordingCameras& cameras, const std::optional<std::string>& device,
                                const std::optional<std::string>& mode) {
  // Stays empty when the page names no mode, which leaves the choice to open. A mode that is given
  // but cannot be parsed is refused before the camera is touched.
  std::optional<CameraMode> wanted;
  if (mode) {
    wanted = parse_camera_mode(*mode);
    if (!wanted) return rejection("Invalid camera mode");
  }
  auto opened = cameras.open(device.value_or(""), wanted);
  if (!opened.ok()) return rejection(text_of_error(opened.error()));
  // The reply is built from what open returned, not from the request, so the page learns the
  // device and mode really in use even if it named neither.
  json::Value v = mode_value(opened->second);
  v["deviceId"] = opened->first;
  return v;
}

// Width and height (32-bit little-endian each), then the RGBA rows.
Result<Reply> camera_frame(RecordingCameras& cameras, std::optional<std::uint32_t> max_width) {
  // Without a width, 640 is used; a request for 4000 is cut to 1920, and one for 800 stays as it
  // is.
  auto picture = cameras.picture(std::min(max_width.value_or(640), kPictureWidthLimit));
  if (!picture) return rejection("Camera picture unavailable");
  std::string out(8, '\0');
  for (int i = 0; i < 4; ++i) {
    // Shifting writes the lowest byte first whatever the machine's own byte order. A width of 640,
    // 0x280, becomes 80 02 00 00 in bytes 0 to 3, and a height of 480, 0x1E0, becomes E0 01 00 00
    // in bytes 4 to 7.
    out[i] = static_cast<char>((picture->width >> (8 * i)) & 0xff);
    out[4 + i] = static_cast<char>((picture->height >> (8 * i)) & 0xff);
  }
  out += picture->rgba;
  return Reply::bytes(std::move(out));
}

// Guards the three stream commands: only the controls window may start, pause or stop the
// recording of the camera. Listing, opening, releasing and fetching pictures do not pass through
// it.
Result<std::uint64_t> controls_caller(App&, RecordingSessionStates& recording_states, const Window& window) {
  if (window.label != kCameraControlsWindow) return rejection("Wrong webcam caller");
  auto windows = recording_states.camera_windows;
  if (!windows) return rejection("Recording windows are unavailable");
  auto handle = windows->native_handle(kCameraControlsWindow);
  if (!handle.ok()) return rejection(text_of_error(handle.error()));
  if (!*handle) return rejection("Recording controls missing");
  // The first star opens the Result, the second the optional inside it; both were tested above.
  return **handle;
}

Status start_stream(App& app, RecordingSessionStates& recording_states, const Window& window, RecordingCameras& cameras, VideoRecordingState& state,
                    std::uint64_t session, const std::string& mode, const std::string& profile) {
  VX_ASSIGN_OR_RETURN(const std::uint64_t caller, controls_caller(app, recording_states, window));
  // Mode and profile are both parsed before the recording starts, so a bad name leaves the stream
  // untouched.
  const auto m = parse_camera_mode(mode);
  const auto p = parse_camera_profile(profile);
  if (!m || !p) return rejection("Invalid camera mode");
  // The table's rate is in megabits and is multiplied by 1000 to give kilobits: 8 becomes 8000.
  Status started = cameras.start_recording(state.camera, caller, session, camera_bitrate_mbps(*m, *p) * 1000);
  if (!started.ok()) return rejection(text_of_error(started.error()));
  return {};
}

// The name the stream's recording takes among a project's media once it is
// committed: its spool file's, without ".partial". Empty without a stream.
std::string committed_file_name(WebcamCapture& owner) {
  // The stream is read under its owner's lock, and the name is copied out, so nothing returned
  // points into the stream.
  std::lock_guard l(owner.lock);
  if (!owner.stream) return {};
  std::string name = owner.stream->spool_file.filename().string();
  constexpr std::string_view kPartial = ".partial";
  if (!name.ends_with(kPartial)) return {};
  // Cuts the eight characters of the ending: "cam.webm.partial" becomes "cam.webm". A name without
  // that ending has already given empty text.
  name.resize(name.size() - kPartial.size());
  return media::path_text(name);
}

Result<json::Value> stop_stream(App& app, RecordingSessionStates& recording_states, const Window& window, RecordingCameras& cameras, VideoRecordingState& state) {
  VX_TRY(controls_caller(app, recording_states, window));
  // Recording is stopped before the name is read. The byte count comes from the cameras, the name
  // from the session's own stream; if that stream is gone, the reply still succeeds with an empty
  // fileName.
  auto recorded = cameras.stop_recording();
  if (!recorded.ok()) return rejection(text_of_error(recorded.error()));
  json::Value v = json::Value::object();
  v["totalBytes"] = recorded->total_bytes;
  v["fileName"] = committed_file_name(state.camera);
  return v;
}

Status pause_stream(App& app, RecordingSessionStates& recording_states, const Window& window, RecordingCameras& cameras, bool paused) {
  VX_TRY(controls_caller(app, recording_states, window));
  if (Status done = cameras.set_recording_paused(paused); !done.ok()) return rejection(text_of_error(done.error()));
  return {};
}

}  // namespace

void register_recording_camera_commands(commands::CommandTable& table, RecordingSessionStates& recording_states) {
  auto rows = table.with(recording_states);
  rows.add("list_recording_cameras", Mode::Blocking, &list_cameras);
  rows.add("open_recording_camera", Mode::Blocking, commands::args("deviceId", "mode"), &open_camera);
  rows.add("release_recording_camera", Mode::Blocking, [](RecordingCameras& cameras) { cameras.release(); });
  rows.add("get_recording_camera_frame", Mode::Blocking, commands::args("maxWidth"), &camera_frame);
  // The names must follow the order of the handler's last parameters: session, mode, profile. Mode
  // and profile are both strings, so swapping them would still compile and then be refused as an
  // invalid mode.
  rows.add("start_recording_camera_stream", Mode::Blocking, commands::args("sessionId", "mode", "profile"),
            &start_stream);
  rows.add("set_recording_camera_stream_paused", Mode::Blocking, commands::args("paused"), &pause_stream);
  rows.add("stop_recording_camera_stream", Mode::Blocking, &stop_stream);
}

}  // namespace vexlo::recording_session

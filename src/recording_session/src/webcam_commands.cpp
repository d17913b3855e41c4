/*
 * Registers the commands through which windows drive the camera: preview, the raw webcam stream,
 * recovery of spooled files, and the update close and rollback handshake. Stream, recovery and
 * handshake commands first prove which window is calling, by label and native handle, and then
 * pass the work to the camera owner in the recording state. Errors from that work are turned into
 * rejections carrying their text. An export runs under an update lease, and how that lease ends
 * depends on whether a file was left behind.
 */
#include "vexlo/core/error_text.h"
#include "vexlo/recording_session/webcam_commands.h"

#include <string>

#include "vexlo/media/media_types.h"
#include "vexlo/recording_session/camera_receipts.h"
#include "vexlo/recording_session/camera_spool.h"
#include "vexlo/recording_session/camera_windows.h"
#include "vexlo/recording_session/video_runtime.h"
#include "vexlo/recording_session/recording_session_states.h"
#include "vexlo/update_safety/update_safety_states.h"

namespace vexlo::recording_session {

namespace {

using commands::App;
using commands::Mode;
using commands::Request;
using commands::Window;
using commands::rejection;

// Begin and write must name the same queue; with two names their order relative to each other
// would no longer be kept.
constexpr const char* kCameraQueue = "camera";

// The returned pointer owns nothing. The local copy ends with this call, so the windows object
// lives on through `recording_states`.
Result<CameraWindows*> camera_windows(App&, RecordingSessionStates& recording_states) {
  auto windows = recording_states.camera_windows;
  if (!windows) return rejection("Recording windows are unavailable");
  return windows.get();
}

// The caller's native handle, when it is the window now registered under
// its label; `wrong`, `missing` and `stale` name the refusals.
Result<std::uint64_t> caller_handle(App& app, RecordingSessionStates& recording_states, const Window& window, std::string_view label, const char* missing,
                                    const char* stale) {
  VX_ASSIGN_OR_RETURN(CameraWindows * windows, camera_windows(app, recording_states));
  // There are two layers: the lookup itself can fail, or it can succeed with no handle because no
  // such window exists. Each has its own refusal.
  auto handle = windows->native_handle(label);
  if (!handle.ok()) return rejection(text_of_error(handle.error()));
  if (!*handle) return rejection(missing);
  // The calling window is the one with that label: its handle is read the
  // same way. A page of a window rebuilt meanwhile answers with the new one.
  auto own = windows->native_handle(window.label);
  if (!own.ok()) return rejection(text_of_error(own.error()));
  // The callers below have matched the window's label already, so the two handles differ when the
  // window was replaced between the two reads.
  if (!*own || **own != **handle) return rejection(stale);
  return **handle;
}

// The handle it returns is handed to the stream functions as the caller, so they know which window
// is asking.
Result<std::uint64_t> check_webcam_caller(App& app, RecordingSessionStates& recording_states, const Window& window) {
  if (window.label != kCameraControlsWindow) return rejection("Wrong webcam caller");
  return caller_handle(app, recording_states, window, kCameraControlsWindow, "Recording controls missing", "Stale webcam caller");
}

// Returns the spool folder as the result of the check, so list and export get their folder by
// passing it.
Result<std::filesystem::path> check_camera_recovery_caller(App& app, RecordingSessionStates& recording_states, const Window& window) {
  if (window.label != "main") return rejection("Wrong camera recovery caller");
  VX_TRY(caller_handle(app, recording_states, window, "main", "Main window missing", "Stale camera recovery caller"));
  auto folder = camera_spool_folder();
  if (!folder.ok()) return rejection(text_of_error(folder.error()));
  return *folder;
}

// Both camera windows may answer, so the label is taken from the caller once it is known to be one
// of the two. The answer records which one it was; receipt_command fills in the remaining fields.
Result<CameraRequestAnswer> check_camera_update_close_caller(App& app, RecordingSessionStates& recording_states, const Window& window) {
  const bool controls = window.label == kCameraControlsWindow;
  if (!controls && window.label != kCameraPreviewWindow) return rejection("Wrong camera update close caller");
  VX_ASSIGN_OR_RETURN(const std::uint64_t handle, caller_handle(app, recording_states, window, window.label, "Camera update window missing",
                                                                "Stale camera update close caller"));
  CameraRequestAnswer answer;
  answer.controls = controls;
  answer.window = handle;
  return answer;
}

// In the record's own member order.
Result<commands::Reply> with_progress(Result<WebcamStreamProgress> progress) {
  if (!progress.ok()) return rejection(text_of_error(progress.error()));
  // Built by hand to keep the member order, for example {"sessionId":7,"bytesWritten":4096}. Both
  // values are numbers, so nothing needs escaping.
  return commands::Reply::json_text(R"({"sessionId":)" + std::to_string(progress->sessionId) + R"(,"bytesWritten":)" +
                                    std::to_string(progress->bytesWritten) + "}");
}

// Takes the chunk's session and position from request headers, because the body is nothing but the
// bytes. The caller is checked before any header is read.
Result<commands::Reply> webcam_write(App& app, RecordingSessionStates& recording_states, const Window& window, VideoRecordingState& state, const Request& request) {
  VX_ASSIGN_OR_RETURN(const std::uint64_t caller, check_webcam_caller(app, recording_states, window));
  const commands::RawBody* raw = request.raw();
  std::optional<std::uint64_t> session, position;
  if (raw) {
    if (const std::string* h = raw->header("x-vexlo-webcam-session")) session = parse_webcam_header(*h);
    if (const std::string* h = raw->header("x-vexlo-webcam-position")) position = parse_webcam_header(*h);
  }
  // A missing header and one that yields no number both leave the value empty and get the same
  // refusal.
  if (!session || !position) return rejection("Invalid webcam stream header");
  // A JSON call carries no headers, so it is refused above.
  if (!raw) return rejection("Webcam requires raw bytes");
  return with_progress(write_camera_chunk(state.camera, caller, *session, *position, raw->bytes));
}

Result<commands::Reply> recovery_list(App& app, RecordingSessionStates& recording_states, const Window& window, VideoRecordingState& state) {
  VX_ASSIGN_OR_RETURN(const std::filesystem::path folder, check_camera_recovery_caller(app, recording_states, window));
  // Held while the folder is read and the text is built, so other work that needs the camera
  // owner's lock waits until the listing is done.
  std::lock_guard l(state.camera.lock);
  if (state.camera.poisoned) return rejection("Camera owner poisoned");
  auto entries = list_camera_spool(folder);
  if (!entries.ok()) return rejection(text_of_error(entries.error()));
  // Each item in its member order: id, bytes.
  std::string out = "[";
  for (const CameraSpoolEntry& e : *entries) {
    // The opening bracket alone has size 1, so the first entry gets no comma. An empty spool gives
    // [].
    if (out.size() > 1) out += ",";
    // The name goes through the JSON writer for its quotes and escapes; a plain concatenation
    // would break on a quote or backslash.
    out += R"({"id":)" + json::to_compact(json::Value(e.name)) + R"(,"bytes":)" + std::to_string(e.bytes) + "}";
  }
  return commands::Reply::json_text(out + "]");
}

// Copies one spooled camera file to a place the user picks and returns that path, or an empty
// value when the user cancels. The lease is taken before the dialog opens, so it also covers the
// time the user spends choosing.
Result<json::Value> recovery_export(App& app, RecordingSessionStates& recording_states, const Window& window, VideoRecordingState& state,
                                    update_safety::UpdateSafety& safety, const std::string& id) {
  VX_ASSIGN_OR_RETURN(const std::filesystem::path folder, check_camera_recovery_caller(app, recording_states, window));
  auto lease = safety.begin_update_lease(update_safety::TaskKind::Webcam, "camera recovery export");
  if (!lease.ok()) return rejection("Camera recovery admission " + text_of_error(lease.error()));
  if (auto started = update_safety::run_under_update_lease(*lease); !started.ok())
    return rejection("Camera recovery admission " + text_of_error(started.error()));
  VX_ASSIGN_OR_RETURN(CameraWindows * windows, camera_windows(app, recording_states));
  const auto destination = windows->choose_recovery_destination();
  if (!destination) {
    // The flag is true where the export produced no file, here and in the refusal below, and false
    // after a finished copy.
    if (auto done = update_safety::complete_update_lease(std::move(*lease), true); !done.ok())
      return rejection("Camera recovery cancellation " + text_of_error(done.error()));
    return json::Value();
  }
  // The export only ever creates the destination. A refusal that left no
  // file of its own behind (an unknown id, a camera still recording, a name
  // already taken) has nothing to confirm, and its lease is completed so
  // updates stay possible; a partial copy of ours leaves the lease standing.
  std::error_code ignored;
  // symlink_status looks at the link itself, so a link whose target is gone still counts as a
  // taken name. It must be read before the export, since afterwards a file of ours couldn't be
  // told from an older one.
  const bool existed = std::filesystem::exists(std::filesystem::symlink_status(*destination, ignored));
  if (Status exported = export_camera_recovery(state.camera, folder, id, *destination); !exported.ok()) {
    // A file that was there before isn't ours, and no file at all means nothing was left. If the
    // name was free and a file now exists, it is a partial copy and the lease is not completed.
    if (existed || !std::filesystem::exists(std::filesystem::symlink_status(*destination, ignored)))
      (void)update_safety::complete_update_lease(std::move(*lease), true);
    return rejection(text_of_error(exported.error()));
  }
  if (auto done = update_safety::complete_update_lease(std::move(*lease), false); !done.ok())
    return rejection("Camera recovery completion " + text_of_error(done.error()));
  return json::Value(media::path_text(destination->string()));
}

// Creates the window if needed, places it, then shows it, so it doesn't appear at an old spot
// first.
Status show_preview(App& app, RecordingSessionStates& recording_states, VideoRecordingState& state) {
  // Not used by name, but kept to the end of the function so that the admission spans all the
  // window steps.
  VX_ASSIGN_OR_RETURN(const CameraWindowAdmission admission, admit_camera_window_lifecycle(state.camera));
  VX_ASSIGN_OR_RETURN(CameraWindows * windows, camera_windows(app, recording_states));
  VX_TRY(windows->ensure_preview());
  // A position the user chose by moving the preview is kept.
  if (!windows->preview_moved_by_user()) VX_TRY(place_recording_camera_preview(*windows, std::nullopt));
  return windows->show_preview();
}

Status set_preview_interactive(App& app, RecordingSessionStates& recording_states, VideoRecordingState& state, bool interactive) {
  VX_ASSIGN_OR_RETURN(const CameraWindowAdmission admission, admit_camera_window_lifecycle(state.camera));
  VX_ASSIGN_OR_RETURN(CameraWindows * windows, camera_windows(app, recording_states));
  // The preview may not exist yet when this command arrives, and the setting needs a window to
  // apply to.
  VX_TRY(windows->ensure_preview());
  // The two flags are opposites: interactive true means clicks are not passed through.
  return windows->set_preview_click_through(!interactive);
}

// Wraps the four handshake commands in one shape: check the caller, fill in the answer, run the
// body. The body is captured by value because the returned handler outlives this call.
template <class Body>
auto receipt_command(Body body) {
  return [body](App& app, update_safety::UpdateSafetyStates& safety_states, RecordingSessionStates& recording_states,
                const Window& window, VideoRecordingState& state, std::uint64_t operation, std::uint64_t generation,
                const std::string& challenge) -> Status {
    VX_ASSIGN_OR_RETURN(CameraRequestAnswer answer, check_camera_update_close_caller(app, recording_states, window));
    // These three come from the caller unchecked. Comparing them with the pending request is left
    // to the body.
    answer.operation = operation;
    answer.generation = generation;
    answer.challenge = challenge;
    return body(app, safety_states, state.camera, answer);
  };
}

// Refuses when no update safety is configured, so a body can rely on the reference it gets.
Status with_safety(App&, update_safety::UpdateSafetyStates& safety_states, const std::function<Status(const update_safety::UpdateSafety&)>& body) {
  auto safety = safety_states.update_safety;
  if (!safety) return rejection("update safety is not configured");
  return body(*safety);
}

}  // namespace

// Both state objects are bound to the rows and passed to handlers later, so they must outlive the
// command table's use.
void register_webcam_commands(commands::CommandTable& table, update_safety::UpdateSafetyStates& safety_states, RecordingSessionStates& recording_states) {
  auto rows = table.with(safety_states, recording_states);
  register_recording_camera_commands(table, recording_states);
  rows.add("show_recording_camera_preview", Mode::Main, &show_preview);
  rows.add("hide_recording_camera_preview", Mode::Main, [](App&, RecordingSessionStates& recording_states) {
    // A preview that doesn't exist is already hidden, so this is no error, and a failed hide is
    // ignored too.
    if (auto windows = recording_states.camera_windows; windows && windows->preview_exists())
      (void)windows->hide_preview();
  });
  rows.add("set_recording_camera_preview_interactive", Mode::Main, commands::args("interactive"),
            &set_preview_interactive);
  // The camera file's begin and chunks wait on the disk off the main loop,
  // on one queue, so the chunks reach the file in the order the control bar
  // sent them. The finish is not on it: its copy into the project is long,
  // and the control bar is answered (a sealed stream refused) meanwhile.
  rows.add("recording_webcam_begin", Mode::Blocking,
            [](App& app, RecordingSessionStates& recording_states, const Window& window, VideoRecordingState& state,
               update_safety::UpdateSafety& safety) -> Result<commands::Reply> {
              VX_ASSIGN_OR_RETURN(const std::uint64_t caller, check_webcam_caller(app, recording_states, window));
              return with_progress(begin_camera_stream(state.camera, caller, safety));
            })
      .in_order(kCameraQueue);
  rows.add("recording_webcam_write", Mode::Blocking, &webcam_write).in_order(kCameraQueue);
  rows
      .add("recording_webcam_finalize", Mode::Blocking, commands::args("sessionId", "totalBytes"),
           [](App& app, RecordingSessionStates& recording_states, const Window& window, VideoRecordingState& state, std::uint64_t session_id,
              std::uint64_t total_bytes) -> Result<json::Value> {
             VX_ASSIGN_OR_RETURN(const std::uint64_t caller, check_webcam_caller(app, recording_states, window));
             CameraCommit commit;
             // Without attachments the commit stays default constructed and is passed on like
             // that.
             if (auto attachments = recording_states.webcam_attachments) commit = attachments->commit;
             auto project = finalize_camera_stream(state.camera, caller, session_id, total_bytes, commit);
             if (!project.ok()) return rejection(text_of_error(project.error()));
             return json::Value(media::path_text(project->string()));
           })
      .join_prefix("Webcam finalization owner failed: ");
  rows.add("recording_webcam_recovery_list", Mode::Blocking, &recovery_list);
  rows.add("recording_webcam_recovery_export", Mode::Blocking, commands::args("id"), &recovery_export)
      .join_prefix("Camera recovery worker failed: ");
  // The names stand in the order of the last three parameters of receipt_command's handler. Two of
  // them have the same type, so a swap would compile and mix up operation and generation.
  const auto args = commands::args("operation", "generation", "challenge");
  rows.add("recording_webcam_update_close_validate", Mode::Main, args,
            receipt_command([](App& app, update_safety::UpdateSafetyStates& safety_states, WebcamCapture& owner, const CameraRequestAnswer& a) {
              return with_safety(app, safety_states, [&](const auto& s) { return validate_camera_close_request(owner, s, a); });
            }));
  rows.add("recording_webcam_update_close_receipt", Mode::Main, args,
            receipt_command([](App& app, update_safety::UpdateSafetyStates& safety_states, WebcamCapture& owner, const CameraRequestAnswer& a) {
              return with_safety(app, safety_states, [&](const auto& s) { return accept_camera_close_receipt(owner, s, a); });
            }));
  // Unlike the close pair, the rollback pair doesn't ask for update safety, so it also works when
  // none is configured.
  rows.add("recording_webcam_update_rollback_validate", Mode::Main, args,
            receipt_command([](App&, update_safety::UpdateSafetyStates&, WebcamCapture& owner, const CameraRequestAnswer& a) {
              return validate_camera_rollback_request(owner, a);
            }));
  rows.add("recording_webcam_update_rollback_receipt", Mode::Main, args,
            receipt_command([](App&, update_safety::UpdateSafetyStates&, WebcamCapture& owner, const CameraRequestAnswer& a) {
              return accept_camera_rollback_receipt(owner, a);
            }));
}

}  // namespace vexlo::recording_session

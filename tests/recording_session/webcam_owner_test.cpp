// The webcam owner's generations and admissions, the camera preview's
// commands, the recovery of spool files from the main window and the
// windows' answers to an update's close of the camera.
#include <fstream>

#include "webcam_fixture.h"
#include "vexlo/recording_session/camera_receipts.h"

namespace vexlo::recording_session::testing {
namespace {

// Success gives an empty string, so comparing the result with an expected refusal also fails when
// the call unexpectedly succeeds.
std::string message(const Status& s) { return s.ok() ? "" : s.error().message; }
// The overload for calls that return a value drops that value. It suits checks on the refusal text
// alone; a test that needs the generation keeps the Result itself.
template <class T>
std::string message(const Result<T>& r) {
  return r.ok() ? "" : r.error().message;
}

// A preparation every owner has saved for: the phase the camera may be
// frozen in.
std::uint64_t saved_preparation(update_safety::testing::Populated& prep) {
  auto begun = prep.begin();
  EXPECT_TRUE(begun.ok());
  // The expectation above does not stop the function, and an ASSERT cannot be used where a value
  // is returned. This exit keeps a failed begin from being dereferenced on the next line.
  if (!begun.ok()) return 0;
  EXPECT_TRUE(prep.ack_all(begun->operation).ok());
  return begun->operation;
}

TEST(WebcamOwner, GenerationsAndOutcomes) {
  WebcamCapture owner;
  // A zero window handle and, on the next line, a relative spool path are refused with one
  // message. Neither refusal uses up a number, since the first accepted recording below still gets
  // generation 1.
  EXPECT_EQ(message(begin_camera_recording(owner, 0, "/spool")), "Invalid native camera owner");
  EXPECT_EQ(message(begin_camera_recording(owner, 5, "spool")), "Invalid native camera owner");
  auto first = begin_camera_recording(owner, 5, "/spool");
  ASSERT_TRUE(first.ok());
  EXPECT_EQ(*first, 1u);
  EXPECT_TRUE(camera_owner_busy(owner));
  EXPECT_FALSE(camera_stream_pending(owner)) << "armed is not a pending stream";
  // An armed owner refuses a second recording even from the same window, and the refused call
  // leaves the counter alone: the next accepted begin gets 2, not 3.
  EXPECT_EQ(message(begin_camera_recording(owner, 5, "/spool")), "Previous webcam is still preserving data");
  EXPECT_EQ(message(set_camera_recording_outcome(owner, 2, std::nullopt)), "Stale camera recording");
  // An outcome without a project ends the generation. No stream was ever opened for it, so nothing
  // is left to preserve and the owner is free at once.
  ASSERT_TRUE(set_camera_recording_outcome(owner, 1, std::nullopt).ok());
  EXPECT_FALSE(camera_owner_busy(owner));
  EXPECT_EQ(*begin_camera_recording(owner, 6, "/spool"), 2u) << "after an armed generation that never streamed";
  // Generation 2 is armed by now, so a late outcome for generation 1 must not end it.
  EXPECT_EQ(message(set_camera_recording_outcome(owner, 1, std::nullopt)), "Stale camera recording");
  {
    WebcamCapture fresh;
    // An owner that never armed anything answers "missing", while one that holds a different
    // generation answers "Stale".
    EXPECT_EQ(message(set_camera_recording_outcome(fresh, 1, std::nullopt)), "Camera recording missing");
    // One more step from the maximum would wrap to 0 and let old generation numbers come round
    // again, so the begin is refused instead.
    fresh.generation_counter = std::numeric_limits<std::uint64_t>::max();
    EXPECT_EQ(message(begin_camera_recording(fresh, 5, "/spool")), "Camera generation exhausted");
    // The counter is still at its maximum here, so the changed answer shows that poisoning is
    // checked before exhaustion.
    fresh.poisoned = true;
    EXPECT_EQ(message(begin_camera_recording(fresh, 5, "/spool")), "Camera owner poisoned");
    // A poisoned owner counts as having a pending stream although none was opened, so code that
    // waits for the camera to be idle keeps waiting.
    EXPECT_TRUE(camera_stream_pending(fresh));
  }
}

TEST(WebcamOwner, WindowAdmissionsHoldOffAnUpdateClose) {
  WebcamCapture owner;
  update_safety::testing::Populated prep;
  const std::uint64_t op = saved_preparation(prep);
  {
    // Two admissions are alive together, and both last until the end of this block. The hold has
    // to be refused while they exist, and leaving the block is what gives them back.
    auto a = admit_camera_window_lifecycle(owner);
    auto b = admit_camera_window_lifecycle(owner);
    ASSERT_TRUE(a.ok() && b.ok());
    EXPECT_EQ(message(hold_camera_for_update_close(owner, prep.safety, op)),
              "Camera spool owner is active or awaiting native finalization");
  }
  EXPECT_EQ(owner.window_admissions, 0u);
  // The same operation is accepted once the count is back to zero, so the earlier refusal did not
  // spoil the preparation.
  ASSERT_TRUE(hold_camera_for_update_close(owner, prep.safety, op).ok());
  // The exclusion works both ways: admissions keep the hold out, and the hold then keeps out new
  // window admissions and new recordings, each with its own message.
  EXPECT_EQ(message(admit_camera_window_lifecycle(owner)), "Camera window lifecycle is frozen for update");
  EXPECT_EQ(message(begin_camera_recording(owner, 5, "/spool")), "Camera cannot start during update close preparation");
  // The hold is lifted first so that the refusal below comes from the counter and not from the
  // freeze.
  clear_update_close(owner);
  // The count is written directly, which is possible because no admission object is alive that
  // would later lower it. Another admission would wrap it to 0 and make a busy owner look idle.
  owner.window_admissions = std::numeric_limits<std::uint64_t>::max();
  EXPECT_EQ(message(admit_camera_window_lifecycle(owner)), "Camera window admission overflow");
}

TEST(CameraPreviewPlace, BottomRightOfTheWorkArea) {
  // Each monitor is its full rectangle followed by its work area. The first loses 40 rows at the
  // bottom (1040 of 1080), so a placement by the full height would show up as a wrong y.
  const std::vector<PreviewMonitor> screens{{0, 0, 1920, 1080, 0, 0, 1920, 1040},
                                            {1920, 0, 2560, 1440, 1920, 0, 2560, 1440}};
  struct Case {
    int x, y;
    double scale;
    PreviewRect want;
  };
  // At scale 1.0 the preview is 288 by 340 with a margin of 24: x = 1920 - 288 - 24 = 1608 and y =
  // 1040 - 340 - 24 = 676. At 1.25 the size becomes 360 by 425 and the margin 30, giving 1530 and
  // 585. At 0.5 the size stays at 288 by 340 but the margin still shrinks to 12, giving 1620 and
  // 688.
  const Case cases[] = {
      {960, 540, 1.0, {1608, 676, 288, 340}},
      {960, 540, 1.25, {1530, 585, 360, 425}},
      {3000, 700, 1.0, {4168, 1076, 288, 340}},
      {-500, -500, 1.0, {1608, 676, 288, 340}},  // nearest monitor
      {960, 540, 0.5, {1620, 688, 288, 340}},    // never smaller than logical size
  };
  for (const Case& c : cases) {
    // The point only selects the monitor. (3000, 700) lies on the second one, whose offset enters
    // the result: 1920 + 2560 - 288 - 24 = 4168.
    auto r = camera_preview_rect(screens, c.x, c.y, c.scale);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(std::tie(r->x, r->y, r->width, r->height), std::tie(c.want.x, c.want.y, c.want.width, c.want.height))
        << c.x << "," << c.y << " @" << c.scale;
  }
  EXPECT_EQ(message(camera_preview_rect({}, 0, 0, 1)), "camera preview monitor is unavailable");
}

TEST_F(WebcamCommands, PreviewShowsInTheCornerUnlessDragged) {
  // Only the first 17 characters are compared, because the rest of the message is the argument
  // parser's own wording.
  EXPECT_EQ(call("set_recording_camera_preview_interactive", "{}", "recording-controls").substr(0, 17),
            "ERR invalid args ");
  EXPECT_EQ(call("set_recording_camera_preview_interactive", R"({"interactive":true})", "recording-controls"), "null");
  EXPECT_TRUE(windows().preview_exists()) << "built on demand";
  EXPECT_FALSE(windows().click_through);
  // The table's windows lead to the same corner as the scale 1.0 case of the placement test, here
  // reached through the command.
  EXPECT_EQ(call("show_recording_camera_preview", "{}", "recording-controls"), "null");
  ASSERT_TRUE(windows().preview_rect);
  EXPECT_EQ(windows().preview_rect->x, 1608);
  EXPECT_EQ(windows().preview_rect->y, 676);
  EXPECT_EQ(windows().preview_rect->width, 288u);
  EXPECT_EQ(windows().preview_rect->height, 340u);
  EXPECT_TRUE(windows().preview_shown);
  // The flag and the rectangle are set by hand to stand for a drag. With the flag set, showing the
  // preview again must skip the placement, or x would return to 1608.
  windows().moved = true;
  windows().preview_rect = PreviewRect{100, 100, 288, 340};
  EXPECT_EQ(call("show_recording_camera_preview", "{}", "recording-controls"), "null");
  EXPECT_EQ(windows().preview_rect->x, 100) << "a dragged preview stays where it was put";
  // Hiding is accepted from the main window too, not just from the control bar.
  EXPECT_EQ(call("hide_recording_camera_preview", "{}", "main"), "null");
  EXPECT_FALSE(windows().preview_shown);
  update_safety::testing::Populated prep;
  const std::uint64_t op = saved_preparation(prep);
  // The hold is put on the camera state the commands use, so their refusals below come through the
  // dispatcher.
  ASSERT_TRUE(hold_camera_for_update_close(state->camera, prep.safety, op).ok());
  EXPECT_EQ(call("show_recording_camera_preview", "{}", "recording-controls"),
            "ERR Camera window lifecycle is frozen for update");
  EXPECT_EQ(call("set_recording_camera_preview_interactive", R"({"interactive":false})", "recording-controls"),
            "ERR Camera window lifecycle is frozen for update");
  // A request for interactive false would have turned click-through on. The value left from the
  // earlier call shows that the admission is refused before the window is touched.
  EXPECT_FALSE(windows().click_through) << "unchanged while frozen";
  // Commands that succeeded and commands that were refused all gave their admissions back. One
  // left over would block every later update close.
  EXPECT_EQ(state->camera.window_admissions, 0u);
}

TEST_F(WebcamCommands, RecoveryListsAndExportsSpoolFiles) {
  EXPECT_EQ(call("recording_webcam_recovery_list", "{}", "main"), "[]");
  EXPECT_FALSE(std::filesystem::exists(spool)) << "listing never creates the folder";
  // Recovery belongs to the main window; the control bar is refused even for a listing.
  EXPECT_EQ(call("recording_webcam_recovery_list", "{}", "recording-controls"), "ERR Wrong camera recovery caller");
  const std::uint64_t s = start_stream();
  const std::string id = spool_file().filename().string();
  EXPECT_TRUE(id.starts_with("webcam-" + std::to_string(::getpid()) + "-" + std::to_string(s) + "-")) << id;
  ASSERT_EQ(write(std::string(50, 'v'), {{"x-vexlo-webcam-session", std::to_string(s)},
                                         {"x-vexlo-webcam-position", "0"}}),
            R"({"sessionId":1,"bytesWritten":50})");
  // A stream still being written is listed as well, with the bytes stored so far.
  EXPECT_EQ(call("recording_webcam_recovery_list", "{}", "main"), R"([{"id":")" + id + R"(","bytes":50}])");

  const auto export_id = [&](const std::string& which) {
    return call("recording_webcam_recovery_export", R"({"id":")" + which + R"("})", "main");
  };
  windows().destination = data / "out.webm";
  EXPECT_EQ(export_id(id), "ERR Camera is still recording");
  // Ending the recording is enough for an export; the stream has not been finalised and the spool
  // file is still the only copy.
  ASSERT_TRUE(set_camera_recording_outcome(state->camera, s, std::nullopt).ok());
  EXPECT_EQ(export_id(id), "\"" + (data / "out.webm").string() + "\"") << "before finalisation, once it ended";
  std::ifstream copy(data / "out.webm", std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(copy), {}), std::string(50, 'v'));
  EXPECT_TRUE(export_id(id).starts_with("ERR File exists")) << "an existing destination is never replaced";
  // The ID is well formed but names no file. The destination from the export above still exists,
  // so this answer and the two below also show that the ID is checked before the destination is
  // opened.
  EXPECT_EQ(export_id("webcam-1-1-1.webm.partial"), "ERR Camera recovery not found");
  EXPECT_EQ(export_id("webcam-1/x.webm.partial"), "ERR Invalid camera recovery ID");
  EXPECT_EQ(export_id("webcam-1-1-1.webm"), "ERR Invalid camera recovery ID");
  windows().destination.reset();
  EXPECT_EQ(export_id(id), "null") << "a cancelled dialog";
  // The ID is invalid too, yet the caller's window is what gets reported, because it is checked
  // first.
  EXPECT_EQ(call("recording_webcam_recovery_export", R"({"id":"x"})", "recording-controls"),
            "ERR Wrong camera recovery caller");
  EXPECT_EQ(safety->counts()->abandoned_leases, 0u) << "no refusal wrote anything, so none holds updates back";
  EXPECT_TRUE(std::filesystem::exists(spool / id)) << "an export never removes the spool file";
}

TEST_F(WebcamCommands, SpoolQuotaAndForeignEntries) {
  std::filesystem::create_directories(spool);
  for (int i = 0; i < 64; ++i) std::ofstream(spool / ("webcam-1-1-" + std::to_string(i) + ".webm.partial")) << "x";
  // Arming succeeds with 64 files present: the quota is applied when the stream is opened, not
  // when the recording is armed.
  ASSERT_TRUE(begin_camera_recording(state->camera, 20, spool).ok());
  EXPECT_EQ(call("recording_webcam_begin", "{}", "recording-controls"),
            "ERR Camera recovery spool quota reached; preserve existing recordings before continuing");
  EXPECT_EQ(safety->counts()->leases, 0u) << "the refused begin gave its lease back";
  std::filesystem::remove(spool / "webcam-1-1-0.webm.partial");
  // With 63 old files left, the new spool file becomes the 64th. The session is still 1, so the
  // refused begin did not use up the armed recording.
  EXPECT_EQ(call("recording_webcam_begin", "{}", "recording-controls"), R"({"sessionId":1,"bytesWritten":0})");
  EXPECT_EQ(write_at("ab", 1, 0), R"({"sessionId":1,"bytesWritten":2})") << "appends go on with 64 files";
  // An entry that is not a spool file stops both the listing and the appends until it is gone; it
  // is not skipped over.
  std::filesystem::create_directory(spool / "folder");
  EXPECT_EQ(call("recording_webcam_recovery_list", "{}", "main"), "ERR Unknown camera spool entry; recovery required");
  EXPECT_EQ(write_at("c", 1, 2), "ERR Unknown camera spool entry; recovery required");
  std::filesystem::remove(spool / "folder");
  // The byte 0xff cannot occur in UTF-8, so this name could not be returned as an ID in a JSON
  // reply.
  std::ofstream(spool / "bad-\xff.bin") << "x";
  EXPECT_EQ(call("recording_webcam_recovery_list", "{}", "main"), "ERR Invalid camera recovery name");
  std::filesystem::remove(spool / "bad-\xff.bin");
  // The append resumes at position 2. Unlike a retry with different bytes, the refusal over the
  // folder neither stored anything nor made the stream uncertain.
  EXPECT_EQ(write_at("c", 1, 2), R"({"sessionId":1,"bytesWritten":3})");
}

TEST_F(WebcamCommands, UpdateCloseReceipts) {
  update_safety::testing::Populated prep;
  const std::uint64_t op = saved_preparation(prep);
  *safety = prep.safety;
  windows().handles[kCameraPreviewWindow] = 30;
  ASSERT_TRUE(hold_camera_for_update_close(state->camera, prep.safety, op).ok());
  // Generation 0 fits an owner that has armed no recording. Each window has its own challenge,
  // tied to its handle: c1 to 20 and p1 to 30.
  store_camera_close_requests(state->camera, {op, 0, CameraWindowRequest{"c1", 20, false}, CameraWindowRequest{"p1", 30, false}});
  const auto args = [&](const char* challenge) {
    return R"({"operation":)" + std::to_string(op) + R"(,"generation":0,"challenge":")" + challenge + "\"}";
  };
  EXPECT_EQ(call("recording_webcam_update_close_validate", args("c1"), "main"), "ERR Wrong camera update close caller");
  EXPECT_EQ(call("recording_webcam_update_close_validate", args("c1"), "recording-frame"),
            "ERR Wrong camera update close caller");
  // The challenge is a real one but was issued to the preview, so the control bar cannot answer
  // with it.
  EXPECT_EQ(call("recording_webcam_update_close_validate", args("p1"), "recording-controls"),
            "ERR Camera close request identity mismatch");
  EXPECT_EQ(call("recording_webcam_update_close_validate", args("c1"), "recording-controls"), "null");
  // Validating leaves the request open, while the receipt uses it up: after this call both a
  // second receipt and a new validation are refused.
  EXPECT_EQ(call("recording_webcam_update_close_receipt", args("c1"), "recording-controls"), "null");
  EXPECT_EQ(call("recording_webcam_update_close_receipt", args("c1"), "recording-controls"),
            "ERR Camera close receipt identity mismatch");
  EXPECT_EQ(call("recording_webcam_update_close_validate", args("c1"), "recording-controls"),
            "ERR Camera close request identity mismatch");
  // The preview's request is still open, since each window's receipt is counted separately.
  EXPECT_EQ(call("recording_webcam_update_close_receipt", args("p1"), "recording-camera-preview"), "null");
  EXPECT_EQ(call("recording_webcam_update_rollback_validate", args("c2"), "recording-controls"),
            "ERR No native camera rollback request");
  store_camera_rollback_requests(state->camera, {op, 0, CameraWindowRequest{"c2", 20, false}, std::nullopt});
  // This receipt was already given, which alone would be an identity mismatch. A stored rollback
  // is checked earlier and decides the answer.
  EXPECT_EQ(call("recording_webcam_update_close_receipt", args("p1"), "recording-camera-preview"),
            "ERR Camera close rollback is pending");
  // The rollback was stored for the control bar alone, so the preview is told that it has none
  // before the challenge matters.
  EXPECT_EQ(call("recording_webcam_update_rollback_receipt", args("c2"), "recording-camera-preview"),
            "ERR No preview rollback request");
  EXPECT_EQ(call("recording_webcam_update_rollback_receipt", args("c2"), "recording-controls"), "null");
  EXPECT_EQ(call("recording_webcam_update_rollback_receipt", args("c2"), "recording-controls"),
            "ERR Camera rollback receipt identity mismatch");
  windows().handles["recording-controls"] = 21;
  EXPECT_EQ(call("recording_webcam_update_rollback_validate", args("c2"), "recording-controls"),
            "ERR Camera rollback request identity mismatch") << "a rebuilt window is another caller";
  // The handle is still the changed one here, yet the answer is "Stale": the operation is compared
  // before the window's identity.
  EXPECT_EQ(call("recording_webcam_update_rollback_validate",
                 R"({"operation":)" + std::to_string(op + 1) + R"(,"generation":0,"challenge":"c2"})",
                 "recording-controls"),
            "ERR Stale camera rollback request");
}

}  // namespace
}  // namespace vexlo::recording_session::testing

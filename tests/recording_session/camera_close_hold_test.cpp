// The camera frozen for an update's close, and the order in which the
// recording windows' close answers are checked against the preparation.
#include <functional>

#include "webcam_fixture.h"
#include "vexlo/recording_session/camera_owner.h"
#include "vexlo/recording_session/camera_receipts.h"

namespace vexlo::recording_session::testing {
namespace {

namespace ust = update_safety::testing;

std::string message(const Status& s) { return s.ok() ? "" : s.error().message; }
template <class T>
std::string message(const Result<T>& r) {
  return r.ok() ? "" : r.error().message;
}

std::uint64_t begun(ust::Populated& prep) {
  auto b = prep.begin();
  EXPECT_TRUE(b.ok());
  return b.ok() ? b->operation : 0;
}

std::uint64_t saved(ust::Populated& prep) {
  const std::uint64_t op = begun(prep);
  EXPECT_TRUE(prep.ack_all(op).ok());
  return op;
}

TEST(CameraUpdateCloseHold, RefusalsAndTheFreeze) {
  struct Case {
    const char* name;
    // Prepares the owner and the preparation; returns the operation asked for.
    std::function<std::uint64_t(WebcamCapture&, ust::Populated&)> setup;
    const char* want;
  };
  const Case cases[] = {
      {"poisoned", [](WebcamCapture& o, ust::Populated& p) { o.poisoned = true; return saved(p); },
       "Camera owner poisoned"},
      {"already frozen", [](WebcamCapture& o, ust::Populated& p) { o.update_close = 9; return saved(p); },
       "Camera spool owner is active or awaiting native finalization"},
      {"streaming", [](WebcamCapture& o, ust::Populated& p) { o.state = CameraRecordingState::Streaming; return saved(p); },
       "Camera spool owner is active or awaiting native finalization"},
      {"finalisation awaited", [](WebcamCapture& o, ust::Populated& p) { o.state = CameraRecordingState::Sealed; return saved(p); },
       "Camera spool owner is active or awaiting native finalization"},
      {"recording running", [](WebcamCapture& o, ust::Populated& p) {
         o.state = CameraRecordingState::Armed;
         o.native_active = true;
         return saved(p);
       },
       "Camera spool owner is active or awaiting native finalization"},
      {"still preparing", [](WebcamCapture&, ust::Populated& p) { return begun(p); },
       "Camera update operation is not ready"},
      {"another operation", [](WebcamCapture&, ust::Populated& p) { return saved(p) + 1; },
       "Camera update deadline: Core(StaleOperation)"},
      {"at the deadline", [](WebcamCapture&, ust::Populated& p) { const auto op = saved(p); p.clock.advance(30000); return op; },
       "Camera update deadline: Core(Aborted(TimedOut))"},
  };
  for (const Case& c : cases) {
    WebcamCapture owner;
    ust::Populated prep;
    const std::uint64_t op = c.setup(owner, prep);
    const std::optional<std::uint64_t> before = owner.update_close;
    EXPECT_EQ(message(hold_camera_for_update_close(owner, prep.safety, op)), c.want) << c.name;
    EXPECT_EQ(owner.update_close, before) << c.name << ": a refusal changes nothing";
  }
  WebcamCapture owner;
  owner.generation_counter = 4;
  ust::Populated prep;
  const std::uint64_t op = saved(prep);
  auto hold = hold_camera_for_update_close(owner, prep.safety, op);
  ASSERT_TRUE(hold.ok()) << message(hold);
  EXPECT_EQ(hold->operation, op);
  EXPECT_EQ(hold->generation, 4u);
  EXPECT_EQ(owner.update_close, op);
  EXPECT_EQ(message(hold_camera_for_update_close(owner, prep.safety, op)),
            "Camera spool owner is active or awaiting native finalization")
      << "a second hold while frozen";
}

// A recording without a webcam stream that has ended leaves the owner
// armed with its native side finished: the update holds it like an idle one.
TEST(CameraUpdateCloseHold, AFinishedRecordingIsHeld) {
  WebcamCapture owner;
  ust::Populated prep;
  auto generation = begin_camera_recording(owner, 7, std::filesystem::temp_directory_path());
  ASSERT_TRUE(generation.ok());
  ASSERT_TRUE(set_camera_recording_outcome(owner, *generation, std::nullopt).ok());
  const std::uint64_t op = saved(prep);
  auto hold = hold_camera_for_update_close(owner, prep.safety, op);
  ASSERT_TRUE(hold.ok()) << message(hold);
  EXPECT_EQ(owner.update_close, op);
}

CameraRequestPair close_pair(std::uint64_t op) {
  return {op, 0, CameraWindowRequest{"native-challenge", 20, false}, std::nullopt};
}

CameraRequestAnswer answer(std::uint64_t op, std::string challenge, bool controls = true) {
  return {controls, controls ? 20u : 30u, op, 0, std::move(challenge)};
}

TEST(CameraUpdateCloseAnswers, CheckedInTheirOrder) {
  struct Case {
    const char* name;
    bool saved;
    std::function<void(WebcamCapture&, std::uint64_t)> setup;
    std::function<CameraRequestAnswer(std::uint64_t)> reply;
    const char* validate;
    const char* receipt;
  };
  const auto stored = [](WebcamCapture& o, std::uint64_t op) { store_camera_close_requests(o, close_pair(op)); };
  const Case cases[] = {
      {"preparing, right answer", false, stored, [](auto op) { return answer(op, "native-challenge"); },
       "Camera update operation changed", "Camera update operation changed"},
      // A receipt proves the phase first; a validation the request first.
      {"preparing, wrong challenge", false, stored, [](auto op) { return answer(op, "other"); },
       "Camera close request identity mismatch", "Camera update operation changed"},
      {"no native request, stale too", true,
       [](WebcamCapture& o, std::uint64_t op) {
         store_camera_close_requests(o, {op, 5, std::nullopt, CameraWindowRequest{"p", 30, false}});
       },
       [](auto op) { return answer(op, "p", false); }, "No native camera close request",
       "No native camera close request"},
      {"challenge prefix", true, stored, [](auto op) { return answer(op, "native"); },
       "Camera close request identity mismatch", "Camera close receipt identity mismatch"},
      {"preview without its request", true, stored, [](auto op) { return answer(op, "native-challenge", false); },
       "No preview close request", "No preview close request"},
      {"rollback pending", true,
       [](WebcamCapture& o, std::uint64_t op) {
         store_camera_close_requests(o, close_pair(op));
         store_camera_rollback_requests(o, close_pair(op));
       },
       [](auto op) { return answer(op, "native-challenge"); }, "Camera close rollback is pending",
       "Camera close rollback is pending"},
      {"saved, right answer", true, stored, [](auto op) { return answer(op, "native-challenge"); }, "", ""},
  };
  for (const Case& c : cases) {
    WebcamCapture owner;
    ust::Populated prep;
    const std::uint64_t op = c.saved ? saved(prep) : begun(prep);
    owner.update_close = op;
    c.setup(owner, op);
    EXPECT_EQ(message(validate_camera_close_request(owner, prep.safety, c.reply(op))), c.validate) << c.name;
    EXPECT_EQ(message(accept_camera_close_receipt(owner, prep.safety, c.reply(op))), c.receipt) << c.name;
  }
}

TEST(CameraUpdateCloseAnswers, RollbackNeedsTheNativeRequestFirst) {
  WebcamCapture owner;
  owner.update_close = 3;
  store_camera_rollback_requests(owner, {3, 5, std::nullopt, CameraWindowRequest{"p", 30, false}});
  EXPECT_EQ(message(validate_camera_rollback_request(owner, answer(3, "p", false))),
            "No native camera rollback request");
  store_camera_rollback_requests(owner, {3, 5, CameraWindowRequest{"n", 20, false}, std::nullopt});
  EXPECT_EQ(message(validate_camera_rollback_request(owner, answer(3, "n"))), "Stale camera rollback request");
}

}  // namespace
}  // namespace vexlo::recording_session::testing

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

// A recording without a webcam stream, begun and ended: the owner stays
// armed with its native side finished. Called in ASSERT_NO_FATAL_FAILURE.
void finish_unstreamed_recording(WebcamCapture& owner) {
  auto generation = begin_camera_recording(owner, 7, std::filesystem::temp_directory_path());
  ASSERT_TRUE(generation.ok());
  ASSERT_TRUE(set_camera_recording_outcome(owner, *generation, std::nullopt).ok());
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
  ASSERT_NO_FATAL_FAILURE(finish_unstreamed_recording(owner));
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

// The update side asks the windows there to answer, each with its own
// challenge, and every answer is checked against what was asked: the
// close, then (the update not going on) its rollback, after which the
// camera is free again.
TEST(CameraUpdateCloseRequests, IssuedAnsweredAndRolledBack) {
  struct Case {
    const char* name;
    CameraWindowHandles windows;
    bool frozen;
    const char* issued;      // refusal of the close requests, or ""
    bool controls, preview;  // which requests were made
  };
  const Case cases[] = {
      {"both windows", {20, 30}, true, "", true, true},
      {"control bar only", {20, std::nullopt}, true, "", true, false},
      {"no control bar: nothing to ask", {std::nullopt, 30}, true, "", false, false},
      {"a handle of 0 is no window", {0, 0}, true, "", false, false},
      {"not frozen for the operation", {20, 30}, false, "Stale camera close request", false, false},
  };
  for (const Case& c : cases) {
    WebcamCapture owner;
    owner.generation_counter = 0;
    ust::Populated prep;
    const std::uint64_t op = saved(prep);
    if (c.frozen) {
      ASSERT_TRUE(hold_camera_for_update_close(owner, prep.safety, op).ok()) << c.name;
    }
    int made = 0;
    const ChallengeSource challenge = [&made] { return std::optional<std::string>("challenge-" + std::to_string(++made)); };
    auto close = issue_camera_close_requests(owner, op, c.windows, challenge);
    EXPECT_EQ(message(close), c.issued) << c.name;
    if (!close.ok()) continue;
    ASSERT_EQ(close->has_value(), c.controls) << c.name;
    if (!*close) {
      EXPECT_FALSE(owner.close_requests.has_value()) << c.name;
      continue;
    }
    const CameraRequestPair& pair = **close;
    EXPECT_EQ(pair.preview.has_value(), c.preview) << c.name;
    EXPECT_EQ(pair.controls->window, 20u) << c.name;
    // Each window answers its own request once: validate, then receipt.
    CameraRequestAnswer native{true, 20, op, pair.generation, pair.controls->challenge};
    EXPECT_EQ(message(validate_camera_close_request(owner, prep.safety, native)), "") << c.name;
    EXPECT_EQ(message(accept_camera_close_receipt(owner, prep.safety, native)), "") << c.name;
    EXPECT_EQ(message(accept_camera_close_receipt(owner, prep.safety, native)), "Camera close receipt identity mismatch")
        << c.name;
    if (pair.preview) {
      CameraRequestAnswer preview{false, 30, op, pair.generation, pair.preview->challenge};
      EXPECT_NE(pair.preview->challenge, pair.controls->challenge) << c.name;
      EXPECT_EQ(message(accept_camera_close_receipt(owner, prep.safety, preview)), "") << c.name;
    }

    // Undone: the freeze stays until every window asked has answered.
    auto rollback = issue_camera_rollback_requests(owner, op, c.windows, challenge);
    ASSERT_TRUE(rollback.ok() && *rollback) << c.name << message(rollback);
    const CameraRequestPair& back = **rollback;
    EXPECT_EQ(message(validate_camera_close_request(owner, prep.safety, native)), "Camera close rollback is pending")
        << c.name;
    CameraRequestAnswer native_back{true, 20, op, back.generation, back.controls->challenge};
    EXPECT_EQ(message(validate_camera_rollback_request(owner, native_back)), "") << c.name;
    EXPECT_EQ(message(accept_camera_rollback_receipt(owner, native_back)), "") << c.name;
    if (back.preview) {
      EXPECT_EQ(message(admit_camera_window_lifecycle(owner)), "Camera window lifecycle is frozen for update")
          << c.name << ": the preview has not answered yet";
      CameraRequestAnswer preview_back{false, 30, op, back.generation, back.preview->challenge};
      EXPECT_EQ(message(accept_camera_rollback_receipt(owner, preview_back)), "") << c.name;
    }
    // Each request answers once; the next camera step finds the camera free.
    EXPECT_EQ(message(accept_camera_rollback_receipt(owner, native_back)), "Camera rollback receipt identity mismatch")
        << c.name;
    EXPECT_EQ(message(admit_camera_window_lifecycle(owner)), "") << c.name << ": the camera stayed frozen";
    EXPECT_FALSE(owner.update_close.has_value()) << c.name;
    EXPECT_TRUE(hold_camera_for_update_close(owner, prep.safety, op).ok()) << c.name;
  }
}

// Nothing was asked, or no control bar is left to answer the rollback: the
// freeze goes at once.
TEST(CameraUpdateCloseRequests, ARollbackWithNobodyToAnswerLiftsTheFreeze) {
  for (bool asked : {false, true}) {
    WebcamCapture owner;
    ust::Populated prep;
    const std::uint64_t op = saved(prep);
    ASSERT_TRUE(hold_camera_for_update_close(owner, prep.safety, op).ok());
    const ChallengeSource challenge = [] { return std::optional<std::string>("c"); };
    if (asked) {
      ASSERT_TRUE(issue_camera_close_requests(owner, op, {20, std::nullopt}, challenge).ok());
    }
    auto rollback = issue_camera_rollback_requests(owner, op, {std::nullopt, 30}, challenge);
    ASSERT_TRUE(rollback.ok());
    EXPECT_FALSE(rollback->has_value());
    EXPECT_FALSE(owner.update_close.has_value()) << asked;
    EXPECT_FALSE(owner.close_requests.has_value()) << asked;
  }
}

// A finished recording leaves the owner armed with nothing streamed: its
// close request is current, not stale.
TEST(CameraUpdateCloseRequests, AnArmedOwnerWithoutASpoolAnswers) {
  WebcamCapture owner;
  ust::Populated prep;
  ASSERT_NO_FATAL_FAILURE(finish_unstreamed_recording(owner));
  const std::uint64_t op = saved(prep);
  ASSERT_TRUE(hold_camera_for_update_close(owner, prep.safety, op).ok());
  auto close = issue_camera_close_requests(owner, op, {20, std::nullopt}, [] { return std::optional<std::string>("c"); });
  ASSERT_TRUE(close.ok() && *close);
  CameraRequestAnswer native{true, 20, op, (*close)->generation, "c"};
  EXPECT_EQ(message(accept_camera_close_receipt(owner, prep.safety, native)), "");
}

}  // namespace
}  // namespace vexlo::recording_session::testing

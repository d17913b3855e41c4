// Native capture admission and the single capture work slot.
#include <stdexcept>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "fixtures.h"
#include "vexlo/update_safety/capture_admission.h"

namespace vexlo::update_safety {
namespace {

using testing::Populated;
using testing::take;
using testing::text_of;

// Turns a result into text, so a failed comparison prints the actual refusal instead of just true
// or false.
std::string text(const Status& o) { return o.ok() ? "ok" : text_of_error(o.error()); }

// The refused second reserve must not disturb the first: one lease stays counted until finish
// gives it back, after which the slot can be reserved again.
TEST(CaptureWork, SecondCaptureIsRefusedUntilTheFirstEnds) {
  Populated p;
  CaptureWork slot;
  ASSERT_EQ(text(slot.reserve(p.safety)), "ok");
  EXPECT_EQ(text(slot.reserve(p.safety)), "CAPTURE_WORK_ALREADY_ACTIVE");
  EXPECT_EQ(take(p.safety.counts()).leases, 1u);
  // The running capture keeps a preparation from beginning.
  EXPECT_EQ(text_of(p.begin()), "ResourceBusy");
  ASSERT_EQ(text(slot.finish(false)), "ok");
  EXPECT_FALSE(slot.active());
  EXPECT_EQ(take(p.safety.counts()).leases, 0u);
  ASSERT_EQ(text(slot.reserve(p.safety)), "ok");
  ASSERT_EQ(text(slot.finish(false)), "ok");
}

// Eight threads race for one slot. Exactly one may win, and the other seven must get the ordinary
// refusal.
TEST(CaptureWork, SimultaneousStartsGetOneLease) {
  Populated p;
  CaptureWork slot;
  std::atomic<int> admitted{0}, refused{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i)
    threads.emplace_back([&] {
      auto r = slot.reserve(p.safety);
      // A refusal with another text is counted in neither total, so 1 and 7 together also prove
      // that no thread failed differently.
      if (r) admitted++;
      else if (text_of_error(r.error()) == "CAPTURE_WORK_ALREADY_ACTIVE")
        refused++;
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(admitted.load(), 1);
  EXPECT_EQ(refused.load(), 7);
  EXPECT_EQ(take(p.safety.counts()).leases, 1u);
  ASSERT_EQ(text(slot.finish(false)), "ok");
}

TEST(CaptureWork, RefusedDuringAPreparationAndDuringAClose) {
  Populated p;
  CaptureWork slot;
  const auto op = take(p.begin()).operation;
  EXPECT_EQ(text(slot.reserve(p.safety)), "CAPTURE_UPDATE_ADMISSION: Core(Gated)");
  // A refused reserve leaves the slot empty, so there is nothing to finish afterwards.
  EXPECT_FALSE(slot.active());

  // Ends the first preparation so that another can begin and be taken as far as a close.
  ASSERT_TRUE(p.safety.cancel_update_preparation(op).ok());

  // An update close under way (its record present) refuses the lease too.
  const auto saved = take(p.begin()).operation;
  ASSERT_EQ(text_of(p.ack_all(saved)), "ok");
  ASSERT_TRUE(p.safety.admit_update_close(take(p.safety.plan_update_close(saved)), {}).ok());
  // The refusal now reads ResourceBusy instead of Core(Gated), which tells the close apart from a
  // preparation alone.
  EXPECT_EQ(text(slot.reserve(p.safety)), "CAPTURE_UPDATE_ADMISSION: ResourceBusy");
  EXPECT_FALSE(slot.active());
}

TEST(CaptureWork, CaptureThatThrowsCannotConfirmItsCleanUp) {
  Populated p;
  CaptureWork slot;
  ASSERT_EQ(text(slot.reserve(p.safety)), "ok");
  std::string reported;
  try {
    // Its destructor runs while the exception is still in flight, so finish is called during
    // unwinding. The result goes to a string declared outside the try block, where it can be read
    // afterwards.
    struct FinishOnUnwind {
      CaptureWork& slot;
      std::string& reported;
      ~FinishOnUnwind() { reported = text(slot.finish()); }
    } guard{slot, reported};
    throw std::runtime_error("capture worker failed");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(reported, "CAPTURE_CLEANUP_UNCONFIRMED");
  // The slot itself is free again, but the lease is counted as abandoned and goes on blocking
  // preparations.
  EXPECT_FALSE(slot.active());
  const auto counts = take(p.safety.counts());
  EXPECT_EQ(counts.abandoned_leases, 1u);
  EXPECT_EQ(text_of(p.begin()), "ResourceBusy");  // for the rest of the process
}

TEST(CaptureAdmission, PresentationStartUnderTheLease) {
  Populated p;
  std::size_t leases_during = 0;
  auto result = with_native_capture_admission<int>(p.safety, [&]() -> Result<int> {
    // Read inside the body, because the lease exists only while the body runs: 1 here, 0 once the
    // call returns.
    leases_during = take(p.safety.counts()).leases;
    return 7;
  });
  ASSERT_TRUE(result.ok());
  EXPECT_EQ(*result, 7);
  EXPECT_EQ(leases_during, 1u);
  EXPECT_EQ(take(p.safety.counts()).leases, 0u);

  // The body's own error comes back unchanged, without the admission prefix. The begin below
  // succeeds, so the failed body's lease was returned as well.
  auto failed =
      with_native_capture_admission<int>(p.safety, []() -> Result<int> { return code_only("RECORDING_BUSY"); });
  EXPECT_EQ(text_of_error(failed.error()), "RECORDING_BUSY");

  const auto op = take(p.begin()).operation;
  auto gated = with_native_capture_admission<int>(p.safety, []() -> Result<int> { return 1; });
  EXPECT_EQ(text_of_error(gated.error()), "CAPTURE_UPDATE_ADMISSION: Core(Gated)");
  (void)op;
}

}  // namespace
}  // namespace vexlo::update_safety

// The voice-model operations' update-safety lease: started, or refused with
// its family's prefix.
#include <gtest/gtest.h>

#include "../update_safety/fixtures.h"
#include "vexlo/core/error_text.h"
#include "vexlo/teleprompter/voice_model_lease.h"

namespace vexlo::teleprompter {
namespace {

using namespace update_safety;
using update_safety::testing::Populated;
using update_safety::testing::take;
using update_safety::testing::text_of;

TEST(VoiceModelLease, StartedOrRefusedWithItsPrefix) {
  Populated p;
  // The helper both takes and starts the lease, so starting it again below must fail.
  auto lease = begin_voice_model_lease(p.safety, "voice model install");
  ASSERT_TRUE(lease.ok());
  EXPECT_EQ(text_of(run_under_update_lease(*lease)), "LeaseAlreadyStarted");  // already started
  // Completed before the update begins, so the refusal below cannot come from this lease.
  ASSERT_TRUE(complete_update_lease(std::move(*lease), false).ok());

  const auto op = take(p.begin()).operation;
  auto gated = begin_voice_model_lease(p.safety, "voice model install");
  ASSERT_FALSE(gated.ok());
  // The prefix belongs to the voice-model family and the rest is the update-safety error. The code
  // is checked separately, so callers can tell this refusal without parsing text.
  EXPECT_EQ(text_of_error(gated.error()), "Voice model update safety: Core(Gated)");
  EXPECT_EQ(gated.error().code, "VOICE_MODEL_SAFETY_REFUSED");
  (void)op;
}

}  // namespace
}  // namespace vexlo::teleprompter

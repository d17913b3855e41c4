// What a refusal of the preparation tells the page beside its code: the
// code stays the text it always was, and the kind of refusal it stands for
// (busy, aborted and why, or another of the family) travels beside it, so
// the page never reads the code's text to word it.
#include <gtest/gtest.h>

#include "protocol_harness.h"

namespace vexlo::update_safety {
namespace {

using testing::ProtocolHarness;
using AK = AbortReason::Kind;
using K = UpdateSafetyError::Kind;

// Flattens the optional into one string, so both outcomes compare the same way. The word none is
// not JSON, so it can't be mistaken for a refusal that was present.
std::string refusal_of(const Error& error) {
  const std::optional<json::Value> refusal = preparation_refusal(error);
  return refusal ? json::to_compact(*refusal) : "none";
}

// Gives the error without the UPDATE_PREPARATION_ prefix. A test that wants the page's form passes
// it through preparation_error.
Error aborted(AbortReason reason) { return core_error(PreparationError::aborted(std::move(reason))); }

// Each row pins both halves of the page's error. Details stay in the code only: RevisionChanged
// with "3" keeps the 3 there, while the refusal says just revision-changed. Aborts keep their
// reason; a stale operation, a stale owner and an IO error all come out as other, with no reason.
TEST(PreparationRefusal, EachKindIsNamedBesideItsUnchangedCode) {
  const struct {
    const char* name;
    Error source;
    const char* code;
    const char* refusal;
  } cases[] = {
      {"work still runs", core_error(PreparationError::busy_with({TaskKind::Capture, TaskKind::Export})),
       "UPDATE_PREPARATION_Core(Busy([Capture, Export]))", R"({"kind":"busy"})"},
      {"the deadline passed", aborted(AbortReason::simple(AK::TimedOut)), "UPDATE_PREPARATION_Core(Aborted(TimedOut))",
       R"({"kind":"aborted","reason":"timed-out"})"},
      {"a document changed", aborted(AbortReason::named(AK::RevisionChanged, "3")),
       R"(UPDATE_PREPARATION_Core(Aborted(RevisionChanged("3"))))", R"({"kind":"aborted","reason":"revision-changed"})"},
      {"a save failed", aborted(AbortReason::named(AK::SaveFailed, "42")),
       R"(UPDATE_PREPARATION_Core(Aborted(SaveFailed("42"))))", R"({"kind":"aborted","reason":"save-failed"})"},
      {"a document opened or closed", aborted(AbortReason::simple(AK::MembershipChanged)),
       "UPDATE_PREPARATION_Core(Aborted(MembershipChanged))", R"({"kind":"aborted","reason":"membership-changed"})"},
      {"cancelled", aborted(AbortReason::simple(AK::Cancelled)), "UPDATE_PREPARATION_Core(Aborted(Cancelled))",
       R"({"kind":"aborted","reason":"cancelled"})"},
      {"a participant busy", aborted(AbortReason::busy("7", TaskKind::Export)),
       R"(UPDATE_PREPARATION_Core(Aborted(ParticipantBusy("7", Export))))",
       R"({"kind":"aborted","reason":"participant-busy"})"},
      {"an unknown participant", aborted(AbortReason::simple(AK::UnknownParticipant)),
       "UPDATE_PREPARATION_Core(Aborted(UnknownParticipant))", R"({"kind":"aborted","reason":"unknown-participant"})"},
      {"the hand-off failed", aborted(AbortReason::simple(AK::HandoffFailed)),
       "UPDATE_PREPARATION_Core(Aborted(HandoffFailed))", R"({"kind":"aborted","reason":"handoff-failed"})"},
      {"another core refusal", core_error(PreparationError::of(PreparationError::Kind::StaleOperation)),
       "UPDATE_PREPARATION_Core(StaleOperation)", R"({"kind":"other"})"},
      {"another kind of the registry", safety_error(K::StaleOwner), "UPDATE_PREPARATION_StaleOwner",
       R"({"kind":"other"})"},
      {"a refusal of another family put in the code", make_error("IO_NOT_FOUND", "gone"), "UPDATE_PREPARATION_gone",
       R"({"kind":"other"})"},
  };
  for (const auto& c : cases) {
    const Error error = preparation_error(c.source);
    EXPECT_EQ(text_of_error(error), c.code) << c.name;
    // preparation_error_code builds the code alone, and both routes have to agree on it for the
    // same source.
    EXPECT_EQ(error.code, preparation_error_code(c.source)) << c.name;
    EXPECT_EQ(refusal_of(error), c.refusal) << c.name;
  }
}

// No error here went through preparation_error. The UPDATE_PREPARATION_ codes still answer other,
// while UPDATE_PREFLIGHT_StaleOwner, alike only up to UPDATE_PRE, answers none.
TEST(PreparationRefusal, FixedCodesAreOfTheFamilyAndOtherCodesAreNot) {
  const struct {
    Error error;
    const char* refusal;
  } cases[] = {
      {code_only("UPDATE_PREPARATION_NOTIFY_FAILED"), R"({"kind":"other"})"},
      {code_only("UPDATE_PREPARATION_NOT_READY"), R"({"kind":"other"})"},
      {make_error(kUntrackedWindow, ""), R"({"kind":"other"})"},
      {code_only("OVERLAY_UPDATE_BUSY"), "none"},
      {code_only("UPDATE_PREFLIGHT_StaleOwner"), "none"},
      // The registry's own refusal, before a caller put it into a code.
      {aborted(AbortReason::simple(AK::TimedOut)), "none"},
  };
  for (const auto& c : cases) EXPECT_EQ(refusal_of(c.error), c.refusal) << text_of_error(c.error);
}

// The steps share one harness and depend on its operation numbers. The begin refused to overlay-0
// uses up no number, so main still gets 1; the failed save ends that operation, so a later begin
// is given 2.
TEST(PreparationRefusal, TheProtocolsRefusalsKeepWhatTheyStandFor) {
  ProtocolHarness h;
  const auto begun = h.commands->update_preparation_begin("overlay-0");
  ASSERT_FALSE(begun.ok());
  EXPECT_EQ(refusal_of(begun.error()), R"({"kind":"other"})");

  ASSERT_EQ(testing::text(h.commands->update_preparation_begin("main")), "\"1\"");
  const std::string nle_id = std::to_string(h.nle.id);
  // The last field, false, reports that the save failed. The owner id is read from the harness,
  // since the registry hands it out, and the code is expected to quote it.
  const auto failed = h.commands->update_preparation_ack("nle-editor", {"1", nle_id, 1, false});
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(text_of_error(failed.error()), "UPDATE_PREPARATION_Core(Aborted(SaveFailed(\"" + nle_id + "\")))");
  EXPECT_EQ(refusal_of(failed.error()), R"({"kind":"aborted","reason":"save-failed"})");

  // Operation 2 hasn't begun yet, so this cancel is stale. Its refusal must leave the counter
  // alone, because the next begin expects 2.
  const auto stale = h.commands->update_preparation_cancel("main", {"2"});
  ASSERT_FALSE(stale.ok());
  EXPECT_EQ(text_of_error(stale.error()), "UPDATE_PREPARATION_StaleOwner");
  EXPECT_EQ(refusal_of(stale.error()), R"({"kind":"other"})");

  // A preparation whose deadline passed before the page answered.
  ASSERT_EQ(testing::text(h.commands->update_preparation_begin("main")), "\"2\"");
  // Moving by exactly the deadline already counts as passed. The answer below again says the save
  // failed, yet TimedOut is expected rather than SaveFailed: the deadline outranks what the page
  // reports.
  h.clock.advance(UpdateSafety::kPreparationDeadlineMs);
  const auto late = h.commands->update_preparation_ack("nle-editor", {"2", nle_id, 1, false});
  ASSERT_FALSE(late.ok());
  EXPECT_EQ(text_of_error(late.error()), "UPDATE_PREPARATION_Core(Aborted(TimedOut))");
  EXPECT_EQ(refusal_of(late.error()), R"({"kind":"aborted","reason":"timed-out"})");
}

TEST(PreparationRefusal, ARefusalOfAnotherFamilyStaysAsItWas) {
  ProtocolHarness h;
  // Set before the begin, as the fake overlay reads it when the freeze is asked for. Its code has
  // to reach the caller without the preparation prefix.
  h.freeze_refusal = "OVERLAY_UPDATE_BUSY";
  const auto begun = h.commands->update_preparation_begin("main");
  ASSERT_FALSE(begun.ok());
  EXPECT_EQ(text_of_error(begun.error()), "OVERLAY_UPDATE_BUSY");
  EXPECT_EQ(refusal_of(begun.error()), "none");
}

}  // namespace
}  // namespace vexlo::update_safety

// Debug texts of update-safety errors and the texts built from them.
#include <gtest/gtest.h>

#include "vexlo/update_safety/preparation_texts.h"

namespace vexlo::update_safety {
namespace {

using K = UpdateSafetyError::Kind;
using PK = PreparationError::Kind;
using AK = AbortReason::Kind;

TEST(UpdateSafetyErrorText, EveryVariantRendersExactly) {
  // Holding the error by value lets a row start from a bare kind or a PreparationError, both of
  // which convert to UpdateSafetyError without a cast.
  struct Case {
    UpdateSafetyError error;
    const char* text;
  };
  const Case cases[] = {
      {K::Poisoned, "Poisoned"},
      {K::InvalidIdentity, "InvalidIdentity"},
      {K::StaleWindow, "StaleWindow"},
      {K::StaleOwner, "StaleOwner"},
      {K::WrongCaller, "WrongCaller"},
      {K::Duplicate, "Duplicate"},
      {K::ResourceBusy, "ResourceBusy"},
      {K::MissingOwners, "MissingOwners"},
      {K::StaleInventory, "StaleInventory"},
      {K::MissingNativeSave, "MissingNativeSave"},
      {K::MissingLease, "MissingLease"},
      {K::LeaseAlreadyStarted, "LeaseAlreadyStarted"},
      {K::CleanupNotConfirmed, "CleanupNotConfirmed"},
      {K::StaleCoverage, "StaleCoverage"},
      {K::IntegrationIncomplete, "IntegrationIncomplete"},
      {K::ClockOverflow, "ClockOverflow"},
      {PreparationError::of(PK::Gated), "Core(Gated)"},
      {PreparationError::of(PK::InvalidParticipant), "Core(InvalidParticipant)"},
      {PreparationError::of(PK::DuplicateParticipant), "Core(DuplicateParticipant)"},
      {PreparationError::of(PK::MissingParticipant), "Core(MissingParticipant)"},
      {PreparationError::of(PK::RevisionWentBackwards), "Core(RevisionWentBackwards)"},
      {PreparationError::of(PK::MissingTask), "Core(MissingTask)"},
      {PreparationError::of(PK::InvalidDeadline), "Core(InvalidDeadline)"},
      {PreparationError::of(PK::IdExhausted), "Core(IdExhausted)"},
      {PreparationError::of(PK::StaleOperation), "Core(StaleOperation)"},
      {PreparationError::of(PK::NotReady), "Core(NotReady)"},
      {PreparationError::of(PK::HandoffAlreadyStarted), "Core(HandoffAlreadyStarted)"},
      {PreparationError::busy_with({TaskKind::Sidecar}), "Core(Busy([Sidecar]))"},
      {PreparationError::busy_with({TaskKind::Recording, TaskKind::Sidecar}), "Core(Busy([Recording, Sidecar]))"},
      {PreparationError::busy_with({TaskKind::Capture, TaskKind::Ocr, TaskKind::Finalizing, TaskKind::Export,
                                    TaskKind::Webcam}),
       "Core(Busy([Capture, Ocr, Finalizing, Export, Webcam]))"},
      {PreparationError::aborted(AbortReason::simple(AK::Cancelled)), "Core(Aborted(Cancelled))"},
      {PreparationError::aborted(AbortReason::simple(AK::TimedOut)), "Core(Aborted(TimedOut))"},
      {PreparationError::aborted(AbortReason::simple(AK::MembershipChanged)), "Core(Aborted(MembershipChanged))"},
      {PreparationError::aborted(AbortReason::simple(AK::UnknownParticipant)), "Core(Aborted(UnknownParticipant))"},
      {PreparationError::aborted(AbortReason::simple(AK::HandoffFailed)), "Core(Aborted(HandoffFailed))"},
      {PreparationError::aborted(AbortReason::named(AK::SaveFailed, "17")), "Core(Aborted(SaveFailed(\"17\")))"},
      {PreparationError::aborted(AbortReason::named(AK::RevisionChanged, "p")), "Core(Aborted(RevisionChanged(\"p\")))"},
      {PreparationError::aborted(AbortReason::busy("17", TaskKind::Capture)),
       "Core(Aborted(ParticipantBusy(\"17\", Capture)))"},
      // Names are quoted and escaped as debug text escapes them.
      {PreparationError::aborted(AbortReason::named(AK::SaveFailed, "a\"b\\c\nd\te\x01")),
       "Core(Aborted(SaveFailed(\"a\\\"b\\\\c\\nd\\te\\u{1}\")))"},
      {UpdateSafetyError::missing_coverage({3}), "MissingCoverage([NleRevisionAndSave])"},
      {UpdateSafetyError::missing_coverage({3, 7}), "MissingCoverage([NleRevisionAndSave, CaptureAndOcrAdmissions])"},
  };
  // debug_text returns something comparable by content with the C string, and a failure prints
  // both texts, which is enough to find the row without a trace.
  for (const Case& c : cases) EXPECT_EQ(c.error.debug_text(), c.text);
}

TEST(UpdateSafetyErrorText, AllFourteenBoundariesInOrder) {
  std::vector<std::uint8_t> all;
  // Fills in 0 to 13, so the place of a name in the expected list is also its number, counted from
  // zero. Swapping two boundaries changes the text and fails here, though a test of single numbers
  // might still pass.
  for (std::uint8_t i = 0; i < 14; ++i) all.push_back(i);
  // The string pieces below are joined by the compiler into one literal; each piece but the last
  // has to end with its own comma and space.
  EXPECT_EQ(UpdateSafetyError::missing_coverage(all).debug_text(),
            "MissingCoverage([WindowCreateDestroyInventory, SettingsRevisionAndSave, EditorRevisionAndSave, "
            "NleRevisionAndSave, ReelsRevisionAndSave, PresentationRevisionAndSave, SharedLibraryOwnerAndWriters, "
            "CaptureAndOcrAdmissions, RecordingAndFinalizationAdmissions, ExportAndWebcamAdmissions, "
            "ModelFontAndMediaSidecars, AllNativeFileWriters, DurableFileReplacement, "
            "ControlledExitAndInstallationLock])");
}

TEST(UpdateSafetyErrorText, CodeAndMessageShapes) {
  // The prefix is put directly before the debug text, so the underscore has to be part of the
  // prefix.
  EXPECT_EQ(error_code_text("NLE_UPDATE_", safety_error(K::MissingLease)), "NLE_UPDATE_MissingLease");
  EXPECT_EQ(error_code_text("NLE_UPDATE_", safety_error(K::ResourceBusy)), "NLE_UPDATE_ResourceBusy");
  // The message form puts a colon and a space between the subject and the debug text, unlike the
  // code form, which adds no separator.
  EXPECT_EQ(error_message_text("Preferences update safety", core_error(PreparationError::busy_with({TaskKind::Sidecar}))),
            "Preferences update safety: Core(Busy([Sidecar]))");
  // This form brings its own prefix, and the whole nested text ends up in the code, brackets
  // included.
  EXPECT_EQ(preparation_error_code(core_error(PreparationError::aborted(AbortReason::simple(AK::TimedOut)))),
            "UPDATE_PREPARATION_Core(Aborted(TimedOut))");
  EXPECT_EQ(preparation_error_code(safety_error(K::StaleInventory)), "UPDATE_PREPARATION_StaleInventory");
  // A participant's name keeps its quotes inside the code, so a reader of such codes must expect
  // more than letters and underscores.
  EXPECT_EQ(preparation_error_code(core_error(PreparationError::aborted(AbortReason::named(AK::SaveFailed, "42")))),
            "UPDATE_PREPARATION_Core(Aborted(SaveFailed(\"42\")))");
}

TEST(UpdateSafetyErrorText, RefusalsAreErrorsOfTheFamily) {
  const Error busy = safety_error(K::ResourceBusy);
  // For a plain kind the code is the family prefix plus the kind, while the message is the debug
  // text alone.
  EXPECT_EQ(busy.code, "UPDATE_SAFETY_ResourceBusy");
  EXPECT_EQ(busy.message, "ResourceBusy");
  // Checked with ASSERT because the next line follows the pointer; null is the answer for an error
  // that isn't of this family.
  ASSERT_NE(safety_error_of(busy), nullptr);
  EXPECT_EQ(*safety_error_of(busy), UpdateSafetyError(K::ResourceBusy));
  EXPECT_TRUE(is_safety_error(busy, K::ResourceBusy));
  EXPECT_FALSE(is_safety_error(busy, K::StaleOwner));

  const Error timed_out = core_error(PreparationError::aborted(AbortReason::simple(AK::TimedOut)));
  // The code of a preparation error stops at Core, so errors with different causes share it. The
  // cause has to be read from the message or through is_core_error.
  EXPECT_EQ(timed_out.code, "UPDATE_SAFETY_Core");
  EXPECT_EQ(timed_out.message, "Core(Aborted(TimedOut))");
  EXPECT_TRUE(is_core_error(timed_out, PreparationError::Kind::Aborted));
  // A plain safety error is not a core error of whatever kind is asked for, so the query must
  // answer false instead of assuming a nested error.
  EXPECT_FALSE(is_core_error(busy, PreparationError::Kind::Aborted));
  EXPECT_EQ(timed_out, core_error(PreparationError::aborted(AbortReason::simple(AK::TimedOut))));
  // Both errors are aborts with the same code, so equality must take in the reason as well.
  EXPECT_NE(timed_out, core_error(PreparationError::aborted(AbortReason::simple(AK::Cancelled))));

  // An error from outside the family, used to show that the helpers accept it: the lookup gives
  // null and the kind test gives false.
  const Error foreign = make_error("IO_NOT_FOUND", "gone");
  EXPECT_EQ(safety_error_of(foreign), nullptr);
  EXPECT_FALSE(is_safety_error(foreign, K::ResourceBusy));
  // With no typed error to render, the text after the prefix is the foreign error's message,
  // "gone", and not its code.
  EXPECT_EQ(error_code_text("NLE_UPDATE_", foreign), "NLE_UPDATE_gone");
}

TEST(UpdateSafetyErrorText, EqualityComparesPayloads) {
  EXPECT_EQ(UpdateSafetyError(PreparationError::busy_with({TaskKind::Capture})),
            UpdateSafetyError(PreparationError::busy_with({TaskKind::Capture})));
  // Both sides are Busy and differ only in the listed task, so comparing kinds alone would wrongly
  // call them equal.
  EXPECT_FALSE(UpdateSafetyError(PreparationError::busy_with({TaskKind::Capture})) ==
               UpdateSafetyError(PreparationError::busy_with({TaskKind::Export})));
  EXPECT_FALSE(UpdateSafetyError(K::StaleOwner) == UpdateSafetyError(K::StaleWindow));
}

TEST(StickerWindowLabel, CanonicalOverlayNumbersOnly) {
  struct Case {
    const char* label;
    bool sticker;
  };
  // The number must be written the one canonical way and fit in 64 bits: 18446744073709551615 is
  // the largest that passes and one more is refused. A lone 0 is fine, but 01, +1, an empty number
  // and trailing letters are not. The label main is accepted too, with exactly that case.
  const Case cases[] = {
      {"main", true},
      {"overlay-0", true},
      {"overlay-12", true},
      {"overlay-18446744073709551615", true},
      {"overlay-18446744073709551616", false},
      {"overlay-", false},
      {"overlay-+1", false},
      {"overlay-01", false},
      {"overlay-1a", false},
      {"overlay--1", false},
      {"Main", false},
      {"nle-editor", false},
      {"quick-overlay", false},
      {"overlay-99999999999999999999", false},
  };
  // The label is printed on failure, since the two booleans alone wouldn't tell which row was
  // wrong.
  for (const Case& c : cases) EXPECT_EQ(is_sticker_window_label(c.label), c.sticker) << c.label;
}

TEST(PreparationCancelEvents, StickerWindowsInOrderThenTheEditor) {
  std::vector<std::string> sent;
  // Stands in for the window system: it records label, event and payload as one line, so order and
  // content are checked by a single comparison.
  EventEmitter emit = [&](std::string_view label, std::string_view event, const json::Value& payload) {
    sent.push_back(std::string(label) + " " + std::string(event) + " " + json::to_compact(payload));
    return label != "overlay-3";  // a failed emission is dropped, the rest still go out
  };
  // The overlay comes before main on purpose: the events must go out in the order given, not
  // sorted, with the editor last. The operation id travels as a JSON string, "42" and not 42.
  send_preparation_cancel_events(emit, {"overlay-3", "main"}, "42");
  EXPECT_EQ(sent, (std::vector<std::string>{
                      "overlay-3 vexlo:sticker-db-cancel {\"operationId\":\"42\"}",
                      "main vexlo:sticker-db-cancel {\"operationId\":\"42\"}",
                      "nle-editor vexlo:nle-update-cancel {\"operationId\":\"42\"}",
                  }));
  // Without clearing, the events of the first call would still be in the list.
  sent.clear();
  // With no sticker windows the editor is still told, so its event doesn't depend on the list.
  send_preparation_cancel_events(emit, {}, "7");
  EXPECT_EQ(sent, (std::vector<std::string>{"nle-editor vexlo:nle-update-cancel {\"operationId\":\"7\"}"}));
}

}  // namespace
}  // namespace vexlo::update_safety

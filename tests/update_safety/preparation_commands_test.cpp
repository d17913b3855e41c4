// The preparation protocol's commands, edge case by edge case, on a clock
// the tests move by hand.
#include <gtest/gtest.h>

#include <algorithm>

#include "protocol_harness.h"

namespace vexlo::update_safety {
namespace {

using testing::ProtocolHarness;
using testing::text;

// Spells an event the way the harness records it: window label, event name, payload. Tests compare
// these strings whole, so a change to the payload's form shows up here.
std::string cancel_of(const std::string& label, const std::string& op) {
  return label + " vexlo:sticker-db-cancel {\"operationId\":\"" + op + "\"}";
}
// The editor is told through an event of its own, not through the sticker one, so a cancel that
// reaches only the sticker windows is visible as a missing last entry.
std::string nle_cancel(const std::string& op) { return "nle-editor vexlo:nle-update-cancel {\"operationId\":\"" + op + "\"}"; }
// The full round of a cancel in the order it is sent: sticker windows by label, then the editor.
// The lists are compared as vectors, so the order is part of what is tested.
std::vector<std::string> all_cancels(const std::string& op) {
  return {cancel_of("main", op), cancel_of("overlay-0", op), cancel_of("overlay-1", op), nle_cancel(op)};
}

// The overlay number must be plain decimal that fits 64 bits: 18446744073709551615 is the largest
// accepted and one more is refused. Leading zeros, signs and trailing letters are refused too, so
// one overlay cannot appear under two spellings. Tracked is the wider set: the editor and the
// recording frame are watched but hold no sticker role.
TEST(PreparationLabels, StickerAndTrackedLabels) {
  const struct {
    const char* label;
    bool sticker;
    bool tracked;
  } rows[] = {
      {"main", true, true},
      {"overlay-0", true, true},
      {"overlay-12", true, true},
      {"overlay-18446744073709551615", true, true},
      {"overlay-18446744073709551616", false, false},
      {"overlay-00", false, false},
      {"overlay-+3", false, false},
      {"overlay-", false, false},
      {"overlay-1a", false, false},
      {"nle-editor", false, true},
      {"recording-frame", false, true},
      {"Main", false, false},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(is_sticker_window_label(row.label), row.sticker) << row.label;
    EXPECT_EQ(update_window_class(row.label).has_value(), row.tracked) << row.label;
  }
  // A label of no window class is turned away by the inventory as well, with an error of its own,
  // instead of being recorded.
  ProtocolHarness h;
  EXPECT_EQ(h.inventory->observe("overlay-00").error().code, kUntrackedWindow);
}

// A reason reaches the log only as a code of at most 160 characters. An empty text, a quoted id
// inside the code or free text with a path becomes UNCLASSIFIED, so ids and file names stay out of
// the record.
TEST(PreparationTexts, RejectionReasonsAndChallenges) {
  EXPECT_EQ(rejection_reason("UPDATE_PREPARATION_Core(Busy([Capture]))"), "UPDATE_PREPARATION_Core(Busy([Capture]))");
  EXPECT_EQ(rejection_reason("UPDATE_PREPARATION_Core(Aborted(SaveFailed(\"7\")))"), "UNCLASSIFIED");
  EXPECT_EQ(rejection_reason(""), "UNCLASSIFIED");
  EXPECT_EQ(rejection_reason(std::string(161, 'A')), "UNCLASSIFIED");
  EXPECT_EQ(rejection_reason(std::string(160, 'A')), std::string(160, 'A'));
  EXPECT_EQ(rejection_reason("Hold saved settings file: /x"), "UNCLASSIFIED");
  std::array<std::uint8_t, 16> bytes{};
  // Multiples of 17 run from 0x00 to 0xFF (15 * 17 = 255, which still fits a byte), so each byte
  // shows as a doubled digit and the text proves that the bytes are written in order, with no
  // group swapped.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 17);
  EXPECT_EQ(guid_text(bytes), "00112233-4455-6677-8899-AABBCCDDEEFF");
  auto a = random_challenge(), b = random_challenge();
  ASSERT_TRUE(a && b);
  // 32 hex digits and four hyphens. Two challenges in a row must differ, since an answer is
  // matched to its window by the challenge it brings back.
  EXPECT_EQ(a->size(), 36u);
  EXPECT_NE(*a, *b);
}

TEST(PreparationBegin, WrongCallerIsNotLogged) {
  ProtocolHarness h;
  EXPECT_EQ(text(h.commands->update_preparation_begin("overlay-0")), "ERR UPDATE_PREPARATION_WRONG_CALLER");
  // Has to be looked at here: it covers the refused begin, which returns before the request is
  // recorded. The status and cancel calls below are checked for their reply only.
  EXPECT_TRUE(h.logs.empty());
  EXPECT_EQ(text(h.commands->update_preparation_status("nle-editor")), "ERR UPDATE_PREPARATION_WRONG_CALLER");
  EXPECT_EQ(text(h.commands->update_preparation_cancel("overlay-1", {"1"})), "ERR UPDATE_PREPARATION_WRONG_CALLER");
}

TEST(PreparationBegin, HeldOverlayAdmissionRefusesBeforeAnythingChanges) {
  ProtocolHarness h;
  // The overlay freeze is the first step of a begin. When it is refused, the core has not started,
  // so the phase is still Idle and not Aborted, no page was asked, and there is nothing to cancel.
  h.freeze_refusal = "OVERLAY_UPDATE_BUSY";
  EXPECT_EQ(text(h.commands->update_preparation_begin("main")), "ERR OVERLAY_UPDATE_BUSY");
  EXPECT_EQ(h.safety.snapshot_update_phase()->name, UpdatePhase::Name::Idle);
  EXPECT_TRUE(h.events.empty());
  EXPECT_EQ(h.logs, (std::vector<std::string>{
                        "preparation-requested {}",
                        R"(preparation-rejected {"reason":"OVERLAY_UPDATE_BUSY","stage":"begin"})"}));
}

// Native work still running refuses the begin; the record names it, and
// once it ends the same press begins.
TEST(PreparationBegin, RunningWorkIsNamedInTheRefusal) {
  // The lease's description is what ends up in `busyWith`, so the text given when a lease is taken
  // is also what the log shows when that lease blocks an update.
  ProtocolHarness h;
  auto lease = h.safety.begin_update_lease(TaskKind::Sidecar, "NLE held immutable media input");
  ASSERT_TRUE(lease.ok());
  EXPECT_EQ(text(h.commands->update_preparation_begin("main")), "ERR UPDATE_PREPARATION_ResourceBusy");
  EXPECT_EQ(h.logs.back(),
            R"(preparation-rejected {"busyWith":["NLE held immutable media input"],"reason":"UPDATE_PREPARATION_ResourceBusy","stage":"begin"})");
  ASSERT_TRUE(run_under_update_lease(*lease).ok());
  ASSERT_TRUE(complete_update_lease(std::move(*lease), false).ok());
  // The first operation still gets number 1: the refused begin used up no id.
  EXPECT_EQ(text(h.commands->update_preparation_begin("main")), "\"1\"");
}

// Main is asked twice, once as a sticker page and once for its document. The challenges are drawn
// in sending order, CH-1 to CH-3 for the sticker windows and CH-4 for the editor's drain, which
// travels as closeOperationId. Main's document has no drain, so that field is null. Later tests
// depend on this numbering.
TEST(PreparationBegin, AsksEveryStickerWindowAndTheEditor) {
  ProtocolHarness h;
  ASSERT_EQ(text(h.commands->update_preparation_begin("main")), "\"1\"");
  const std::string nle_id = std::to_string(h.nle.id);
  EXPECT_EQ(h.events,
            (std::vector<std::string>{
                "main vexlo:sticker-db-prepare {\"challenge\":\"CH-1\",\"operationId\":\"1\",\"windowGeneration\":\"" +
                    h.generation("main") + "\"}",
                "overlay-0 vexlo:sticker-db-prepare {\"challenge\":\"CH-2\",\"operationId\":\"1\",\"windowGeneration\":\"" +
                    h.generation("overlay-0") + "\"}",
                "overlay-1 vexlo:sticker-db-prepare {\"challenge\":\"CH-3\",\"operationId\":\"1\",\"windowGeneration\":\"" +
                    h.generation("overlay-1") + "\"}",
                "main vexlo:update-prepare {\"closeOperationId\":null,\"operationId\":\"1\",\"participants\":[{\"id\":\"" +
                    std::to_string(h.editor.id) + "\",\"revision\":1}]}",
                "nle-editor vexlo:update-prepare {\"closeOperationId\":\"CH-4\",\"operationId\":\"1\",\"participants\":[{\"id\":\"" +
                    nle_id + "\",\"revision\":1}]}"}));
  // The freeze comes before there is an operation number; the overlay side learns it in the bind,
  // and the commit ends the begin. A refusal after the freeze has to show "released" instead.
  EXPECT_EQ(h.overlay_calls, (std::vector<std::string>{"freeze", "bind 1", "commit"}));
  EXPECT_EQ(h.logs.back(), R"(preparation-started {"operationId":"1"})");
  // The native owners saved at once; the documents are still outstanding.
  EXPECT_EQ(h.safety.preparation_owner_roles(1).value(), (std::vector<std::uint8_t>{2, 3}));
  // One deadline check per begin, left pending until it comes due; the watchdog tests below run
  // it.
  EXPECT_EQ(h.commands->watchdog().pending(), 1u);
}

// The harness is built without the editor's participant. The three sticker requests and main's
// document request remain, and since no renderer has to drain, no drain may be stored: nothing
// would ever answer it.
TEST(PreparationBegin, NoEditorParticipantMeansNoDrainChallenge) {
  ProtocolHarness h(false);
  ASSERT_EQ(text(h.commands->update_preparation_begin("main")), "\"1\"");
  ASSERT_EQ(h.events.size(), 4u);
  EXPECT_NE(h.events.back().find("main vexlo:update-prepare {\"closeOperationId\":null"), std::string::npos);
  auto locked = h.inventory->lock();
  EXPECT_FALSE((*locked)->drain.has_value());
}

// By now the core has an operation, so each refusal must end it: the phase is Aborted and not
// Idle, the overlay freeze is released, and the stored records are emptied. `cancels` says whether
// the pages are told; with a handle or a challenge missing, no cancel event is expected.
TEST(PreparationBegin, RefusalsAfterTheCoreStarted) {
  const struct {
    const char* name;
    std::function<void(ProtocolHarness&)> arrange;
    std::string reply;
    bool cancels;
  } rows[] = {
      {"editor with two owners",
       [](ProtocolHarness& h) {
         // An ASSERT inside a lambda returns from the lambda only. If this one failed, the row
         // would go on without the second owner, and the reply check would fail as well.
         ASSERT_TRUE(h.safety.set_window_roles(*h.inventory->find("nle-editor"), {1, 2}).ok());
         h.add_nle_owner("/docs/cut.vxreels", 2);
       },
       "UPDATE_PREPARATION_NLE_OWNER_COUNT", true},
      {"sticker window without a handle", [](ProtocolHarness& h) { h.handles.erase("overlay-1"); },
       "UPDATE_PREPARATION_STICKER_HWND_MISSING", false},
      {"no challenge", [](ProtocolHarness& h) { h.challenge_fails = true; },
       "UPDATE_PREPARATION_STICKER_CHALLENGE_UNAVAILABLE", false},
      {"settings owner missing",
       [](ProtocolHarness& h) { h.commands->set_native_owners(unbuilt_settings_owner(), h.library_owner()); },
       "UPDATE_PREPARATION_SETTINGS_OWNER_MISSING", true},
  };
  for (const auto& row : rows) {
    ProtocolHarness h;
    row.arrange(h);
    EXPECT_EQ(text(h.commands->update_preparation_begin("main")), "ERR " + row.reply) << row.name;
    EXPECT_EQ(h.safety.snapshot_update_phase()->name, UpdatePhase::Name::Aborted) << row.name;
    std::vector<std::string> cancels;
    // The space after "-cancel" ends the event name, so this finds both the sticker and the editor
    // event and cannot match inside a payload, where the name is not followed by a space.
    for (const std::string& e : h.events)
      if (e.find("-cancel ") != std::string::npos) cancels.push_back(e);
    EXPECT_EQ(cancels, row.cancels ? all_cancels("1") : std::vector<std::string>{}) << row.name;
    EXPECT_EQ(h.overlay_calls.back(), "released") << row.name;
    EXPECT_EQ(h.logs.back(), R"(preparation-rejected {"reason":")" + row.reply + R"(","stage":"begin"})") << row.name;
    auto locked = h.inventory->lock();
    // Prepared operation, sticker set and drain go together: one left behind would make the next
    // window change or begin act on an operation that has already ended.
    EXPECT_FALSE((*locked)->prepared || (*locked)->stickers.installed() || (*locked)->drain) << row.name;
  }
}

// Walks one operation from begin to Saved and puts a wrong answer before most of the right ones.
// The refused answers must leave the records as they were, since the correct answer from the same
// window still has to be accepted afterwards.
TEST(PreparationAcks, TheWholeExchangeReachesSaved) {
  ProtocolHarness h;
  ASSERT_EQ(text(h.commands->update_preparation_begin("main")), "\"1\"");
  const std::string nle_id = std::to_string(h.nle.id);
  auto challenges = h.sticker_challenges();
  ASSERT_EQ(challenges.size(), 3u);

  // The editor's ready answer before its renderer drained.
  ASSERT_TRUE(h.nle_strict_save(1).ok());
  // The document is saved, but the renderer has not confirmed its drain, so a ready answer is too
  // early. The identical call is accepted further down, once the drain is answered.
  EXPECT_EQ(text(h.commands->update_preparation_ack("nle-editor", {"1", nle_id, 1, true})),
            "ERR UPDATE_PREPARATION_MissingOwners");
  // CH-3 was issued in this operation, but to overlay-1's sticker page. The drain accepts only its
  // own challenge, CH-4, and only once: the repeat is refused as stale.
  EXPECT_EQ(text(h.commands->nle_renderer_update_ack("nle-editor", {"1", nle_id, 1, "CH-3"})),
            "ERR UPDATE_PREPARATION_StaleOwner");
  EXPECT_EQ(text(h.commands->nle_renderer_update_ack("nle-editor", {"1", nle_id, 1, "CH-4"})), "null");
  EXPECT_EQ(text(h.commands->nle_renderer_update_ack("nle-editor", {"1", nle_id, 1, "CH-4"})),
            "ERR UPDATE_PREPARATION_StaleOwner");
  // Another window's participant.
  EXPECT_EQ(text(h.commands->update_preparation_ack("main", {"1", nle_id, 1, true})),
            "ERR UPDATE_PREPARATION_WrongCaller");
  EXPECT_EQ(text(h.commands->update_preparation_ack("nle-editor", {"1", nle_id, 1, true})), "null");
  EXPECT_EQ(h.ack_main_editor(1), "null");

  // Sticker answers: wrong challenge, then right; stale generation as text.
  const std::string gen0 = h.generation("overlay-0");
  // Overlay-0 answers with the challenge sent to main. Operation and generation are right, so the
  // challenge alone shows that the answer is not this window's.
  EXPECT_EQ(text(h.commands->sticker_database_update_ack("overlay-0", {"1", gen0, challenges["main"]})),
            "ERR UPDATE_PREPARATION_WrongCaller");
  EXPECT_EQ(text(h.commands->sticker_database_update_ack("overlay-0", {"1", gen0, challenges["overlay-0"]})), "null");
  // A repeated sticker answer is accepted, unlike a repeated drain answer, so a page that sends
  // its answer twice does no harm.
  EXPECT_EQ(text(h.commands->sticker_database_update_ack("overlay-0", {"1", gen0, challenges["overlay-0"]})), "null");
  // The generation is compared as text. A zero in front leaves the number equal, yet the answer is
  // refused; overlay-1 answers correctly later on.
  EXPECT_EQ(text(h.commands->sticker_database_update_ack("overlay-1", {"1", "0" + h.generation("overlay-1"),
                                                                        challenges["overlay-1"]})),
            "ERR UPDATE_PREPARATION_STICKER_STALE_GENERATION");
  EXPECT_EQ(text(h.commands->sticker_database_update_ack("nle-editor", {"1", "1", "x"})),
            "ERR UPDATE_PREPARATION_STICKER_WRONG_CALLER");
  // Emptied so that the comparison below sees just the two records of the next command. Neither
  // carries an operationId, because "01" is not the way an operation is written.
  h.logs.clear();
  EXPECT_EQ(text(h.commands->sticker_database_update_ack("main", {"01", h.generation("main"), challenges["main"]})),
            "ERR UPDATE_PREPARATION_StaleOwner");
  EXPECT_EQ(h.logs, (std::vector<std::string>{
                        R"(command-received {"caller":"main","category":"sticker_ack","outcome":"received"})",
                        R"(command-result {"caller":"main","category":"sticker_ack","outcome":"denied"})"}));

  // The phase is already saved although main and overlay-1 have not answered: sticker answers do
  // not hold up the phase, only the installation. The missing boundaries are listed since this
  // harness registered none, and they show as integration_coverage.
  EXPECT_EQ(text(h.commands->update_preparation_status("main")),
            R"({"phase":"saved","operationId":"1","missingBoundaries":["WindowCreateDestroyInventory","SettingsRevisionAndSave","EditorRevisionAndSave","NleRevisionAndSave","ReelsRevisionAndSave","PresentationRevisionAndSave","SharedLibraryOwnerAndWriters","CaptureAndOcrAdmissions","RecordingAndFinalizationAdmissions","ExportAndWebcamAdmissions","ModelFontAndMediaSidecars","AllNativeFileWriters","DurableFileReplacement","ControlledExitAndInstallationLock"],"installationAvailable":false,"waitingFor":["sticker_database","integration_coverage"]})");
  EXPECT_EQ(text(h.commands->sticker_database_update_ack("main", {"1", h.generation("main"), challenges["main"]})),
            "null");
  EXPECT_EQ(text(h.commands->sticker_database_update_ack("overlay-1", {"1", h.generation("overlay-1"),
                                                                        challenges["overlay-1"]})),
            "null");
  const std::string saved = text(h.commands->update_preparation_status("main"));
  EXPECT_NE(saved.find(R"("installationAvailable":false,"waitingFor":["integration_coverage"]})"), std::string::npos)
      << saved;
  EXPECT_EQ(h.events.size(), 5u);  // no cancel anywhere
}

// With the boundaries registered and each page's answer in, nothing is left to wait for. This is
// the baseline that the change of handle below takes away again.
TEST(PreparationAcks, AllBoundariesMakeTheInstallationAvailable) {
  ProtocolHarness h(false);
  h.register_all_boundaries();
  ASSERT_EQ(text(h.commands->update_preparation_begin("main")), "\"1\"");
  for (const auto& [label, challenge] : h.sticker_challenges())
    ASSERT_EQ(text(h.commands->sticker_database_update_ack(label, {"1", h.generation(label), challenge})), "null");
  EXPECT_EQ(h.ack_main_editor(1), "null");
  EXPECT_EQ(text(h.commands->update_preparation_status("main")),
            R"({"phase":"saved","operationId":"1","missingBoundaries":[],"installationAvailable":true,"waitingFor":[]})");
  // A re-created overlay no longer matches what was asked.
  h.handles["overlay-1"] = 0x500000;
  // Status compares the handles that are live now with those recorded at the begin, on each call.
  // The answers already given do not help: overlay-1 was asked on another native window, so
  // availability is withdrawn.
  const std::string moved = text(h.commands->update_preparation_status("main"));
  EXPECT_NE(moved.find(R"("installationAvailable":false,"waitingFor":["window_inventory"])"), std::string::npos) << moved;
}

// A program opened straight into the editor, or only in the tray, never
// built the main window's page: nothing there holds stickers or could
// answer, so its target is answered when the preparation begins, and the
// preparation completes with the pages that do listen.
TEST(PreparationAcks, AWindowWithoutItsPageIsAnsweredAtBegin) {
  ProtocolHarness h(false);
  h.register_all_boundaries();
  // Must be set before the begin, because that is when a target without a page is answered on its
  // behalf.
  h.pageless = {"main"};
  ASSERT_EQ(text(h.commands->update_preparation_begin("main")), "\"1\"");
  const auto challenges = h.sticker_challenges();
  EXPECT_EQ(challenges.count("main"), 0u) << "a page that is not built was sent the request";
  EXPECT_EQ(challenges.size(), 2u);
  // The answer given in the page's place leaves a record with the operation and the window, so the
  // log tells it apart from a page that answered for itself.
  EXPECT_NE(std::find(h.logs.begin(), h.logs.end(),
                      R"(sticker-ack-without-page {"operationId":"1","window":"main"})"),
            h.logs.end());
  for (const auto& [label, challenge] : challenges)
    ASSERT_EQ(text(h.commands->sticker_database_update_ack(label, {"1", h.generation(label), challenge})), "null");
  EXPECT_EQ(h.ack_main_editor(1), "null");
  EXPECT_EQ(text(h.commands->update_preparation_status("main")),
            R"({"phase":"saved","operationId":"1","missingBoundaries":[],"installationAvailable":true,"waitingFor":[]})");

  // Every page that listens still answers for itself: with an overlay
  // whose page is not built either, only the other is waited for.
  ProtocolHarness two(false);
  // Two of the three sticker targets are answered at the begin, so `sticker_database` must stay in
  // the waiting list for overlay-0 alone and go away with that one answer.
  two.pageless = {"main", "overlay-1"};
  ASSERT_EQ(text(two.commands->update_preparation_begin("main")), "\"1\"");
  const std::string waiting = text(two.commands->update_preparation_status("main"));
  EXPECT_NE(waiting.find("sticker_database"), std::string::npos) << waiting;
  const auto asked = two.sticker_challenges();
  ASSERT_EQ(asked.size(), 1u);
  ASSERT_EQ(text(two.commands->sticker_database_update_ack("overlay-0", {"1", two.generation("overlay-0"),
                                                                          asked.at("overlay-0")})),
            "null");
  const std::string answered = text(two.commands->update_preparation_status("main"));
  // Searches for the one reason instead of comparing the whole reply: no boundaries are registered
  // and main's document is unanswered here, so other reasons may still be listed.
  EXPECT_EQ(answered.find("sticker_database"), std::string::npos) << answered;
}

// The editor reports that its save failed (the last argument is false). The error names the
// participant's id, the whole round of cancels goes out, the reporting editor included, and the
// overlay side clears operation 1.
TEST(PreparationAcks, FailedSaveAbortsAndTellsEveryPage) {
  ProtocolHarness h;
  ASSERT_EQ(text(h.commands->update_preparation_begin("main")), "\"1\"");
  h.events.clear();
  h.overlay_calls.clear();
  const std::string nle_id = std::to_string(h.nle.id);
  EXPECT_EQ(text(h.commands->update_preparation_ack("nle-editor", {"1", nle_id, 1, false})),
            "ERR UPDATE_PREPARATION_Core(Aborted(SaveFailed(\"" + nle_id + "\")))");
  EXPECT_EQ(h.events, all_cancels("1"));
  EXPECT_EQ(h.overlay_calls, (std::vector<std::string>{"clear 1"}));
  auto locked = h.inventory->lock();
  EXPECT_FALSE((*locked)->prepared.has_value());
}

TEST(PreparationAcks, AnAnswerForAnEarlierOperationChangesNothing) {
  ProtocolHarness h(false);
  h.register_all_boundaries();
  ASSERT_EQ(text(h.commands->update_preparation_begin("main")), "\"1\"");
  // Keeps the challenges of operation 1, so the late answer below is right in all but its
  // operation: it is the same window with the same generation.
  auto first = h.sticker_challenges();
  ASSERT_EQ(text(h.commands->update_preparation_cancel("main", {"1"})), "null");
  h.events.clear();
  ASSERT_EQ(text(h.commands->update_preparation_begin("main")), "\"2\"");
  const std::size_t asked = h.events.size();
  // The old operation's answer is refused before any check that would drop
  // the current sticker set.
  EXPECT_EQ(text(h.commands->sticker_database_update_ack("main", {"1", h.generation("main"), first["main"]})),
            "ERR UPDATE_PREPARATION_StaleOwner");
  // A cancel event here would mean that the late answer had ended operation 2. The loop that
  // follows proves the same from the other side: all of its targets still accept their answers.
  EXPECT_EQ(h.events.size(), asked);
  for (const auto& [label, challenge] : h.sticker_challenges())
    ASSERT_EQ(text(h.commands->sticker_database_update_ack(label, {"2", h.generation(label), challenge})), "null");
  EXPECT_EQ(h.ack_main_editor(2), "null");
  const std::string status = text(h.commands->update_preparation_status("main"));
  EXPECT_NE(status.find(R"("installationAvailable":true)"), std::string::npos) << status;
}

TEST(PreparationAcks, AnOperationIdWithALeadingZeroStaysOutOfTheLog) {
  ProtocolHarness h;
  // Operation ids count up from 1, and a cancelled one is not used again, so 41 rounds of begin
  // and cancel leave 42 as the next. A number with several digits makes "0042" a telling case.
  for (int i = 0; i < 41; ++i) {  // operation 42
    ASSERT_TRUE(h.commands->update_preparation_begin("main").ok());
    ASSERT_TRUE(h.commands->update_preparation_cancel("main", {std::to_string(i + 1)}).ok());
  }
  ASSERT_EQ(text(h.commands->update_preparation_begin("main")), "\"42\"");
  h.logs.clear();
  // "0042" has the value of the running operation but not its spelling. It is refused as stale,
  // and the log leaves the id out instead of repeating what the caller sent.
  EXPECT_EQ(text(h.commands->update_preparation_ack("nle-editor", {"0042", std::to_string(h.nle.id), 1, true})),
            "ERR UPDATE_PREPARATION_StaleOwner");
  EXPECT_EQ(h.logs, (std::vector<std::string>{
                        R"(command-received {"caller":"nle_editor","category":"editor_ack","outcome":"received"})",
                        R"(command-result {"caller":"nle_editor","category":"editor_ack","outcome":"denied"})"}));
  h.logs.clear();
  // The well-formed id is logged even though the call is refused, as overlay-3 was never observed.
  // The caller appears by its class, capture_overlay, and not by its label.
  EXPECT_EQ(text(h.commands->update_preparation_ack("overlay-3", {"42", "1", 1, true})),
            "ERR UPDATE_PREPARATION_StaleWindow");
  EXPECT_EQ(h.logs.front(),
            R"(command-received {"caller":"capture_overlay","category":"editor_ack","operationId":"42","outcome":"received"})");
}

TEST(PreparationWindows, AReloadedOverlayAbortsThePreparation) {
  ProtocolHarness h;
  ASSERT_EQ(text(h.commands->update_preparation_begin("main")), "\"1\"");
  h.events.clear();
  // The inventory only reports that a preparation has to be cancelled; sending is left to whoever
  // passed the notice in. The events compared below hold exactly one round, so observe() itself
  // sent nothing.
  std::optional<CancelNotice> notice;
  ASSERT_TRUE(h.inventory->observe("overlay-1", &notice).ok());
  ASSERT_TRUE(notice.has_value());
  h.commands->notify_cancel(*notice);
  EXPECT_EQ(h.events, all_cancels("1"));
  EXPECT_EQ(h.safety.snapshot_update_phase()->name, UpdatePhase::Name::Aborted);
}

TEST(PreparationWindows, WindowChangesDuringAPreparation) {
  {  // The editor reloading while only its drain is stored.
    ProtocolHarness h;
    ASSERT_TRUE(h.commands->update_preparation_begin("main").ok());
    // Drops the sticker set so that the drain is the only record left. The notice must still
    // appear, with the operation but without labels, since no sticker target remains to be told.
    h.inventory->lock().value()->clear_sticker_challenges();
    std::optional<CancelNotice> notice;
    ASSERT_TRUE(h.inventory->observe("nle-editor", &notice).ok());
    ASSERT_TRUE(notice);
    EXPECT_EQ(notice->operation, "1");
    EXPECT_TRUE(notice->labels.empty());
  }
  {  // A new window empties the records; a window never observed still tells.
    ProtocolHarness h;
    ASSERT_TRUE(h.commands->update_preparation_begin("main").ok());
    std::optional<CancelNotice> notice;
    h.inventory->destroyed("recording-frame", &notice);
    ASSERT_TRUE(notice);
    EXPECT_EQ(notice->labels, (std::vector<std::string>{"main", "overlay-0", "overlay-1"}));
    // Without the reset, the next ASSERT_TRUE would pass on the notice left over from destroyed().
    // The second notice shows that the records were still there until overlay-7 was observed.
    notice.reset();
    ASSERT_TRUE(h.inventory->observe("overlay-7", &notice).ok());
    ASSERT_TRUE(notice);
    auto locked = h.inventory->lock();
    EXPECT_FALSE((*locked)->prepared || (*locked)->stickers.installed() || (*locked)->drain);
  }
  {  // Observing main twice registers it once.
    ProtocolHarness h;
    const auto before = h.inventory->find("main");
    std::optional<CancelNotice> notice;
    ASSERT_TRUE(h.inventory->observe("main", &notice).ok());
    EXPECT_FALSE(notice);
    // The same id means the window kept its generation. A new one would make answers and owners
    // tied to the old identity stale.
    EXPECT_EQ(h.inventory->find("main")->id, before->id);
  }
}

TEST(PreparationStatus, IdleDeadlineAndRepeatedPolls) {
  ProtocolHarness h;
  h.register_all_boundaries();
  EXPECT_EQ(text(h.commands->update_preparation_status("main")),
            R"({"phase":"idle","operationId":null,"missingBoundaries":[],"installationAvailable":false})");
  EXPECT_EQ(text(h.commands->update_preparation_status("main")),
            R"({"phase":"idle","operationId":null,"missingBoundaries":[],"installationAvailable":false})");
  std::size_t records = 0;
  // rfind with position 0 matches only at the start of the line, and the comparison adds 0 or 1.
  // Two equal polls must leave one record, so a page that polls steadily does not fill the log.
  for (const std::string& l : h.logs) records += l.rfind("preparation-status", 0) == 0;
  EXPECT_EQ(records, 1u);

  ASSERT_EQ(text(h.commands->update_preparation_begin("main")), "\"1\"");
  EXPECT_EQ(text(h.commands->update_preparation_cancel("main", {"2"})), "ERR UPDATE_PREPARATION_StaleOwner");
  EXPECT_EQ(text(h.commands->update_preparation_cancel("main", {"01"})), "ERR UPDATE_PREPARATION_StaleOwner");
  // Reaches the deadline of 30000 exactly. Nothing runs the watchdog in this test, so the status
  // call itself must notice the deadline and report the operation as aborted.
  h.clock.advance(30000);
  EXPECT_EQ(text(h.commands->update_preparation_status("main")),
            R"({"phase":"aborted","operationId":"1","missingBoundaries":[],"installationAvailable":false})");
}

// The deadline counts as reached at 30000 and not after it: at 29999 no check is due, and one step
// more runs it. The check sends the cancels and leaves its own record.
TEST(PreparationWatchdog, OneCheckAtTheDeadline) {
  ProtocolHarness h;
  ASSERT_TRUE(h.commands->update_preparation_begin("main").ok());
  h.events.clear();
  h.clock.advance(29999);
  EXPECT_EQ(h.commands->watchdog().run_due(), 0u);
  h.clock.advance(1);
  EXPECT_EQ(h.commands->watchdog().run_due(), 1u);
  EXPECT_EQ(h.events, all_cancels("1"));
  EXPECT_EQ(h.logs.back(), R"(preparation-deadline {"operationId":"1"})");
  // The page's cancel afterwards finishes the records; the overlay's
  // operation is already cleared.
  h.overlay_calls.clear();
  // The operation is already aborted, yet a cancel with its id is accepted and clears the overlay
  // side again, so a page may cancel without knowing that the deadline came first.
  EXPECT_EQ(text(h.commands->update_preparation_cancel("main", {"1"})), "null");
  EXPECT_EQ(h.overlay_calls, (std::vector<std::string>{"clear 1"}));
}

TEST(PreparationWatchdog, CancelledAndReplacedPreparations) {
  ProtocolHarness h(false);
  ASSERT_TRUE(h.commands->update_preparation_begin("main").ok());
  ASSERT_TRUE(h.commands->update_preparation_cancel("main", {"1"}).ok());
  h.events.clear();
  h.logs.clear();
  h.clock.advance(30000);
  // A cancel does not take the scheduled check away, so it still runs and is counted. It finds no
  // preparation to end: the only event is the editor's cancel, and no deadline is logged.
  EXPECT_EQ(h.commands->watchdog().run_due(), 1u);  // cancelled earlier: the editor is told once more
  EXPECT_EQ(h.events, (std::vector<std::string>{nle_cancel("1")}));
  EXPECT_TRUE(h.logs.empty());

  // A preparation replaced by a newer one: its check leaves the newer alone.
  ASSERT_TRUE(h.commands->update_preparation_begin("main").ok());
  ASSERT_TRUE(h.commands->update_preparation_cancel("main", {"2"}).ok());
  // Counted from the start of the test, operation 2 began at 30000 and is due at 60000. Operation
  // 3 begins at 40000 and is due at 70000, so the two checks can be told apart.
  h.clock.advance(10000);
  ASSERT_TRUE(h.commands->update_preparation_begin("main").ok());
  EXPECT_EQ(h.ack_main_editor(3), "null");
  EXPECT_EQ(h.safety.snapshot_update_phase()->name, UpdatePhase::Name::Saved);
  h.events.clear();
  // The clock is now at 60000: only the check of operation 2 is due. Unlike the cancelled
  // operation above, a newer one exists, so not even the editor is told, and operation 3 stays
  // Saved.
  h.clock.advance(20000);
  EXPECT_EQ(h.commands->watchdog().run_due(), 1u);
  EXPECT_TRUE(h.events.empty());
  EXPECT_EQ(h.safety.snapshot_update_phase()->name, UpdatePhase::Name::Saved);
}

TEST(PreparationWatchdog, TheThreadFollowsTheRegistryClockAndIsJoined) {
  testing::FakeClock clock;
  std::mutex mu;
  std::condition_variable cv;
  std::vector<std::uint64_t> checked;
  {
    // Declared after the mutex, the condition variable and the vector its callback uses, and
    // inside a block of its own: the destructor joins the thread there, so `checked` can be read
    // without the lock after the block.
    DeadlineWatchdog dog(clock.fn(), [&](std::uint64_t op) {
      std::lock_guard l(mu);
      checked.push_back(op);
      cv.notify_all();
    });
    ASSERT_TRUE(dog.schedule(7, clock.now() + 30000));
    ASSERT_TRUE(dog.schedule(8, clock.now() + 90000));
    clock.advance(30000);
    // The clock is moved by hand, so the thread is woken after the advance to look at the new
    // time. In the other order it could read the old time and find nothing due.
    dog.wake();
    // The wait has a condition, so a check that ran before this point is not missed. The lock is
    // declared after `dog` and so is released first; a callback that needs it cannot hold up the
    // join.
    std::unique_lock l(mu);
    cv.wait(l, [&] { return !checked.empty(); });
    EXPECT_EQ(checked, (std::vector<std::uint64_t>{7}));
  }
  EXPECT_EQ(checked.size(), 1u);  // operation 8 never came due
}

TEST(PreparationStatusLog, NormalisedLabelsAndChanges) {
  // Duplicates go, the rest is sorted, and labels that are not sticker windows are dropped:
  // "overlay-02" for its leading zero and "nle-editor" for its class.
  EXPECT_EQ(normalise_pending_sticker_windows({"overlay-2", "main", "overlay-2", "overlay-02", "nle-editor"}),
            (std::vector<std::string>{"main", "overlay-2"}));
  std::vector<std::string> many;
  // 40 labels with two digits each, so byte order and number order agree. The first 32 are
  // overlay-10 to overlay-41; replacing overlay-49 by overlay-99 changes only the 40th, and the
  // log sees no change.
  for (int i = 10; i < 50; ++i) many.push_back("overlay-" + std::to_string(i));
  PreparationStatusLog log;
  PreparationStatusView idle{"idle", std::nullopt, std::nullopt, {}, false};
  ASSERT_TRUE(log.record_preparation_status_change(idle, many));
  auto beyond = many;
  beyond.back() = "overlay-99";  // past the 32nd in byte order
  EXPECT_FALSE(log.record_preparation_status_change(idle, beyond));
  PreparationStatusView preparing{"preparing", "3", std::vector<std::string>{"sticker_database"}, {}, false};
  auto record = log.record_preparation_status_change(preparing, {});
  ASSERT_TRUE(record);
  EXPECT_EQ(record->dump(),
            R"({"installationAvailable":false,"missingBoundaries":[],"operationId":"3","pendingStickerWindows":[],"phase":"preparing","waitingFor":["sticker_database"]})");
}

TEST(PreparationRecords, RuntimeRecordRules) {
  ProtocolHarness h;
  auto locked = h.inventory->lock();
  // The reference belongs to the record behind `locked`, so it is used only while `locked` lives.
  InventoryRecord& r = **locked;
  const std::vector<std::string> labels{"main", "nle-editor", "overlay-0", "overlay-1"};
  // The time allowed must lie between 1 and 60000. Both neighbours, 0 and 60001, are refused
  // before anything starts, and the upper limit itself is accepted below, as operation 1.
  EXPECT_EQ(r.begin_runtime_preparation(h.safety, labels, 0).error(),
            safety_error(UpdateSafetyError::Kind::InvalidIdentity));
  EXPECT_EQ(r.begin_runtime_preparation(h.safety, labels, 60001).error(),
            safety_error(UpdateSafetyError::Kind::InvalidIdentity));
  EXPECT_EQ(r.begin_runtime_preparation(h.safety, {"main", "quick-overlay"}, 1).error(),
            safety_error(UpdateSafetyError::Kind::StaleWindow));
  auto begun = r.begin_runtime_preparation(h.safety, labels, 60000);
  ASSERT_TRUE(begun.ok());
  EXPECT_EQ(r.abort_runtime_preparation(h.safety, "01").error(), safety_error(UpdateSafetyError::Kind::StaleOwner));
  EXPECT_EQ(r.register_renderer_drain(h.safety, 1, std::to_string(h.nle.id), 1, "1").error(),
            safety_error(UpdateSafetyError::Kind::StaleOwner));
  const WindowIdentity main = *r.lookup_window_identity("main");
  const WindowIdentity o0 = *r.lookup_window_identity("overlay-0");
  // Overlay-1 is live and part of the preparation but absent from the targets. A partial set is
  // refused, since a window left out would never be asked for its answer.
  EXPECT_EQ(r.register_sticker_targets(h.safety, 1, {{"main", "a", main, 1}, {"overlay-0", "b", o0, 2}}).error(),
            safety_error(UpdateSafetyError::Kind::StaleInventory));
  // With every participant silent and no drain: waiting for the editor and
  // the renderer, and the inventory (no sticker set).
  auto waiting = r.runtime_waiting_reasons(h.safety, 1, LiveStickerHandles{});
  ASSERT_TRUE(waiting.ok());
  EXPECT_EQ(waiting->codes, (std::set<std::uint8_t>{0, 1, 2, 3, 7, 9}));
  EXPECT_TRUE(r.abort_runtime_preparation(h.safety, "1").ok());
  h.clock.advance(1);
}

TEST(StickerPreparationRecord, InstallAcknowledgeVerify) {
  auto token = std::make_shared<const RegistryToken>();
  // `b_again` stands for overlay-0 closed and made again: same registry, new id. It is used with
  // the old handle 2, so only the identity can show the difference.
  const WindowIdentity a{token, 5}, b{token, 6}, b_again{token, 9};
  const struct {
    const char* name;
    std::vector<StickerTarget> targets;
    bool ok;
  } installs[] = {
      {"two windows", {{"main", "x", a, 1}, {"overlay-0", "y", b, 2}}, true},
      {"same challenge", {{"main", "x", a, 1}, {"overlay-0", "x", b, 2}}, false},
      {"same generation", {{"main", "x", a, 1}, {"overlay-0", "y", a, 2}}, false},
      {"same handle", {{"main", "x", a, 1}, {"overlay-0", "y", b, 1}}, false},
      {"blank challenge", {{"main", "", a, 1}}, false},
      {"zero handle", {{"main", "x", a, 0}}, false},
      {"empty", {}, false},
  };
  for (const auto& row : installs) {
    StickerPreparationSlot slot;
    EXPECT_EQ(slot.install("4", row.targets).ok(), row.ok) << row.name;
    // A refused set leaves the slot empty, not partly filled. Challenges, identities and handles
    // must each be distinct and set, because an answer is matched to its window by all of them.
    EXPECT_EQ(slot.installed(), row.ok) << row.name;
  }
  StickerPreparationSlot slot;
  ASSERT_TRUE(slot.install("4", installs[0].targets).ok());
  // A filled slot takes no second set, not even the same one; it has to be cleared first, or the
  // answers already received could be lost unnoticed.
  EXPECT_EQ(slot.install("4", installs[0].targets).error(), safety_error(UpdateSafetyError::Kind::StaleInventory));
  // Each refused answer gets one thing wrong in turn: the operation, a label outside the set, the
  // window's identity, then a challenge that belongs to main. None of them uses up the target, as
  // overlay-0 is accepted right after.
  EXPECT_EQ(slot.acknowledge("5", "main", a, 1, "x").error(), safety_error(UpdateSafetyError::Kind::StaleOwner));
  EXPECT_EQ(slot.acknowledge("4", "overlay-3", a, 1, "x").error(), safety_error(UpdateSafetyError::Kind::WrongCaller));
  EXPECT_EQ(slot.acknowledge("4", "overlay-0", b_again, 2, "y").error(),
            safety_error(UpdateSafetyError::Kind::StaleWindow));
  EXPECT_EQ(slot.acknowledge("4", "overlay-0", b, 2, "x").error(), safety_error(UpdateSafetyError::Kind::WrongCaller));
  EXPECT_TRUE(slot.acknowledge("4", "overlay-0", b, 2, "y").ok());
  EXPECT_TRUE(slot.acknowledge("4", "main", a, 1, "x").ok());
  EXPECT_TRUE(slot.all_acknowledged());
  // Once all have answered, the live windows must still be exactly those asked. A window made
  // again, a missing one or another operation each make the inventory stale, although the answers
  // remain.
  EXPECT_TRUE(slot.verify("4", {{"main", {a, 1}}, {"overlay-0", {b, 2}}}).ok());
  EXPECT_EQ(slot.verify("4", {{"main", {a, 1}}, {"overlay-0", {b_again, 2}}}).error(),
            safety_error(UpdateSafetyError::Kind::StaleInventory));
  EXPECT_EQ(slot.verify("4", {{"main", {a, 1}}}).error(), safety_error(UpdateSafetyError::Kind::StaleInventory));
  EXPECT_EQ(slot.verify("3", {{"main", {a, 1}}, {"overlay-0", {b, 2}}}).error(),
            safety_error(UpdateSafetyError::Kind::StaleInventory));
  slot.clear();
  // After clear() the error is StaleOwner and no longer StaleInventory: there is no set to compare
  // with, and an empty slot does not pass as a match for an empty inventory.
  EXPECT_EQ(slot.verify("4", {}).error(), safety_error(UpdateSafetyError::Kind::StaleOwner));
}

}  // namespace
}  // namespace vexlo::update_safety

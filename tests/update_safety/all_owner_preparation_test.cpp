// The hold set of an update's exit on a real registry: the preferences and
// library holds first, the other owners attached between two checks of the
// saved preparation, and any refusal leaving nothing held and the
// preparation cancelled exactly once.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "fixtures.h"
#include "vexlo/update_safety/all_owner_preparation.h"

namespace vexlo::update_safety {
namespace {

using testing::Populated;
using testing::take;

// The steps, holds and cancel callback of one fixture write to the same log, so their order across
// objects can be compared as one list. Holds keep a reference and write again when destroyed, so
// the log has to outlive them.
struct Log {
  std::vector<std::string> lines;
  int cancels = 0;
  // The operation passed to the latest cancel, compared with the saved one to show that the right
  // preparation was ended.
  std::uint64_t cancelled = 0;
};

// A hold that logs its own lifetime. The "drop" line is written by the destructor, so it marks the
// moment the set really let go of the hold, not the moment it was told to.
class LoggedHold final : public InstallHold {
 public:
  // The body reads name_ because the parameter has already been moved from by then.
  LoggedHold(Log& log, std::string name, std::string before) : log_(log), name_(std::move(name)), before_(std::move(before)) {
    log_.lines.push_back("hold " + name_);
  }
  ~LoggedHold() override { log_.lines.push_back("drop " + name_); }
  // An empty before_ passes. Other text comes back as the refusal, which is how a test makes a
  // hold that was taken cleanly fail later, at the exit.
  Result<void> check_before_install() override {
    if (!before_.empty()) return code_only(before_);
    return {};
  }

 private:
  Log& log_;
  std::string name_, before_;
};

// Nothing is logged or held until the returned step is called. A non-empty `fails` returns before
// the hold is made, so a refused step leaves neither a "hold" nor a "drop" line. The strings are
// copied into the step, but the log is captured by reference.
InstallStep step(Log& log, std::string name, std::string fails = "", std::string before = "") {
  return [&log, name, fails, before]() -> Result<std::unique_ptr<InstallHold>> {
    if (!fails.empty()) return code_only(fails);
    return std::unique_ptr<InstallHold>(std::make_unique<LoggedHold>(log, name, before));
  };
}

// Success with a null hold: the owner was asked and had nothing to hold. That is different from a
// refusal, which would be an error result.
InstallStep nothing_to_hold() {
  return []() -> Result<std::unique_ptr<InstallHold>> { return std::unique_ptr<InstallHold>(); };
}

// A saved preparation of the populated registry and its two native entries.
struct Saved : Populated {
  // The tests declare their set after this fixture, so the set is destroyed first and its holds
  // can still write their "drop" lines here.
  Log log;
  std::uint64_t op = 0;
  PreparationParticipant preferences_entry, library_entry;

  // Begins a preparation and acknowledges all its participants, so each test starts from one that
  // is already saved. The acknowledgement must come after the begin, which supplies the operation.
  Saved() {
    const auto begun = take(begin());
    op = begun.operation;
    // The native entries are recognised by kind, 0 for preferences and 1 for library. Other
    // participants are acknowledged below but not kept.
    for (const PreparationParticipant& p : begun.participants) {
      if (p.kind == 0) preferences_entry = p;
      if (p.kind == 1) library_entry = p;
    }
    EXPECT_EQ(testing::text_of(ack_all(op)), "ok");
  }
  // Counts calls, not successes: the registry's answer is dropped, so cancelling a preparation
  // that has already ended still adds one. The callback captures this fixture by pointer, so the
  // fixture must stay in place while a set may use it.
  PreparationCancel cancel() {
    return [this](std::uint64_t operation) {
      ++log.cancels;
      log.lines.push_back("cancel");
      log.cancelled = operation;
      (void)safety.cancel_update_preparation(operation);
    };
  }
  Result<std::unique_ptr<AllOwnerPreparation>> begin_set(AllOwnerGuards guards) {
    return begin_all_owner_preparation(safety, op, preferences_entry, library_entry, guards, cancel());
  }
  Result<std::unique_ptr<AllOwnerPreparation>> begin_set() {
    return begin_set({step(log, "settings"), step(log, "library")});
  }
  // Asks the registry itself rather than the log, so it also holds when a test cancelled the
  // preparation without going through cancel().
  bool aborted() { return take(safety.snapshot_update_phase()).name == UpdatePhase::Name::Aborted; }
};

// The good case that the refusal tables below depart from: both guards made, settings first, and
// nothing cancelled.
TEST(AllOwnerPreparation, BeginHoldsBothGuardsOfTheSavedPreparation) {
  Saved s;
  auto set = s.begin_set();
  ASSERT_TRUE(set.ok()) << text_of_error(set.error());
  EXPECT_TRUE((*set)->has_settings_guard() && (*set)->has_library_guard());
  EXPECT_EQ((*set)->snapshot().operation, s.op);
  EXPECT_EQ((*set)->holds(), 2u);
  // Nothing else attached: the exit cannot prove the other owners quiet.
  EXPECT_EQ(text_of_error((*set)->verify_exit_scope().error()), "UPDATE_EXIT_OWNER_SCOPE_INCOMPLETE");
  EXPECT_EQ(s.log.lines, (std::vector<std::string>{"hold settings", "hold library"}));
  EXPECT_EQ(s.log.cancels, 0);
}

// Each row spoils one thing in an otherwise good begin. The expected lines show how far it got and
// in what order it was undone.
TEST(AllOwnerPreparation, BeginRefusalsDropWhatWasMadeAndCancelOnce) {
  const struct {
    const char* name;
    std::function<void(Saved&, PreparationParticipant&, PreparationParticipant&, AllOwnerGuards&)> arrange;
    std::string text;
    std::vector<std::string> lines;
  } rows[] = {
      {"entries swapped",
       [](Saved&, PreparationParticipant& prefs, PreparationParticipant& lib, AllOwnerGuards&) {
         // The identities are compared before either guard step runs, so the log holds only the
         // cancel and no "hold" line.
         std::swap(prefs, lib);
       },
       "All-owner native request identity mismatch",
       {"cancel"}},
      {"entry of another operation",
       [](Saved&, PreparationParticipant& prefs, PreparationParticipant&, AllOwnerGuards&) { prefs.operation += 1; },
       "All-owner native request identity mismatch",
       {"cancel"}},
      {"preparation no longer saved",
       [](Saved& s, PreparationParticipant&, PreparationParticipant&, AllOwnerGuards&) {
         // This goes straight to the registry and leaves no line in the log. The single "cancel"
         // expected for the row is therefore the one made by the refused begin.
         ASSERT_TRUE(s.safety.cancel_update_preparation(s.op).ok());
       },
       "All-owner snapshot: Core(StaleOperation)",
       {"cancel"}},
      {"settings refused",
       [](Saved& s, PreparationParticipant&, PreparationParticipant&, AllOwnerGuards& g) {
         // The settings step comes first, so its refusal also keeps the library step from running.
         g.settings = step(s.log, "settings", "Wrong native preferences owner");
       },
       "Wrong native preferences owner",
       {"cancel"}},
      {"library refused",
       [](Saved& s, PreparationParticipant&, PreparationParticipant&, AllOwnerGuards& g) {
         // By now the settings guard exists. It must be dropped before the preparation is
         // cancelled, as the expected lines show.
         g.library = step(s.log, "library", "Library changed outside its native owner; recovery required");
       },
       "Library changed outside its native owner; recovery required",
       {"hold settings", "drop settings", "cancel"}},
      {"preparation moved while the library was held",
       [](Saved& s, PreparationParticipant&, PreparationParticipant&, AllOwnerGuards& g) {
         // The preparation is still valid at the first check and moves while this step runs, so
         // only the second check can catch it. The error then reads "snapshot changed" instead of
         // "snapshot". Both guards exist by then and go in reverse order, library before settings.
         g.library = [&s]() -> Result<std::unique_ptr<InstallHold>> {
           auto hold = std::unique_ptr<InstallHold>(std::make_unique<LoggedHold>(s.log, "library", ""));
           // A registration meanwhile cancels the saved preparation.
           EXPECT_TRUE(s.safety.register_coverage_boundary(CoverageBoundary{0, {"hook"}, "evidence"}).ok());
           // The step still succeeds and hands over its hold, so dropping it is up to the begin
           // that called it.
           return hold;
         };
       },
       "All-owner snapshot changed: Core(StaleOperation)",
       {"hold settings", "hold library", "drop library", "drop settings", "cancel"}},
  };
  // A fresh fixture for each row, because every row ends with its preparation aborted.
  for (const auto& row : rows) {
    Saved s;
    // Copies, so a row can alter what is passed in while the fixture keeps the true entries.
    PreparationParticipant prefs = s.preferences_entry, lib = s.library_entry;
    // Both guards succeed by default; a row replaces the one it wants to fail.
    AllOwnerGuards guards{step(s.log, "settings"), step(s.log, "library")};
    row.arrange(s, prefs, lib, guards);
    auto set = begin_all_owner_preparation(s.safety, s.op, prefs, lib, guards, s.cancel());
    ASSERT_FALSE(set.ok()) << row.name;
    EXPECT_EQ(text_of_error(set.error()), row.text) << row.name;
    EXPECT_EQ(s.log.lines, row.lines) << row.name;
    EXPECT_EQ(s.log.cancels, 1) << row.name;
    EXPECT_EQ(s.log.cancelled, s.op) << row.name;
    EXPECT_TRUE(s.aborted()) << row.name;
  }
}

// A second hold for a filled slot: the set lets go of everything, the
// guards included, and the preparation is cancelled once however often
// the set is released afterwards.
TEST(AllOwnerPreparation, AFailedAttachLeavesNoHoldAndCancelsOnce) {
  Saved s;
  auto set = std::move(s.begin_set()).value();
  // The arguments are the slot, the text to answer if that slot is already filled, and the step
  // that makes the hold.
  ASSERT_TRUE(set->attach("jobs", "NLE_UPDATE_JOBS_ALREADY_HELD", step(s.log, "jobs")).ok());
  ASSERT_TRUE(set->attach("quick media", "QUICK_MEDIA_ALREADY_HELD", step(s.log, "quick")).ok());
  // Two guards and two attached holds.
  EXPECT_EQ(set->holds(), 4u);
  // The slot is found filled before the step is called: no "hold again" line appears in the log
  // below.
  EXPECT_EQ(text_of_error(set->attach("quick media", "QUICK_MEDIA_ALREADY_HELD", step(s.log, "again")).error()),
            "QUICK_MEDIA_ALREADY_HELD");
  EXPECT_EQ(set->holds(), 0u);
  EXPECT_FALSE(set->has_settings_guard() || set->has_library_guard());
  EXPECT_TRUE(set->preparation_cancelled());
  EXPECT_TRUE(s.aborted());
  // A failed attach cancels first and then drops in the order the holds were taken. A refused
  // begin does the opposite, dropping first and cancelling last.
  EXPECT_EQ(s.log.lines, (std::vector<std::string>{"hold settings", "hold library", "hold jobs", "hold quick",
                                                   "cancel", "drop settings", "drop library", "drop jobs",
                                                   "drop quick"}));
  // Two more releases and the destructor each get a chance to cancel again; the count below must
  // still be 1.
  set->release_all_holds();
  set->release_all_holds();
  set.reset();
  EXPECT_EQ(s.log.cancels, 1);
}

// Unlike the filled slot above, these attaches go to a free slot and fail in the step itself or in
// a check around it.
TEST(AllOwnerPreparation, AttachRefusals) {
  const struct {
    const char* name;
    // Takes the fixture because the step has to write to the log of the row being run.
    std::function<InstallStep(Saved&)> make;
    std::string text;
    std::vector<std::string> lines;
  } rows[] = {
      {"the owner's own text",
       [](Saved& s) { return step(s.log, "webcam", "NLE_UPDATE_WEBCAM_FROZEN_ELSEWHERE"); },
       "NLE_UPDATE_WEBCAM_FROZEN_ELSEWHERE",
       {"cancel", "drop settings", "drop library"}},
      {"preparation moved while the hold was made",
       [](Saved& s) -> InstallStep {
         // The hold is made and then the preparation moves, so the check after the step fails. The
         // new hold is dropped before the cancel, the two guards after it.
         return [&s]() -> Result<std::unique_ptr<InstallHold>> {
           auto hold = std::unique_ptr<InstallHold>(std::make_unique<LoggedHold>(s.log, "webcam", ""));
           EXPECT_TRUE(s.safety.register_coverage_boundary(CoverageBoundary{3, {"hook"}, "evidence"}).ok());
           return hold;
         };
       },
       "All-owner snapshot changed: Core(StaleOperation)",
       {"hold webcam", "drop webcam", "cancel", "drop settings", "drop library"}},
  };
  for (const auto& row : rows) {
    Saved s;
    auto set = std::move(s.begin_set()).value();
    // Forgets the two "hold" lines of the begin, so a row lists only what the attach caused.
    s.log.lines.clear();
    EXPECT_EQ(text_of_error(set->attach("webcam", "NLE_UPDATE_WEBCAM_ALREADY_HELD", row.make(s)).error()), row.text)
        << row.name;
    EXPECT_EQ(s.log.lines, row.lines) << row.name;
    EXPECT_EQ(set->holds(), 0u) << row.name;
    // Destroying a set whose attach failed must not cancel a second time.
    set.reset();
    EXPECT_EQ(s.log.cancels, 1) << row.name;
  }
  {  // cancelled by someone else before the attach
    Saved s;
    auto set = std::move(s.begin_set()).value();
    ASSERT_TRUE(s.safety.cancel_update_preparation(s.op).ok());
    bool asked = false;
    // Records whether it was called. The check before the step fails here, so an owner must not be
    // asked to hold anything for a preparation that is already gone.
    const InstallStep never = [&asked]() -> Result<std::unique_ptr<InstallHold>> {
      asked = true;
      return std::unique_ptr<InstallHold>();
    };
    EXPECT_EQ(text_of_error(set->attach("webcam", "NLE_UPDATE_WEBCAM_ALREADY_HELD", never).error()),
              "All-owner snapshot: Core(StaleOperation)");
    EXPECT_FALSE(asked);
    EXPECT_EQ(set->holds(), 0u);
  }
}

// Covers a slot filled without a hold, and a hold that refuses only when the exit is checked.
TEST(AllOwnerPreparation, NothingToHoldAndTheExitChecks) {
  Saved s;
  auto set = std::move(s.begin_set({step(s.log, "settings"), step(s.log, "library", "", "Held library changed")}))
                 .value();
  ASSERT_TRUE(set->attach("presentation", "PRESENTATION_PRODUCER_ALREADY_HELD", nothing_to_hold()).ok());
  // attached() counts filled slots and holds() counts real holds: the null hold raises the first
  // to 1 and leaves the second at the two guards.
  EXPECT_EQ(set->attached(), 1u);
  EXPECT_EQ(set->holds(), 2u);
  // The slot is filled even though nothing is held in it.
  EXPECT_EQ(text_of_error(set->attach("presentation", "PRESENTATION_PRODUCER_ALREADY_HELD", nothing_to_hold()).error()),
            "PRESENTATION_PRODUCER_ALREADY_HELD");
  EXPECT_EQ(text_of_error(set->verify_exit_scope().error()),
            "All-owner snapshot: Core(StaleOperation)");  // the failed attach cancelled it

  // A second fixture, since the failed attach above ended the first preparation.
  Saved t;
  auto held = std::move(t.begin_set({step(t.log, "settings"), step(t.log, "library", "", "Held library changed")}))
                  .value();
  // The library hold's own text is answered, although the owner scope is incomplete here too, so
  // the holds are asked before the scope is judged.
  EXPECT_EQ(text_of_error(held->verify_exit_scope().error()), "Held library changed");
  EXPECT_EQ(t.log.cancels, 0);  // a check alone lets nothing go
  // This passes with the same failing library hold, so it does not depend on what
  // check_before_install answers.
  ASSERT_TRUE(held->check_after_attach().ok());
}

// The scope is complete only with all three document flags and a real hold in both recording
// slots. Each failing row takes away exactly one of these five.
TEST(AllOwnerPreparation, TheExitRefusesAnIncompleteOwnerScope) {
  const struct {
    const char* name;
    DocumentCompleteness complete;
    bool worker, webcam;
    std::string text;
  } rows[] = {
      {"everything held", {true, true, true}, true, true, "ok"},
      {"an image-editor document not held", {false, true, true}, true, true, "UPDATE_EXIT_OWNER_SCOPE_INCOMPLETE"},
      {"the editor document not held", {true, false, true}, true, true, "UPDATE_EXIT_OWNER_SCOPE_INCOMPLETE"},
      {"the reels document not held", {true, true, false}, true, true, "UPDATE_EXIT_OWNER_SCOPE_INCOMPLETE"},
      {"no recording worker hold", {true, true, true}, false, true, "UPDATE_EXIT_OWNER_SCOPE_INCOMPLETE"},
      {"no recording webcam hold", {true, true, true}, true, false, "UPDATE_EXIT_OWNER_SCOPE_INCOMPLETE"},
  };
  for (const auto& row : rows) {
    Saved s;
    auto set = std::move(s.begin_set()).value();
    // A false flag leaves the slot unattached, which is not the same as attaching it with nothing
    // to hold; that case follows the loop.
    if (row.worker) {
      ASSERT_TRUE(set->attach(std::string(kRecordingWorkerSlot), "RECORDING_WORKER_CLOSE_ALREADY_HELD",
                              step(s.log, "worker")).ok());
    }
    if (row.webcam) {
      ASSERT_TRUE(set->attach(std::string(kRecordingWebcamSlot), "RECORDING_WEBCAM_ALREADY_HELD",
                              step(s.log, "webcam")).ok());
    }
    set->set_documents_complete(row.complete);
    auto checked = set->verify_exit_scope();
    EXPECT_EQ(checked ? "ok" : text_of_error(checked.error()), row.text) << row.name;
    EXPECT_EQ(s.log.cancels, 0) << row.name;  // a check alone lets nothing go
  }
  // A recording slot attached with nothing to hold proves nothing.
  Saved s;
  auto set = std::move(s.begin_set()).value();
  ASSERT_TRUE(set->attach(std::string(kRecordingWorkerSlot), "RECORDING_WORKER_CLOSE_ALREADY_HELD", nothing_to_hold()).ok());
  ASSERT_TRUE(set->attach(std::string(kRecordingWebcamSlot), "RECORDING_WEBCAM_ALREADY_HELD", step(s.log, "webcam")).ok());
  set->set_documents_complete({true, true, true});
  EXPECT_EQ(text_of_error(set->verify_exit_scope().error()), "UPDATE_EXIT_OWNER_SCOPE_INCOMPLETE");
  // The saved preparation moved: the exit says so before anything else.
  ASSERT_TRUE(s.safety.cancel_update_preparation(s.op).ok());
  // The worker slot still has no real hold, so both refusals apply at once and the stale
  // preparation is the one reported.
  EXPECT_EQ(text_of_error(set->verify_exit_scope().error()), "All-owner snapshot: Core(StaleOperation)");
}

}  // namespace
}  // namespace vexlo::update_safety

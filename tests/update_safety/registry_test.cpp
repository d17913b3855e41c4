// The registry: construction, windows and owners, coverage, and the
// preparation exchange end to end with a hand-moved clock.
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "fixtures.h"
#include "vexlo/update_safety/coverage.h"

namespace vexlo::update_safety {
namespace {

using testing::FakeClock;
using testing::Populated;
using testing::take;
using testing::text_of;

// Windows, leases and owners draw ids from a single counter, so the window gets 1, the lease 2 and
// the owner 3. Finishing the lease does not give its number back.
TEST(Construction, StartsEmptyAndIssuesIdsFromOneSequence) {
  FakeClock clock;
  UpdateSafety safety = UpdateSafety::create_with_clock(clock.fn());
  EXPECT_EQ(take(safety.snapshot_update_phase()).name, UpdatePhase::Name::Idle);
  const auto counts = take(safety.counts());
  EXPECT_EQ(counts.windows + counts.owners + counts.leases + counts.tasks, 0u);

  const WindowIdentity window = take(safety.register_update_window("main", 0));
  EXPECT_EQ(window.id, 1u);
  UpdateLease lease = take(safety.begin_update_lease(TaskKind::Sidecar, "first"));
  EXPECT_EQ(lease.id(), 2u);
  ASSERT_TRUE(run_under_update_lease(lease).ok());
  ASSERT_TRUE(complete_update_lease(std::move(lease), false).ok());
  const OwnerIdentity owner = take(safety.register_update_owner(CallerIdentity::native(NativeComponent::Preferences),
                                                                std::nullopt, 0, {OwnedResource("/a", 0)}));
  EXPECT_EQ(owner.id, 3u);
}

TEST(Construction, RealClockStartsAtZeroAndNeverGoesBack) {
  UpdateSafety safety = UpdateSafety::create();
  const auto first = safety.now();
  ASSERT_TRUE(first.has_value());
  EXPECT_LT(*first, 1000u);  // created a moment ago
  std::uint64_t last = *first;
  for (int i = 0; i < 1000; ++i) {
    const auto now = safety.now();
    ASSERT_TRUE(now.has_value());
    // Equal readings pass, because a tight loop can read the clock several times within one tick;
    // only a smaller reading fails.
    EXPECT_GE(*now, last);
    last = *now;
  }
}

// Both registries come from the same fixture, so an identity has to be refused for belonging
// elsewhere, not because its number happens to be unknown. The error names what the call was
// looking up: a window, an inventory or an owner.
TEST(Construction, IdentitiesOfAnotherRegistryAreStaleEverywhere) {
  Populated a;
  Populated b;
  EXPECT_EQ(text_of(b.safety.set_window_roles(a.main, {0})), "StaleWindow");
  EXPECT_EQ(text_of(b.safety.unregister_update_window(a.main)), "StaleWindow");
  EXPECT_EQ(text_of(b.safety.capture_inventory_witness({a.main})), "StaleInventory");
  EXPECT_EQ(text_of(b.safety.record_owner_revision(a.prefs_caller, a.preferences, 2)), "StaleOwner");
  // The caller here is a window, and it is the caller that fails the lookup, so the answer is
  // StaleWindow even though the call is about an owner.
  EXPECT_EQ(text_of(b.safety.register_update_owner(*a.main_caller, 0, 1, {OwnedResource("/x", 0)})), "StaleWindow");
  auto witness = take(a.safety.capture_inventory_witness(a.windows()));
  EXPECT_EQ(text_of(b.safety.start_update_preparation(witness, 30000)), "StaleInventory");
}

TEST(Windows, LabelsAndRoles) {
  FakeClock clock;
  UpdateSafety safety = UpdateSafety::create_with_clock(clock.fn());
  // The label limit is inclusive: 128 characters pass, 129 are refused, and so is an empty label.
  EXPECT_TRUE(safety.register_update_window(std::string(128, 'w'), 5).ok());
  EXPECT_EQ(text_of(safety.register_update_window(std::string(129, 'w'), 5)), "InvalidIdentity");
  EXPECT_EQ(text_of(safety.register_update_window("", 5)), "InvalidIdentity");
  const WindowIdentity editor = take(safety.register_update_window("nle-editor", 2));
  EXPECT_EQ(text_of(safety.register_update_window("nle-editor", 5)), "Duplicate");
  // Labels compare with case, so this is a new window and not a duplicate of the one above.
  EXPECT_TRUE(safety.register_update_window("NLE-EDITOR", 5).ok());
  const WindowIdentity overlay = take(safety.register_update_window("overlay-0", 5));

  const auto before = take(safety.counts()).inventory_revision;
  EXPECT_TRUE(safety.set_window_roles(editor, {1}).ok());  // class 2 starts with {1}
  // Setting the roles a window already has counts as no change, so the inventory revision must not
  // move.
  EXPECT_EQ(take(safety.counts()).inventory_revision, before);
  EXPECT_EQ(text_of(safety.set_window_roles(editor, {1, 1})), "InvalidIdentity");
  // Role 0 is refused for this class 5 window, while an empty role set is accepted.
  EXPECT_EQ(text_of(safety.set_window_roles(overlay, {0})), "InvalidIdentity");
  EXPECT_TRUE(safety.set_window_roles(overlay, {}).ok());

  // An owner holding role 1 keeps the role on its window.
  const OwnerIdentity project = take(safety.register_update_owner(CallerIdentity::window(editor), 1, 0,
                                                                  {OwnedResource("/p/project.json", 0)}));
  // The set {2} would take away role 1, which the project owner still uses. The set {1, 2} keeps
  // it and adds another, so it is allowed.
  EXPECT_EQ(text_of(safety.set_window_roles(editor, {2})), "MissingOwners");
  EXPECT_TRUE(safety.set_window_roles(editor, {1, 2}).ok());
  // The earlier reading predates the owner as well, so this comparison spans both the registration
  // and the role change.
  EXPECT_GT(take(safety.counts()).inventory_revision, before);
  (void)project;
}

TEST(Owners, RegistrationRules) {
  Populated p;
  const auto native = CallerIdentity::native(NativeComponent::Preferences);
  // The role argument has to fit the caller: a native component passes none, a window must pass
  // one, and it must be a role that window holds. Main holds 0, so asking for 1 fails in the same
  // way.
  EXPECT_EQ(text_of(p.safety.register_update_owner(native, 0, 1, {OwnedResource("/n", 0)})), "WrongCaller");
  EXPECT_EQ(text_of(p.safety.register_update_owner(*p.main_caller, std::nullopt, 1, {OwnedResource("/n", 0)})),
            "WrongCaller");
  EXPECT_EQ(text_of(p.safety.register_update_owner(*p.main_caller, 1, 1, {OwnedResource("/n", 0)})), "WrongCaller");
  // The same caller and role twice.
  EXPECT_EQ(text_of(p.safety.register_update_owner(*p.main_caller, 0, 1, {OwnedResource("/n", 0)})), "Duplicate");
  // A native caller has no role to tell its owners apart, so a second registration by the same
  // component is a duplicate whatever resource it brings.
  EXPECT_EQ(text_of(p.safety.register_update_owner(native, std::nullopt, 1, {OwnedResource("/n", 0)})), "Duplicate");

  const WindowIdentity editor = take(p.safety.register_update_window("nle-editor", 2));
  const auto editor_caller = CallerIdentity::window(editor);
  // One resource, another window, another kind, another spelling of the path.
  EXPECT_EQ(text_of(p.safety.register_update_owner(editor_caller, 1, 1, {OwnedResource("/docs//editor.vxproj/", 7)})),
            "Duplicate");
  // Duplicates are also looked for inside one request: /q/./a and /q/a are the same path.
  EXPECT_EQ(text_of(p.safety.register_update_owner(editor_caller, 1, 1, {OwnedResource("/q/a", 0), OwnedResource("/q/./a", 1)})),
            "Duplicate");
  EXPECT_EQ(text_of(p.safety.register_update_owner(editor_caller, 1, 1, {})), "InvalidIdentity");
  // The revision limit is exclusive. The limit itself is refused here, and one below it is
  // accepted in the registration further down.
  EXPECT_EQ(text_of(p.safety.register_update_owner(editor_caller, 1, UpdateSafety::kRevisionLimit, {OwnedResource("/q", 0)})),
            "InvalidIdentity");
  // Case is significant in paths.
  const OwnerIdentity project = take(p.safety.register_update_owner(editor_caller, 1, UpdateSafety::kRevisionLimit - 1,
                                                                    {OwnedResource("/DOCS/editor.vxproj", 0)}));

  // Recording the current revision again is fine; only a lower one counts as going backwards.
  EXPECT_EQ(text_of(p.safety.record_owner_revision(editor_caller, project, UpdateSafety::kRevisionLimit - 1)), "ok");
  // Revision 5 would also be a step back, yet the answer is WrongCaller, so the caller is checked
  // before the revision.
  EXPECT_EQ(text_of(p.safety.record_owner_revision(*p.main_caller, project, 5)), "WrongCaller");
  EXPECT_EQ(text_of(p.safety.record_owner_revision(editor_caller, project, 5)), "Core(RevisionWentBackwards)");
  EXPECT_EQ(text_of(p.safety.retire_update_owner(*p.main_caller, project)), "WrongCaller");
  EXPECT_TRUE(p.safety.retire_update_owner(editor_caller, project).ok());
  EXPECT_EQ(text_of(p.safety.retire_update_owner(editor_caller, project)), "StaleOwner");
}

TEST(Owners, DestroyingAWindowRetiresItsOwners) {
  Populated p;
  const auto before = take(p.safety.counts());
  ASSERT_TRUE(p.safety.unregister_update_window(p.main).ok());
  const auto after = take(p.safety.counts());
  EXPECT_EQ(after.windows, before.windows - 1);
  // Only one of the fixture's owners belongs to the main window. The two native owners have no
  // window and stay.
  EXPECT_EQ(after.owners, before.owners - 1);
  EXPECT_EQ(text_of(p.safety.unregister_update_window(p.main)), "StaleWindow");
}

TEST(Owners, DestroyingAWindowDuringACloseStillRetiresItsOwners) {
  Populated p;
  const WindowIdentity editor = take(p.safety.register_update_window("nle-editor", 2));
  const auto editor_caller = CallerIdentity::window(editor);
  const OwnerIdentity project = take(p.safety.register_update_owner(editor_caller, 1, 1, {OwnedResource("/p/project.json", 0)}));
  // The witness has to name both open windows, since one that leaves a window out is refused as
  // stale.
  const auto op = take(p.safety.start_update_preparation(take(p.safety.capture_inventory_witness({p.main, editor})), 30000)).operation;
  ASSERT_EQ(text_of(p.ack_all(op)), "ok");
  // ack_all serves the fixture's own three owners. The project owner was added by this test, so it
  // must be saved and acknowledged separately before a close can be planned.
  ASSERT_EQ(text_of(p.save_and_ack(editor_caller, project, op, 1, {"/p/project.json"})), "ok");
  ASSERT_TRUE(p.safety.admit_update_close(take(p.safety.plan_update_close(op)), {editor}).ok());
  ASSERT_TRUE(p.safety.unregister_update_window(editor).ok());
  // The owner has gone together with its window, but the caller is looked up first, so the error
  // is StaleWindow and not StaleOwner.
  EXPECT_EQ(text_of(p.safety.retire_update_owner(editor_caller, project)), "StaleWindow");
  const auto counts = take(p.safety.counts());
  // Four owners less the project owner leaves three, and two windows less the editor leaves main.
  EXPECT_EQ(counts.owners, 3u);
  EXPECT_EQ(counts.windows, 1u);
  // A changed inventory gives the preparation up; no window had closed yet,
  // so the close record goes with it.
  EXPECT_FALSE(counts.close_record);
  EXPECT_TRUE(take(p.safety.snapshot_update_phase()).is(UpdatePhase::Name::Aborted, op));
}

TEST(Owners, ResourcesCompareAsPaths) {
  struct Case {
    const char* a;
    const char* b;
    bool same;
  };
  // The comparison works on the text of the path. Repeated slashes, a trailing slash and inner "."
  // segments are dropped; case, a leading "./", ".." and the difference between relative and
  // absolute paths all still count. So /a/../b is not taken for /b.
  const Case cases[] = {
      {"/a/b", "/a/b", true},        {"/a//b", "/a/b", true},  {"/a/b/", "/a/b", true},
      {"/a/./b", "/a/b", true},      {"/a/B", "/a/b", false},  {"a/b", "/a/b", false},
      {"./a", "a", false},           {"/a/../b", "/b", false}, {"//a", "/a", true},
  };
  // The two sides get different kinds, 0 and 9, so each expected match also shows that the kind
  // plays no part.
  for (const Case& c : cases)
    EXPECT_EQ(OwnedResource(c.a, 0).same_resource(OwnedResource(c.b, 9)), c.same) << c.a << " vs " << c.b;
}

// The call is refused and still has an effect. The owner has reported a change that cannot be
// recorded, so the running preparation can no longer vouch for it and ends as Cancelled.
TEST(Owners, RevisionOutOfRangeCancelsAPreparationInFlight) {
  Populated p;
  const auto begun = take(p.begin());
  EXPECT_EQ(text_of(p.safety.record_owner_revision(p.prefs_caller, p.preferences, UpdateSafety::kRevisionLimit)),
            "InvalidIdentity");
  const auto phase = take(p.safety.snapshot_update_phase());
  EXPECT_TRUE(phase.is(UpdatePhase::Name::Aborted, begun.operation));
  EXPECT_EQ(phase.reason.debug_text(), "Cancelled");
}

TEST(Coverage, MissingBoundariesAndWitnesses) {
  Populated p;
  // The missing boundaries are listed in index order from 0 to 13. That is how the gaps left at 3
  // and 7 below turn into NleRevisionAndSave and CaptureAndOcrAdmissions.
  EXPECT_EQ(text_of(p.safety.verify_update_coverage()),
            "MissingCoverage([WindowCreateDestroyInventory, SettingsRevisionAndSave, EditorRevisionAndSave, "
            "NleRevisionAndSave, ReelsRevisionAndSave, PresentationRevisionAndSave, SharedLibraryOwnerAndWriters, "
            "CaptureAndOcrAdmissions, RecordingAndFinalizationAdmissions, ExportAndWebcamAdmissions, "
            "ModelFontAndMediaSidecars, AllNativeFileWriters, DurableFileReplacement, "
            "ControlledExitAndInstallationLock])");
  for (std::uint8_t i = 0; i < 14; ++i)
    if (i != 3 && i != 7) {
      ASSERT_TRUE(p.safety.register_coverage_boundary({i, {"hook"}, "proof"}).ok());
    }
  // Index 20 lies outside the required 0 to 13. It is accepted and stored, but it fills no gap.
  ASSERT_TRUE(p.safety.register_coverage_boundary({20, {"extra"}, "proof"}).ok());
  EXPECT_EQ(text_of(p.safety.verify_update_coverage()), "MissingCoverage([NleRevisionAndSave, CaptureAndOcrAdmissions])");
  ASSERT_TRUE(p.safety.register_coverage_boundary({3, {"hook"}, "proof"}).ok());
  ASSERT_TRUE(p.safety.register_coverage_boundary({7, {"hook"}, "proof"}).ok());
  EXPECT_TRUE(p.safety.verify_update_coverage().ok());

  const auto count = take(p.safety.counts()).coverage_boundaries;
  const auto revision = take(p.safety.counts()).coverage_revision;
  // Registering an index again replaces its entry, so the count stays the same. The revision still
  // rises by one, which is what makes earlier coverage witnesses stale.
  ASSERT_TRUE(p.safety.register_coverage_boundary({13, {"again"}, "proof"}).ok());
  EXPECT_EQ(take(p.safety.counts()).coverage_boundaries, count);
  EXPECT_EQ(take(p.safety.counts()).coverage_revision, revision + 1);
}

TEST(Coverage, SnapshotListsTheMissingAndCopiesTheRegistered) {
  Populated p;
  CoverageSnapshot none = take(p.safety.snapshot_update_coverage());
  EXPECT_EQ(none.missing, (std::vector<std::uint8_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13}));
  EXPECT_TRUE(none.registered.empty());
  // The second participant contains commas and braces. It must come back as one string, so
  // participants may not be joined and split again on the way through.
  const std::vector<std::string> editor = {
      "nle::update_export_admission",
      "nle::{prepare_update_job_inventory,prepare_update_webcam_inventory,prepare_update_standalone_inventory}"};
  ASSERT_TRUE(p.safety.register_coverage_boundary({9, editor, "the editor's admissions refuse while frozen"}).ok());
  ASSERT_TRUE(p.safety.register_coverage_boundary({2, {"hook"}, "proof"}).ok());
  CoverageSnapshot two = take(p.safety.snapshot_update_coverage());
  EXPECT_EQ(two.missing, (std::vector<std::uint8_t>{0, 1, 3, 4, 5, 6, 7, 8, 10, 11, 12, 13}));
  ASSERT_EQ(two.registered.size(), 2u);
  // Index 9 was registered before index 2, but the snapshot is ordered by index and not by time.
  EXPECT_EQ(two.registered[0].index, 2);
  EXPECT_EQ(two.registered[1].index, 9);
  EXPECT_EQ(two.registered[1].participants, editor);
  EXPECT_EQ(two.registered[1].evidence, "the editor's admissions refuse while frozen");
  p.register_all_boundaries();
  CoverageSnapshot all = take(p.safety.snapshot_update_coverage());
  EXPECT_TRUE(all.missing.empty());
  // Indexes 2 and 9 are covered twice by now and still count once each, giving 14 entries.
  EXPECT_EQ(all.registered.size(), 14u);
}

// Even a boundary registered for the first time changes the coverage, so a preparation already
// under way is aborted. Boundaries therefore have to be registered before a preparation starts.
TEST(Coverage, RegisteringCancelsARunningPreparation) {
  Populated p;
  const auto begun = take(p.begin());
  ASSERT_TRUE(p.safety.register_coverage_boundary({0, {"hook"}, "proof"}).ok());
  EXPECT_TRUE(take(p.safety.snapshot_update_phase()).is(UpdatePhase::Name::Aborted, begun.operation));
}

TEST(Coverage, DeclarationsMustCarryEvidence) {
  Populated p;
  struct Case {
    std::vector<std::string> participants;
    std::string evidence;
    const char* result;
  };
  // Text counts as blank when it holds nothing but whitespace, and that includes Unicode spaces,
  // so an ASCII-only test would let two of these cases through. One blank participant spoils the
  // whole list, while spaces around real text do no harm.
  const Case cases[] = {
      {{}, "proof", "UPDATE_HOOK_EVIDENCE_INVALID"},
      {{" \t "}, "proof", "UPDATE_HOOK_EVIDENCE_INVALID"},
      {{"CaptureWork::reserve", ""}, "proof", "UPDATE_HOOK_EVIDENCE_INVALID"},
      {{"CaptureWork::reserve"}, "\xE3\x80\x80", "UPDATE_HOOK_EVIDENCE_INVALID"},  // ideographic space
      {{"CaptureWork::reserve"}, "\xC2\xA0\n", "UPDATE_HOOK_EVIDENCE_INVALID"},
      {{" CaptureWork::reserve "}, " lease around every capture ", "ok"},
  };
  for (const Case& c : cases) {
    auto r = install_coverage_boundary(p.safety, 7, c.participants, c.evidence);
    EXPECT_EQ(r.ok() ? std::string("ok") : text_of_error(r.error()), c.result) << c.evidence;
  }
  // Of all the cases only the last one registers anything. Other boundaries are still missing at
  // this point, so the test looks for the absence of this one name instead of expecting ok.
  EXPECT_EQ(text_of(p.safety.verify_update_coverage()).find("CaptureAndOcrAdmissions"), std::string::npos);
}

TEST(Preparation, StartRefusals) {
  FakeClock clock;
  UpdateSafety safety = UpdateSafety::create_with_clock(clock.fn());
  auto empty = take(safety.capture_inventory_witness({}));
  EXPECT_EQ(text_of(safety.start_update_preparation(empty, 30000)), "MissingOwners");

  take(safety.register_update_owner(CallerIdentity::native(NativeComponent::Preferences), std::nullopt, 0,
                                    {OwnedResource("/s", 0)}));
  // The preferences owner alone is not enough. The witness is taken anew so that the refusal is
  // about missing owners and not about an outdated inventory.
  EXPECT_EQ(text_of(safety.start_update_preparation(take(safety.capture_inventory_witness({})), 30000)), "MissingOwners");

  Populated p;
  EXPECT_EQ(text_of(p.begin(0)), "Core(InvalidDeadline)");
  // A witness taken before a window opened.
  auto witness = take(p.safety.capture_inventory_witness(p.windows()));
  take(p.safety.register_update_window("overlay-0", 5));
  EXPECT_EQ(text_of(p.safety.start_update_preparation(witness, 30000)), "StaleInventory");
  // A witness must name every open window, and the fixture's list lacks the overlay that was just
  // opened.
  EXPECT_EQ(text_of(p.safety.capture_inventory_witness(p.windows())), "StaleInventory");
  // Two windows are open and the list has two entries, so comparing sizes would accept it. The
  // repeated entry itself has to be noticed.
  EXPECT_EQ(text_of(p.safety.capture_inventory_witness({p.main, p.main})), "StaleInventory");
}

TEST(Preparation, MainWindowRoleNeedsItsOwner) {
  FakeClock clock;
  UpdateSafety safety = UpdateSafety::create_with_clock(clock.fn());
  const WindowIdentity main = take(safety.register_update_window("main", 0));
  ASSERT_TRUE(safety.set_window_roles(main, {0}).ok());
  take(safety.register_update_owner(CallerIdentity::native(NativeComponent::Preferences), std::nullopt, 0,
                                    {OwnedResource("/s", 0)}));
  take(safety.register_update_owner(CallerIdentity::native(NativeComponent::UserLibrary), std::nullopt, 0,
                                    {OwnedResource("/l", 0)}));
  auto witness = take(safety.capture_inventory_witness({main}));
  // Both native owners are present, so what is missing is the owner for role 0 of the main window.
  // A role set on a window calls for an owner even if none was ever registered.
  EXPECT_EQ(text_of(safety.start_update_preparation(witness, 30000)), "MissingOwners");
  take(safety.register_update_owner(CallerIdentity::window(main), 0, 0, {OwnedResource("/e", 0)}));
  // The owner was added after the first witness, so a new one is needed to cover it.
  witness = take(safety.capture_inventory_witness({main}));
  EXPECT_TRUE(safety.start_update_preparation(witness, 30000).ok());
}

TEST(Preparation, ParticipantsInOwnerOrder) {
  Populated p;
  const auto begun = take(p.begin());
  // Operations have their own numbering. The fixture has already used up registry ids for its
  // window and owners, yet the first operation is 1.
  EXPECT_EQ(begun.operation, 1u);
  ASSERT_EQ(begun.participants.size(), 3u);
  EXPECT_EQ(begun.participants[0].kind, 0);
  EXPECT_EQ(begun.participants[1].kind, 1);
  EXPECT_EQ(begun.participants[2].kind, 2);
  EXPECT_EQ(begun.participants[2].window_label, std::optional<std::string>("main"));
  // The native participants come first and carry no window label; the main window's owner follows
  // them.
  EXPECT_FALSE(begun.participants[0].window_label.has_value());
  EXPECT_EQ(begun.participants[2].owner, p.editor);
  // A second start does not replace the running preparation; it is turned away.
  EXPECT_EQ(text_of(p.begin()), "Core(Gated)");
}

// The order matters throughout: boundaries first, since registering one later would cancel; then
// start, strict saves, Ready from each owner, the close plan, and last the installation with a
// coverage witness.
TEST(Preparation, FullRoadToInstalling) {
  Populated p;
  p.register_all_boundaries();
  const auto begun = take(p.begin());
  const auto op = begun.operation;
  // This lists the roles still waiting to be ready. It starts with all three and is empty once
  // everyone has acknowledged.
  EXPECT_EQ(take(p.safety.preparation_owner_roles(op)), (std::vector<std::uint8_t>{0, 1, 2}));
  // No close can be planned until all owners are ready.
  EXPECT_EQ(text_of(p.safety.plan_update_close(op)), "MissingOwners");

  // Ready before the strict save → MissingNativeSave, preparation stays.
  EXPECT_EQ(text_of(p.safety.acknowledge_owner_ready(p.prefs_caller, {p.preferences, op, 1})), "MissingNativeSave");
  EXPECT_TRUE(take(p.safety.snapshot_update_phase()).is(UpdatePhase::Name::Preparing, op));
  // One of two resources saved is not enough.
  ASSERT_TRUE(is_safety_error(p.save_and_ack(p.prefs_caller, p.preferences, op, 1, {"/cfg/settings.json"}).error(),
      UpdateSafetyError::Kind::MissingNativeSave));

  ASSERT_EQ(text_of(p.ack_all(op)), "ok");
  EXPECT_TRUE(take(p.safety.snapshot_update_phase()).is(UpdatePhase::Name::Saved, op));
  EXPECT_TRUE(take(p.safety.preparation_owner_roles(op)).empty());
  // A strict save after Ready is gated.
  EXPECT_EQ(text_of(p.safety.begin_strict_preparation_save(p.prefs_caller, {p.preferences, op, 1},
                                                           OwnedResource("/cfg/settings.json", 0))),
            "Core(Gated)");

  const ClosePlan plan = take(p.safety.plan_update_close(op));
  EXPECT_EQ(plan.window_ids, (std::set<std::uint64_t>{p.main.id}));
  EXPECT_EQ(plan.owners.size(), 3u);
  EXPECT_TRUE(p.safety.verify_saved_preparation(plan).ok());

  // A coverage witness taken before another registration is stale — and the
  // registration itself cancels the saved preparation.
  const CoverageWitness coverage = take(p.safety.verify_update_coverage());
  EXPECT_EQ(take(p.safety.begin_update_installation(plan, coverage)), op);
  EXPECT_TRUE(take(p.safety.snapshot_update_phase()).is(UpdatePhase::Name::Installing, op));

  // From now on every change is refused.
  EXPECT_EQ(text_of(p.safety.register_update_window("late", 5)), "ResourceBusy");
  EXPECT_EQ(text_of(p.safety.record_owner_revision(p.prefs_caller, p.preferences, 2)), "ResourceBusy");
  EXPECT_EQ(text_of(p.safety.begin_update_lease(TaskKind::Capture, "late capture")), "Core(Gated)");
  EXPECT_EQ(text_of(p.safety.cancel_update_preparation(op)), "Core(HandoffAlreadyStarted)");
  // The same plan and witness worked a moment ago; a handoff can start only once.
  EXPECT_EQ(text_of(p.safety.begin_update_installation(plan, coverage)), "Core(HandoffAlreadyStarted)");
  // A destroyed window still leaves, but its owners cannot: the coordinator refuses.
  EXPECT_EQ(text_of(p.safety.unregister_update_window(p.main)), "Core(HandoffAlreadyStarted)");
}

TEST(Preparation, StaleCoverageWitness) {
  Populated p;
  p.register_all_boundaries();
  const CoverageWitness coverage = take(p.safety.verify_update_coverage());
  // This must come before the start. During a preparation it would cancel the operation, and the
  // test would never reach the stale witness.
  ASSERT_TRUE(p.safety.register_coverage_boundary({13, {"again"}, "proof"}).ok());
  const auto op = take(p.begin()).operation;
  ASSERT_EQ(text_of(p.ack_all(op)), "ok");
  const ClosePlan plan = take(p.safety.plan_update_close(op));
  EXPECT_EQ(text_of(p.safety.begin_update_installation(plan, coverage)), "StaleCoverage");
  // A stale witness is refused without harm to the saved preparation, which stays Saved.
  EXPECT_TRUE(take(p.safety.snapshot_update_phase()).is(UpdatePhase::Name::Saved, op));
}

TEST(Preparation, DeadlineFollowsTheInjectedClock) {
  Populated p;
  const auto op = take(p.begin()).operation;  // at t=1000, deadline 31000
  // The preparation began at 1000 with 30000 allowed, so 30999 is the last good moment and 31000
  // is already too late.
  p.clock.set(30999);
  EXPECT_TRUE(p.safety.enforce_preparation_deadline(op).ok());
  p.clock.set(31000);
  EXPECT_EQ(text_of(p.safety.enforce_preparation_deadline(op)), "Core(Aborted(TimedOut))");
  // The first call has ended the operation, so asking again finds nothing running under that id.
  EXPECT_EQ(text_of(p.safety.enforce_preparation_deadline(op)), "Core(StaleOperation)");
  const auto phase = take(p.safety.snapshot_update_phase());
  EXPECT_TRUE(phase.is(UpdatePhase::Name::Aborted, op));
  EXPECT_EQ(phase.reason.debug_text(), "TimedOut");
  // The next preparation gets the next id.
  EXPECT_EQ(take(p.begin()).operation, op + 1);
}

TEST(Preparation, AcknowledgementAtTheDeadlineTimesOut) {
  Populated p;
  const auto op = take(p.begin()).operation;
  ASSERT_TRUE(p.save_and_ack(p.prefs_caller, p.preferences, op, 1, {"/cfg/settings.json", "/cfg/usage.json"}).ok());
  // Strict save of the library confirmed, then the clock reaches the deadline.
  auto lease = take(p.safety.begin_strict_preparation_save(p.library_caller, {p.library, op, 1},
                                                           OwnedResource("/data/library.json", 0)));
  ASSERT_TRUE(run_under_update_lease(lease).ok());
  ASSERT_TRUE(complete_update_lease(std::move(lease), false).ok());
  p.clock.set(31000);
  // The save was confirmed in time, but only the acknowledgement counts as Ready, and it checks
  // the deadline for itself.
  EXPECT_EQ(text_of(p.safety.acknowledge_owner_ready(p.library_caller, {p.library, op, 1})), "Core(Aborted(TimedOut))");
}

TEST(Preparation, FailedSaveAbortsNamingTheOwner) {
  Populated p;
  const auto op = take(p.begin()).operation;
  // The abort reason carries the owner's id as quoted text, so the expected string is built from
  // the number.
  const std::string expected = "Core(Aborted(SaveFailed(\"" + std::to_string(p.editor.id) + "\")))";
  EXPECT_EQ(text_of(p.safety.report_owner_save_failure(*p.main_caller, {p.editor, op, 1})), expected);
  EXPECT_EQ(text_of(p.safety.report_owner_save_failure(*p.main_caller, {p.editor, op, 1})), "Core(StaleOperation)");
}

TEST(Preparation, ChangedRevisionOnReadyCancels) {
  Populated p;
  const auto op = take(p.begin()).operation;
  auto lease = take(p.safety.begin_strict_preparation_save(p.library_caller, {p.library, op, 1},
                                                           OwnedResource("/data/library.json", 0)));
  ASSERT_TRUE(run_under_update_lease(lease).ok());
  ASSERT_TRUE(complete_update_lease(std::move(lease), false).ok());
  // The save was made at revision 1 and Ready claims 2, so what was saved is no longer what the
  // owner holds. The error is the same as for a Ready sent too early, but here the preparation is
  // cancelled instead of kept waiting.
  EXPECT_EQ(text_of(p.safety.acknowledge_owner_ready(p.library_caller, {p.library, op, 2})), "MissingNativeSave");
  EXPECT_EQ(take(p.safety.snapshot_update_phase()).reason.debug_text(), "Cancelled");
}

TEST(Preparation, UnconfirmedStrictSaveCancels) {
  Populated p;
  const auto op = take(p.begin()).operation;
  auto lease = take(p.safety.begin_strict_preparation_save(p.library_caller, {p.library, op, 1},
                                                           OwnedResource("/data/library.json", 0)));
  ASSERT_TRUE(run_under_update_lease(lease).ok());
  // The work under the lease ran, but the caller reports it as failed. Completing the lease still
  // succeeds; the effect shows in the preparation, which is aborted.
  ASSERT_TRUE(complete_update_lease(std::move(lease), /*failed=*/true).ok());
  EXPECT_TRUE(take(p.safety.snapshot_update_phase()).is(UpdatePhase::Name::Aborted, op));
  EXPECT_EQ(text_of(p.safety.acknowledge_owner_ready(p.library_caller, {p.library, op, 1})), "Core(StaleOperation)");
}

TEST(Preparation, StrictSaveAfterTheDeadline) {
  Populated p;
  const auto op = take(p.begin()).operation;
  p.clock.set(31000);
  // Nobody has called enforce_preparation_deadline here. Beginning a strict save checks the clock
  // itself and aborts the operation.
  EXPECT_EQ(text_of(p.safety.begin_strict_preparation_save(p.library_caller, {p.library, op, 1},
                                                           OwnedResource("/data/library.json", 0))),
            "Core(Aborted(TimedOut))");
  EXPECT_EQ(take(p.safety.snapshot_update_phase()).reason.debug_text(), "TimedOut");
}

TEST(Preparation, StrictSaveWitnessChecks) {
  Populated p;
  const auto op = take(p.begin()).operation;
  // Revision, resource and caller must all match the owner, and a mismatch in any of them gives
  // WrongCaller. None of these refusals ends the preparation, as the valid save further down
  // shows.
  EXPECT_EQ(text_of(p.safety.begin_strict_preparation_save(p.library_caller, {p.library, op, 2},
                                                           OwnedResource("/data/library.json", 0))),
            "WrongCaller");
  EXPECT_EQ(text_of(p.safety.begin_strict_preparation_save(p.library_caller, {p.library, op, 1},
                                                           OwnedResource("/data/other.json", 0))),
            "WrongCaller");
  EXPECT_EQ(text_of(p.safety.begin_strict_preparation_save(p.prefs_caller, {p.library, op, 1},
                                                           OwnedResource("/data/library.json", 0))),
            "WrongCaller");
  EXPECT_EQ(text_of(p.safety.begin_strict_preparation_save(p.library_caller, {p.library, op + 1, 1},
                                                           OwnedResource("/data/library.json", 0))),
            "Core(StaleOperation)");
  auto first = take(p.safety.begin_strict_preparation_save(p.library_caller, {p.library, op, 1},
                                                           OwnedResource("/data/library.json", 0)));
  // A file can be under one strict save at a time. The doubled slash is the same path, so the
  // second request is busy.
  EXPECT_EQ(text_of(p.safety.begin_strict_preparation_save(p.library_caller, {p.library, op, 1},
                                                           OwnedResource("/data//library.json", 0))),
            "ResourceBusy");
  EXPECT_TRUE(release_update_lease(std::move(first)).ok());
}

TEST(Preparation, CloseRecordFlow) {
  Populated p;
  const WindowIdentity overlay = take(p.safety.register_update_window("overlay-0", 5));
  const auto op = take(p.safety.start_update_preparation(take(p.safety.capture_inventory_witness({p.main, overlay})), 30000)).operation;
  // The overlay has no owner, so the fixture's three acknowledgements are enough to reach Saved.
  ASSERT_EQ(text_of(p.ack_all(op)), "ok");
  const ClosePlan plan = take(p.safety.plan_update_close(op));
  ASSERT_TRUE(p.safety.admit_update_close(plan, {overlay}).ok());
  EXPECT_TRUE(take(p.safety.counts()).close_record);

  // While the close runs, new work and registrations are refused.
  EXPECT_EQ(text_of(p.safety.begin_update_lease(TaskKind::Capture, "capture")), "ResourceBusy");
  EXPECT_EQ(text_of(p.safety.register_update_window("overlay-1", 5)), "ResourceBusy");
  EXPECT_EQ(text_of(p.safety.plan_update_close(op)), "MissingOwners");

  ASSERT_TRUE(p.safety.record_window_closed(overlay).ok());
  EXPECT_EQ(text_of(p.safety.record_window_closed(overlay)), "StaleWindow");  // already closed; resets
  // A window has closed: cancelling keeps the close record and refuses.
  EXPECT_EQ(text_of(p.safety.cancel_update_preparation(op)), "ResourceBusy");
  EXPECT_TRUE(take(p.safety.counts()).close_record);
}

TEST(Preparation, CancelDropsAnUnusedCloseRecord) {
  Populated p;
  const auto op = take(p.begin()).operation;
  ASSERT_EQ(text_of(p.ack_all(op)), "ok");
  const ClosePlan plan = take(p.safety.plan_update_close(op));
  ASSERT_TRUE(p.safety.admit_update_close(plan, {p.main}).ok());
  EXPECT_TRUE(p.safety.cancel_update_preparation(op).ok());
  EXPECT_FALSE(take(p.safety.counts()).close_record);
  // With the record gone and the preparation cancelled, ordinary work is admitted again.
  EXPECT_TRUE(p.safety.begin_update_lease(TaskKind::Capture, "capture").ok());
}

}  // namespace
}  // namespace vexlo::update_safety

// Preference writes under update safety: leases around every change, owner
// revisions, and refusals while an update is being prepared.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include "vexlo/settings/preferences_owner.h"
#include "vexlo/settings/settings_service.h"
#include "vexlo/update_safety/all_owner_preparation.h"

namespace vexlo::settings {
namespace {

namespace us = update_safety;

// Sets up loaded preference documents, an UpdateSafety and an owner registered with it, all on a
// folder named after the test. The helpers play the part of the user library, the second owner a
// preparation has to hear from.
class GuardedPreferences : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = std::filesystem::path(std::getenv("VEXLO_TEST_TMP")) /
            ::testing::UnitTest::GetInstance()->current_test_info()->name();
    setenv("XDG_CONFIG_HOME", root_.c_str(), 1);
    std::filesystem::create_directories(root_ / "vexlo");
    {
      // The inner block frees both locks before the owner is registered with the same coordinator.
      // Inside it the settings lock comes first and usage_mutex second.
      auto guard = docs_.coordinator->lock_settings();
      docs_.replace_app_settings(*load_startup_settings(**guard));
      std::lock_guard<std::mutex> lock(docs_.usage_mutex);
      docs_.usage = *load_usage_statistics(**guard);
    }
    // Registered with the two files under this test's configuration folder, the ones the tests
    // later look for.
    auto owner = PreferencesUpdateOwner::register_owner(docs_.coordinator, safety_, (root_ / "vexlo/settings.json").string(),
                                                        (root_ / "vexlo/usage-statistics.json").string());
    ASSERT_TRUE(owner.ok()) << owner.error().message;
    owner_ = *owner;
  }
  // Captures the theme by value, so the change can run later and on another thread after the
  // caller's string is gone.
  static SettingsChange set_theme(std::string theme) {
    return [theme](Settings s) -> Result<Settings> {
      s.interfaceTheme = theme;
      return s;
    };
  }
  // The preferences' participant of a preparation begun now.
  us::PreparationParticipant begin_and_find() {
    us::PreparationParticipant mine;
    // Some tests call this once per loop round on the same safety_, while the library must be
    // registered only once.
    if (!library_registered_) {
      EXPECT_TRUE(safety_
                      .register_update_owner(us::CallerIdentity::native(us::NativeComponent::UserLibrary), std::nullopt,
                                             0, {us::OwnedResource((root_ / "library.json").string(), 0)})
                      .ok());
    }
    library_registered_ = true;
    auto begun = safety_.start_update_preparation(*safety_.capture_inventory_witness({}), 30000);
    EXPECT_TRUE(begun.ok());
    for (const us::PreparationParticipant& p : begun->participants) {
      // Kind 0 is the preferences' entry and kind 1 the library's. The order of the list is not
      // relied on.
      if (p.kind == 0) mine = p;
      if (p.kind == 1) library_ = p;
    }
    return mine;
  }
  // A preparation saved by both native owners; the preferences' entry.
  us::PreparationParticipant saved_preparation() {
    const us::PreparationParticipant mine = begin_and_find();
    EXPECT_TRUE(owner_->prepare(docs_, mine).ok());
    const auto caller = us::CallerIdentity::native(us::NativeComponent::UserLibrary);
    // Names the owner, the operation and the revision together, so the save belongs to this
    // preparation and not to an earlier one.
    const us::SaveWitness witness{library_.owner, library_.operation, library_.revision};
    auto lease = safety_.begin_strict_preparation_save(caller, witness,
                                                      us::OwnedResource((root_ / "library.json").string(), 0));
    EXPECT_TRUE(lease.ok());
    EXPECT_TRUE(us::run_under_update_lease(*lease).ok());
    // Completion takes the lease over by move, so it must not be used afterwards.
    EXPECT_TRUE(us::complete_update_lease(std::move(*lease), false).ok());
    EXPECT_TRUE(safety_.acknowledge_owner_ready(caller, witness).ok());
    // Reached only now that both owners have acknowledged; prepare_close refuses before that, as
    // CloseHoldRefusals shows.
    EXPECT_EQ(safety_.snapshot_update_phase()->name, us::UpdatePhase::Name::Saved);
    return mine;
  }
  // Filled by begin_and_find and valid for the latest preparation only.
  us::PreparationParticipant library_;
  bool library_registered_ = false;
  // The short form for tests that need no participant. It registers the library without setting
  // library_registered_, so do not combine it with begin_and_find in one test, which would
  // register the library again.
  void begin_preparation() {
    // A preparation needs every native owner; the user library is the other.
    ASSERT_TRUE(safety_
                    .register_update_owner(us::CallerIdentity::native(us::NativeComponent::UserLibrary), std::nullopt, 0,
                                           {us::OwnedResource((root_ / "library.json").string(), 0)})
                    .ok());
    auto witness = safety_.capture_inventory_witness({});
    ASSERT_TRUE(witness.ok());
    ASSERT_TRUE(safety_.start_update_preparation(*witness, 30000).ok());
  }

  std::filesystem::path root_;
  PreferenceDocuments docs_;
  us::UpdateSafety safety_ = us::new_update_safety();
  // Declared last and so destroyed first, before the documents and the UpdateSafety it was
  // registered with.
  std::shared_ptr<PreferencesUpdateOwner> owner_;
};

TEST_F(GuardedPreferences, ChangesAreWrittenUnderLeasesAndLeaveNoLeaseBehind) {
  ASSERT_TRUE(owner_->patch(docs_, set_theme("dark"), PersistMode::Write).ok());
  EXPECT_EQ(docs_.snapshot_settings().interfaceTheme, "dark");
  EXPECT_TRUE(std::filesystem::exists(root_ / "vexlo/settings.json"));
  // MemoryOnly changes the snapshot and raises the revision but leaves the file alone. After two
  // patches the revision is 2 and the slot is dirty, because the file still holds "dark".
  ASSERT_TRUE(owner_->patch(docs_, set_theme("light"), PersistMode::MemoryOnly).ok());
  {
    auto guard = docs_.coordinator->lock_settings();
    EXPECT_EQ((*guard)->settings.revision, 2u);
    EXPECT_TRUE((*guard)->settings.dirty());
  }
  auto usage = owner_->complete_usage(docs_, UsageCount::Capture, 0);
  // The outcome tells counting apart from writing: counted and written, counted with an error, or
  // refused without counting.
  EXPECT_EQ(usage.outcome, PreferencesUpdateOwner::UsageOutcome::CountedAndWritten) << usage.text;
  auto counts = safety_.counts();
  ASSERT_TRUE(counts.ok());
  // An open or abandoned lease would mean a change still counts as running, and the preparation
  // below could then not be expected to begin.
  EXPECT_EQ(counts->leases, 0u);
  EXPECT_EQ(counts->abandoned_leases, 0u);
  // With nothing in flight, a preparation can begin.
  begin_preparation();
}

TEST_F(GuardedPreferences, PreparationRefusesChangesAndChangesNothing) {
  begin_preparation();
  Status refused = owner_->patch(docs_, set_theme("dark"), PersistMode::Write);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().message.rfind("Preferences update safety: ", 0), 0u) << refused.error().message;
  // The refused change reached neither memory, which still has the default "system", nor the disk,
  // where no file was created.
  EXPECT_EQ(docs_.snapshot_settings().interfaceTheme, "system");
  EXPECT_FALSE(std::filesystem::exists(root_ / "vexlo/settings.json"));
  // The callback would succeed by itself, so the failure can only come from the gate in front of
  // it.
  Status save = owner_->run_guarded_save([] { return Status(); });
  EXPECT_FALSE(save.ok());
}

TEST_F(GuardedPreferences, UsageRefusedForAnUnverifiedSlotAndCountedDespiteAFailedWrite) {
  // A directory with content stands where the statistics file belongs, so the write fails after
  // the count was made.
  std::filesystem::create_directories(root_ / "vexlo/usage-statistics.json/blocker");
  auto counted = owner_->complete_usage(docs_, UsageCount::Recognition, 0);
  EXPECT_EQ(counted.outcome, PreferencesUpdateOwner::UsageOutcome::CountedWithError);
  // The count stays in memory although the disk did not take it.
  EXPECT_EQ(docs_.snapshot_usage_statistics().totalOcr, 1u);

  PreferenceDocuments fresh;  // usage slot never loaded
  // Has its own UpdateSafety and invented paths, apart from the fixture's. The slot is refused
  // before anything would be written there.
  auto owner = PreferencesUpdateOwner::register_owner(fresh.coordinator, us::new_update_safety(), "/x/settings.json",
                                                      "/x/usage.json");
  ASSERT_TRUE(owner.ok());
  auto refused = (*owner)->complete_usage(fresh, UsageCount::Capture, 0);
  EXPECT_EQ(refused.outcome, PreferencesUpdateOwner::UsageOutcome::Refused);
  EXPECT_EQ(refused.text, "Preferences load is not verified; strict flush is unavailable");
  // Unlike the failed write above, a refusal for an unloaded slot must not count. The numbers in
  // memory were never read from the file and would be wrong.
  EXPECT_EQ(fresh.snapshot_usage_statistics().totalCaptures, 0u);
}

TEST_F(GuardedPreferences, StrictSaveWritesBothFilesFromMemoryAndAcknowledges) {
  // Changes memory only, so "dark" can reach the file in no other way than through prepare.
  ASSERT_TRUE(owner_->patch(docs_, set_theme("dark"), PersistMode::MemoryOnly).ok());
  const us::PreparationParticipant request = begin_and_find();
  auto saved = owner_->prepare(docs_, request);
  ASSERT_TRUE(saved.ok()) << text_of_error(saved.error());
  std::ifstream in(root_ / "vexlo/settings.json");
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("\"dark\""), std::string::npos);
  // Written too, although no usage was counted in this test: the strict save covers both files and
  // not just the dirty one.
  EXPECT_TRUE(std::filesystem::exists(root_ / "vexlo/usage-statistics.json"));
  auto guard = docs_.coordinator->lock_settings();
  EXPECT_FALSE((*guard)->settings.dirty());
  // The library's save is not played here, so the list holds one role, the one acknowledged by
  // prepare.
  EXPECT_EQ(safety_.preparation_owner_roles(request.operation).value(), (std::vector<std::uint8_t>{1}));
}

TEST_F(GuardedPreferences, StrictSaveRefusals) {
  us::PreparationParticipant request = begin_and_find();
  us::PreparationParticipant other = request;
  // An entry for a different owner is turned away without touching the preparation, which stays in
  // Preparing. This case must come first, as the next one ends the preparation.
  other.owner.id += 100;
  EXPECT_EQ(text_of_error(owner_->prepare(docs_, other).error()), "Wrong native preferences owner");
  EXPECT_EQ(safety_.snapshot_update_phase()->name, us::UpdatePhase::Name::Preparing);  // no report
  // The right owner with a revision one too high means the preferences are not in the state the
  // preparation recorded. That is reported, and the whole preparation is aborted.
  request.revision += 1;
  EXPECT_EQ(text_of_error(owner_->prepare(docs_, request).error()), "Preferences changed during preparation");
  EXPECT_EQ(safety_.snapshot_update_phase()->name, us::UpdatePhase::Name::Aborted);
}

TEST_F(GuardedPreferences, CloseHoldSeesAReplacedOrLongerFile) {
  const std::filesystem::path settings = root_ / "vexlo/settings.json";
  // Two ways of changing the file, each in its own round with a new preparation and a new hold: a
  // different file with equal bytes, and the same file with one more byte.
  for (const char* change : {"rename", "longer"}) {
    const us::PreparationParticipant request = saved_preparation();
    auto hold = owner_->prepare_close(docs_, request);
    ASSERT_TRUE(hold.ok()) << text_of_error(hold.error());
    // The check passes before the change, so the later refusal is due to the change alone.
    ASSERT_TRUE((*hold)->check().ok());
    std::ifstream in(settings);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (std::string(change) == "rename") {
      // The same bytes under a new file: the open descriptor would still
      // read the old one.
      std::ofstream(root_ / "replacement.json") << text;
      // The path now leads to another file with identical content. Comparing bytes or size would
      // not notice it; the check has to compare the file's identity as well.
      std::filesystem::rename(root_ / "replacement.json", settings);
    } else {
      // Here the file stays the same one and only grows by a single space, which would not even
      // alter the parsed settings.
      std::ofstream(settings, std::ios::app) << " ";
    }
    EXPECT_EQ(text_of_error((*hold)->check().error()), "Held preferences file changed") << change;
    // Released before the next round, whose saved_preparation needs the preferences lock that the
    // hold keeps.
    hold->reset();
    std::ofstream(settings, std::ios::trunc) << text;  // as the strict save left it
    // The preparation has to end here, so that the next round can begin its own.
    ASSERT_TRUE(safety_.cancel_update_preparation(request.operation).ok());
  }
}

TEST_F(GuardedPreferences, ASaveWaitsForTheHoldAndLandsAfterIt) {
  const us::PreparationParticipant request = saved_preparation();
  auto hold = owner_->prepare_close(docs_, request);
  ASSERT_TRUE(hold.ok()) << text_of_error(hold.error());
  // The refused installation cancels the preparation before it lets go.
  ASSERT_TRUE(safety_.cancel_update_preparation(request.operation).ok());
  std::promise<Status> done;
  // Started after the cancel above, since a save sent while the preparation stands is refused at
  // its gate instead of waiting for the lock.
  std::thread saver([&] { done.set_value(owner_->patch(docs_, set_theme("dark"), PersistMode::Write)); });
  auto landed = done.get_future();
  // The hold keeps the preferences lock: the save cannot have ended.
  EXPECT_NE(landed.wait_for(std::chrono::seconds(0)), std::future_status::ready);
  EXPECT_NE(docs_.snapshot_settings().interfaceTheme, "dark");
  hold->reset();
  // get() blocks until the save has ended, so the theme can be read safely after the join.
  EXPECT_TRUE(landed.get().ok());
  saver.join();
  EXPECT_EQ(docs_.snapshot_settings().interfaceTheme, "dark");
}

// The preferences hold inside the exit's hold set, whether the set is
// released after a refused installation or emptied by a failed attach. A
// settings save begun while the saved preparation stands is refused at its
// gate and changes nothing. The set cancels the preparation before it lets
// its holds go: a save that the page sends once the preparation is over but
// while the set still holds passes its gate, waits at the preferences lock
// and lands once the set lets go. Either way the preparation is cancelled
// once.
TEST_F(GuardedPreferences, ASaveWaitsForTheHoldSetAndLandsAfterIt) {
  // Lets the hold set own a preferences hold through the InstallHold interface. Destroying this
  // object releases the preferences lock, and that is how the set lets the waiting save go.
  class Held final : public us::InstallHold {
   public:
    explicit Held(std::unique_ptr<PreferencesCloseHold> hold) : hold_(std::move(hold)) {}
    Result<void> check_before_install() override { return hold_->check(); }

   private:
    std::unique_ptr<PreferencesCloseHold> hold_;
  };
  // Adds nothing to the base class. It fills the places of the other holders, so that the
  // preferences are the only real one.
  class Frozen final : public us::InstallHold {};
  const us::InstallStep frozen = [] { return Result<std::unique_ptr<us::InstallHold>>(std::make_unique<Frozen>()); };
  // True once the saving thread owns its lease, which means that it has passed the gate. If the
  // labels cannot be read it gives false and the caller looks again.
  auto saver_leased = [this] {
    auto labels = safety_.active_lease_labels();
    return labels.ok() && std::find(labels->begin(), labels->end(), "preferences mutation") != labels->end();
  };
  for (const std::string end : {"released", "failed attach"}) {
    const us::PreparationParticipant request = saved_preparation();
    // Differs between the rounds, so the second save is a real change too: "dark" is stored by the
    // first round and "light" by the second.
    const std::string theme = end == "released" ? "dark" : "light";
    int cancels = 0;
    // Read by the cancel callback through its reference. It stays false until the gated save has
    // been tried, so a cancel during the setup would start no thread.
    bool send_save = false;
    std::promise<Status> done;
    auto landed = done.get_future();
    // Declared out here because the callback starts the thread, while the test joins it after the
    // set has let go.
    std::thread saver;
    const us::AllOwnerGuards guards{[this, &request]() -> Result<std::unique_ptr<us::InstallHold>> {
                                      auto hold = owner_->prepare_close(docs_, request);
                                      if (!hold) return std::move(hold).error();
                                      return std::unique_ptr<us::InstallHold>(std::make_unique<Held>(std::move(*hold)));
                                    },
                                    frozen};
    // The callback runs when the set ends, before its holds are released. It counts its calls,
    // cancels the preparation and then starts the save in exactly that gap.
    auto set = us::begin_all_owner_preparation(
        safety_, request.operation, request, library_, guards, [&](std::uint64_t operation) {
          ++cancels;
          (void)safety_.cancel_update_preparation(operation);
          if (!send_save) return;
          // The page's save arrives now that the preparation is over; the
          // set has not let go yet.
          saver = std::thread([&] { done.set_value(owner_->patch(docs_, set_theme(theme), PersistMode::Write)); });
          // Waits until the save has its lease. The second condition ends the loop if the save
          // finishes without waiting; the expectation after it then fails and the test does not
          // hang.
          while (!saver_leased() && landed.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
            std::this_thread::yield();
          // Past its gate, so the preferences lock the set keeps is all it waits for.
          EXPECT_NE(landed.wait_for(std::chrono::seconds(0)), std::future_status::ready) << end;
          EXPECT_NE(docs_.snapshot_settings().interfaceTheme, theme) << end;
        });
    ASSERT_TRUE(set.ok()) << text_of_error(set.error());
    ASSERT_TRUE((*set)->attach("quick media", "QUICK_MEDIA_ALREADY_HELD", frozen).ok());
    ASSERT_TRUE((*set)->attach(std::string(us::kRecordingWorkerSlot), "RECORDING_WORKER_CLOSE_ALREADY_HELD", frozen).ok());
    ASSERT_TRUE((*set)->attach(std::string(us::kRecordingWebcamSlot), "RECORDING_WEBCAM_ALREADY_HELD", frozen).ok());
    (*set)->set_documents_complete({true, true, true});
    ASSERT_TRUE((*set)->verify_exit_scope().ok());
    // Called on this thread while the set holds the preferences lock. It returns because the gate
    // refuses it before the lock; a wait at the lock would never end here.
    const Status gated = owner_->patch(docs_, set_theme(theme), PersistMode::Write);
    ASSERT_FALSE(gated.ok()) << end;
    EXPECT_EQ(gated.error().message, "Preferences update safety: Core(Gated)") << end;
    EXPECT_NE(docs_.snapshot_settings().interfaceTheme, theme) << end;
    // Set only now, so the next cancel is the one that sends the save.
    send_save = true;
    // Both ends must release in the same order. One is the explicit release; the other attaches to
    // "quick media" a second time, which returns that slot's own code and empties the set.
    if (end == "released") {
      (*set)->release_all_holds();
    } else {
      EXPECT_EQ(text_of_error((*set)->attach("quick media", "QUICK_MEDIA_ALREADY_HELD", frozen).error()), "QUICK_MEDIA_ALREADY_HELD");
      EXPECT_EQ((*set)->holds(), 0u);
    }
    // The thread exists only if the callback ran, so this proves the cancel happened before get()
    // waits for a result.
    ASSERT_TRUE(saver.joinable()) << end;
    const Status saved = landed.get();
    saver.join();
    EXPECT_TRUE(saved.ok()) << end << ": " << saved.error().message;
    EXPECT_EQ(docs_.snapshot_settings().interfaceTheme, theme) << end;
    EXPECT_EQ(safety_.snapshot_update_phase()->name, us::UpdatePhase::Name::Aborted) << end;
    // Destroys a set that has already let go. The count checked next shows that this does not
    // cancel a second time.
    set->reset();
    EXPECT_EQ(cancels, 1) << end;
  }
}

// The close check at the exit: every move of the preparation, of memory or
// of the acknowledged revision since the hold refuses the exit.
TEST_F(GuardedPreferences, CloseCheckRefusesWhatMovedSinceTheHold) {
  // The operation of a preparation begun inside a row, kept so that the end of the round can
  // cancel it; 0 means there is none.
  std::uint64_t again = 0;
  // change runs between taking the hold and checking it, and text is the answer expected
  // afterwards. The first row changes nothing and shows that the check can pass.
  const struct {
    const char* name;
    std::function<void(const us::PreparationParticipant&)> change;
    std::string text;
  } rows[] = {
      {"nothing moved", [](const us::PreparationParticipant&) {}, "ok"},
      {"preparation cancelled and begun again",
       [this, &again](const us::PreparationParticipant& r) {
         ASSERT_TRUE(safety_.cancel_update_preparation(r.operation).ok());
         // The new preparation covers the same owners but is another operation, so the hold taken
         // for the old one must not count for it.
         again = begin_and_find().operation;
       },
       "Preferences close operation changed"},
      {"settings changed in memory",
       [this](const us::PreparationParticipant&) {
         Settings next = docs_.snapshot_settings();
         // Flips between two values, so the result differs from the snapshot whatever theme was
         // there before.
         next.interfaceTheme = next.interfaceTheme == "dark" ? "light" : "dark";
         docs_.replace_app_settings(next);
       },
       "Preferences memory snapshot changed"},
      {"usage changed in memory",
       [this](const us::PreparationParticipant&) {
         // Changes the documents directly instead of going through the owner, so the mutex has to
         // be taken here.
         std::lock_guard<std::mutex> lock(docs_.usage_mutex);
         docs_.usage.totalOcr += 1;
       },
       "Preferences memory snapshot changed"},
  };
  for (const auto& row : rows) {
    const us::PreparationParticipant request = saved_preparation();
    auto hold = owner_->prepare_close(docs_, request);
    ASSERT_TRUE(hold.ok()) << text_of_error(hold.error());
    // Memory is put back from these copies after the check, so one row's change does not carry
    // over into the next.
    const Settings settings = docs_.snapshot_settings();
    const UsageStatisticsState usage = docs_.snapshot_usage_statistics();
    row.change(request);
    auto checked = (*hold)->check();
    // The error is read only when there is one; a passed check gives the text "ok".
    EXPECT_EQ(checked.ok() ? "ok" : text_of_error(checked.error()), row.text) << row.name;
    hold->reset();
    docs_.replace_app_settings(settings);
    {
      std::lock_guard<std::mutex> lock(docs_.usage_mutex);
      docs_.usage = usage;
    }
    (void)safety_.cancel_update_preparation(request.operation);
    // exchange returns the operation and sets again to 0, so later rows do not cancel it once
    // more. In that row the first preparation was already cancelled, which is why the results are
    // ignored.
    if (again) (void)safety_.cancel_update_preparation(std::exchange(again, 0));
  }
}

TEST_F(GuardedPreferences, CloseHoldRefusals) {
  // The preparation has begun but neither owner has saved, so it is still short of Saved.
  // prepare_close refuses it and also ends it, without a cancel from the test.
  const us::PreparationParticipant request = begin_and_find();
  EXPECT_EQ(text_of_error(owner_->prepare_close(docs_, request).error()), "Preferences update preparation is not ready");
  EXPECT_EQ(safety_.snapshot_update_phase()->name, us::UpdatePhase::Name::Aborted);  // cancelled
}

}  // namespace
}  // namespace vexlo::settings

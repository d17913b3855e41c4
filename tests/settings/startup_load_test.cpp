// Start-up load: which file wins, migration, repairs and the recovery state.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "vexlo/core/durable_write.h"
#include "vexlo/settings/preferences.h"
#include "vexlo/settings/settings_startup.h"

namespace vexlo::settings {
namespace {

namespace fsys = std::filesystem;

// Gives each test a folder of its own, named after the test, and points both the home and the
// configuration folder into it, so that a load sees just the files the test wrote.
class StartupLoad : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fsys::path(std::getenv("VEXLO_TEST_TMP")) / ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fsys::create_directories(root_ / "home");
    setenv("HOME", (root_ / "home").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
  }
  fsys::path ours() const { return root_ / "config/vexlo/settings.json"; }
  fsys::path legacy() const { return root_ / "config/morvanik/settings.json"; }
  // Binary mode keeps the bytes as given, including the NUL of one recovery case. The stream is a
  // temporary, so the file is closed and complete when the statement ends.
  static void write(const fsys::path& p, const std::string& text) {
    fsys::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
  }
  // Gives an empty string for a missing file, so callers that must tell "missing" from "empty"
  // check for existence first.
  static std::string read(const fsys::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  fsys::path root_;
};

// A small valid document whose shortcut differs from the default, so a test can tell a loaded file
// from a fall back to the defaults.
std::string doc(const std::string& extra = "") {
  return R"({"shortcut":"Ctrl+Q","preserveLineBreaks":false,"notifications":true,"sound":false,"autostart":false)" +
         (extra.empty() ? "" : "," + extra) + "}";
}

TEST_F(StartupLoad, SavesKilledMidWayLeaveNoTemporaryAfterTheNextStart) {
  Settings settings = default_settings();
  settings.screenshotDirectory = "/tmp/" + std::string(200000, 'd');  // long enough to be killed inside a write
  fsys::create_directories(ours().parent_path());
  // One whole save first: a kill may land before any save of the series ends.
  ASSERT_TRUE(save_preferences_file(ours(), settings).ok());
  auto temporaries = [&] {
    int n = 0;
    for (const auto& entry : fsys::directory_iterator(ours().parent_path()))
      if (is_durable_temp_name(entry.path().filename().string())) ++n;
    return n;
  };
  int killed = 0;
  int seen = 0;
  // The wait before the kill runs from 200 microseconds in round 0 to 1550 in round 9 and then
  // starts over, so the kills fall at different points of a save.
  for (int run = 0; run < 100; ++run) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // The child saves without end and never returns into the test framework; only the signal
      // stops it. That is why all 100 rounds must count as killed.
      for (;;) (void)save_preferences_file(ours(), settings);
    }
    ::usleep(static_cast<useconds_t>(200 + (run % 10) * 150));
    ::kill(pid, SIGKILL);
    int status = 0;
    // Waiting for the child to be gone keeps the count of temporaries below, and the next round,
    // from racing with its writes.
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    if (WIFSIGNALED(status)) ++killed;
    // Leftovers stay until the next start, so later rounds count them again. The sum is only
    // recorded, as timing decides whether a kill leaves one.
    seen += temporaries();
  }
  EXPECT_EQ(killed, 100);
  // Read before the start-up below, so the file is judged as the kills left it and not after a
  // repair.
  EXPECT_TRUE(read_settings_json(read(ours())).ok()) << "the file is one whole save";
  auto started = start_settings_state();
  ASSERT_TRUE(started.ok()) << started.error().message;
  EXPECT_EQ(temporaries(), 0);
  RecordProperty("temporaries_seen_between_kills", seen);
}

TEST_F(StartupLoad, NoFilesRunsOnDefaultsAndWritesNothing) {
  PreferencesState state;
  auto s = load_startup_settings(state);
  ASSERT_TRUE(s.ok());
  EXPECT_EQ(*s, default_settings());
  EXPECT_EQ(state.settings.state, PreferencesSlotState::Provisional);
  EXPECT_FALSE(fsys::exists(ours()));
  // One state takes one start-up load, which is why the other tests make a new PreferencesState
  // for each load.
  EXPECT_EQ(load_startup_settings(state).error().message, "Preferences startup already initialized");
}

TEST_F(StartupLoad, LegacyFileIsMigratedOnceAndLeftAlone) {
  write(legacy(), doc(R"("quickOverlay":{"positionVersion":3})"));
  std::string legacy_before = read(legacy());
  PreferencesState state;
  auto s = load_startup_settings(state);
  ASSERT_TRUE(s.ok());
  EXPECT_EQ(s->shortcut, "Ctrl+Q");
  EXPECT_EQ(state.settings.state, PreferencesSlotState::Persisted);
  EXPECT_EQ(state.settings.revision, 1u);
  EXPECT_EQ(state.global_revision, 1u);
  // The new file holds the settings as they were returned, in the writer's pretty form, not a copy
  // of the old file's bytes.
  EXPECT_EQ(read(ours()), write_settings_json(*s));
  EXPECT_EQ(read(legacy()), legacy_before);
}

TEST_F(StartupLoad, UnreadableFilesEnterRecoveryAndAreNeverWritten) {
  struct Case {
    const char* name;
    std::string ours;    // empty: absent
    std::string legacy;  // empty: absent
    const char* error_start;
    RecoveryCause cause;
    bool legacy_failed = false;
  };
  // The first file is a single space because an empty string here means "no file". In that case
  // and in "bad quality" a good legacy file lies beside the broken one, yet the defaults are
  // expected: a broken current file is not replaced by the older one. The NUL case gives its
  // length, 9, since the string would otherwise end at the NUL. The file one byte over the limit
  // holds only spaces, so its cause shows that size is judged before content.
  const Case cases[] = {
      {"empty ours", std::string("\0", 0) + " ", doc(), "EOF while parsing a value", RecoveryCause::NotJson},
      {"trailing text", doc() + "x", "", "trailing characters at line 1", RecoveryCause::NotJson},
      {"trailing NUL", doc() + std::string("\0 GARBAGE", 9), "", "trailing characters at line 1", RecoveryCause::NotJson},
      {"bad quality", doc(R"("screenshotQuality":256)"), doc(), "invalid value: integer `256`, expected u8",
       RecoveryCause::WrongContent},
      {"too large", std::string(kSettingsFileLimit + 1, ' '), "", "File is larger than the limit",
       RecoveryCause::TooLarge},
      {"bad legacy", "", "{", "EOF while parsing a value", RecoveryCause::NotJson, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Removes the files of the previous case, which would otherwise decide which file this load
    // picks.
    fsys::remove_all(root_ / "config");
    if (!c.ours.empty()) write(ours(), c.ours);
    if (!c.legacy.empty()) write(legacy(), c.legacy);
    std::string before = fsys::exists(ours()) ? read(ours()) : "<absent>";
    PreferencesState state;
    auto s = load_startup_settings(state);
    ASSERT_TRUE(s.ok());
    EXPECT_EQ(*s, default_settings());
    EXPECT_EQ(state.settings.state, PreferencesSlotState::RecoveryRequired);
    ASSERT_TRUE(state.settings.pending_error.has_value());
    EXPECT_EQ(state.settings.pending_error->rfind(c.error_start, 0), 0u) << *state.settings.pending_error;
    // What the user is told: the file that failed and why.
    ASSERT_TRUE(state.settings_recovery.has_value());
    EXPECT_EQ(state.settings_recovery->file, (c.legacy_failed ? legacy() : ours()).string());
    EXPECT_EQ(state.settings_recovery->cause, c.cause);
    EXPECT_EQ(state.settings_recovery->detail, *state.settings.pending_error);
    const std::string notice = recovery_notice(*state.settings_recovery, Language::English);
    EXPECT_NE(notice.find(state.settings_recovery->file), std::string::npos) << notice;
    EXPECT_NE(notice.find(recovery_reason_text(c.cause, Language::English)), std::string::npos) << notice;
    // Neither a new revision nor a clean mark can be had in this state, so an ordinary save cannot
    // get as far as replacing the file the user may still want to rescue.
    EXPECT_EQ(next_preferences_revision_checked(state, PreferencesSlotId::Settings).error().message,
              "Preferences load requires explicit recovery");
    EXPECT_EQ(mark_preferences_slot_clean(state, PreferencesSlotId::Settings).error().message,
              "Preferences load requires explicit recovery");
    EXPECT_EQ(fsys::exists(ours()) ? read(ours()) : "<absent>", before);
  }
}

TEST_F(StartupLoad, RepairsOldValuesAndWritesBackOnlyWhenChanged) {
  write(ours(), doc(R"("quickOverlay":{"positionVersion":3,"actions":["copyLast"]})"));
  PreferencesState clean;
  ASSERT_TRUE(load_startup_settings(clean).ok());
  // Nothing in this document needs repair, so no revision is used up and no write happens.
  EXPECT_EQ(clean.settings.revision, 0u);
  EXPECT_EQ(clean.settings.persisted_revision, 0u);

  fsys::path pictures = root_ / "home/Pictures";
  std::string old_folder = (pictures / "Morvanik").string() + "/";
  // Four repairs in one file: the old folder, recognised despite its trailing slash, becomes the
  // new one; "sound-4" becomes "sound-4-mp3"; position version 2 drops the stored coordinates and
  // becomes 3; and "recordStop" is removed, leaving "copyLast".
  write(ours(), doc(R"("screenshotDirectory":")" + old_folder + R"(","screenshotSound":"sound-4",)" +
                    R"("quickOverlay":{"positionX":5,"positionY":6,"positionVersion":2,"actions":["recordStop","copyLast"]})"));
  PreferencesState state;
  auto s = load_startup_settings(state);
  ASSERT_TRUE(s.ok());
  EXPECT_EQ(s->screenshotDirectory, (pictures / "Vexlo").string());
  EXPECT_EQ(s->screenshotSound, "sound-4-mp3");
  EXPECT_FALSE(s->quickOverlay.positionX.has_value());
  EXPECT_EQ(s->quickOverlay.positionVersion, 3);
  EXPECT_EQ(s->quickOverlay.actions, std::vector<std::string>{"copyLast"});
  // All the repairs go out in a single write, hence revision 1 and not one for each.
  EXPECT_EQ(state.settings.revision, 1u);
  EXPECT_EQ(state.settings.state, PreferencesSlotState::Persisted);
  EXPECT_EQ(read(ours()), write_settings_json(*s));

  Settings only_stop = default_settings();
  // Both actions are dropped on loading. An empty list would be left, so the default actions take
  // their place.
  only_stop.quickOverlay.actions = {"recordStop", "recordPause"};
  EXPECT_TRUE(normalize_loaded_settings(only_stop, std::nullopt));
  EXPECT_EQ(only_stop.quickOverlay.actions, default_quick_overlay_actions());
  // Another case of the old folder name is another folder here.
  Settings other_case = default_settings();
  other_case.screenshotDirectory = (pictures / "MORVANIK").string();
  // The result says whether anything was changed; false means that no write-back is due.
  EXPECT_FALSE(normalize_loaded_settings(other_case, pictures));
}

TEST_F(StartupLoad, FailedWriteBackKeepsSettingsAndTheError) {
  // Taking over the legacy file calls for a write, which then has nowhere to go.
  write(legacy(), doc());
  // A file where our folder should be: the write-back fails even for root.
  write(root_ / "config/vexlo", "not a folder");
  PreferencesState state;
  auto s = load_startup_settings(state);
  ASSERT_TRUE(s.ok());
  EXPECT_EQ(s->shortcut, "Ctrl+Q");
  EXPECT_EQ(state.settings.state, PreferencesSlotState::Provisional);
  EXPECT_TRUE(state.settings.pending_error.has_value());
  // The settings read from the legacy file stay in use, and the slot stays dirty because they have
  // not reached our own file.
  EXPECT_TRUE(state.settings.dirty());
}

TEST(PreferencesCoordinator, RevisionLimitsAndPoisoning) {
  PreferencesState state;
  state.settings.state = PreferencesSlotState::Persisted;
  // The checked function stops at the coordinator's own limit; the plain one used below goes on
  // until the 64-bit counter has no next value.
  state.settings.revision = kMaxCoordinatorRevision;
  EXPECT_EQ(next_preferences_revision_checked(state, PreferencesSlotId::Settings).error().message,
            "Preferences revision exceeds native coordinator range");
  state.settings.revision = UINT64_MAX;
  EXPECT_EQ(next_preferences_revision(state, PreferencesSlotId::Settings).error().message,
            "Preferences revision exhausted");
  // This slot was never loaded here, and the changes made above to the settings slot do not count
  // for it.
  EXPECT_EQ(require_verified_preferences_load(state, PreferencesSlotId::UsageStatistics).error().message,
            "Preferences load is not verified; strict flush is unavailable");

  PreferencesCoordinator coordinator;
  try {
    auto guard = coordinator.lock_settings();
    ASSERT_TRUE(guard.ok());
    // Leaves the block while the guard is held, so the guard is destroyed by unwinding. The
    // coordinator then cannot tell whether the change was finished and refuses every later lock; a
    // guard released in the normal way leaves it usable.
    throw std::runtime_error("interrupted change");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(coordinator.lock_settings().error().message, "Settings mutation state is unknown after a native panic");
}

}  // namespace
}  // namespace vexlo::settings

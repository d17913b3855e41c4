// The latest presentation project held for an update's exit: held as saved
// when the grant store records it so, checked again before installing, and
// nothing to hold when it was not saved for the update.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "../media/media_test_support.h"
#include "../media/no_host.h"
#include "../update_safety/fixtures.h"
#include "presentation_update_hold.h"
#include "vexlo/media/grant_store.h"
#include "vexlo/media/media_grants.h"
#include "vexlo/settings/settings_service.h"
#include "vexlo/app/program_states.h"

namespace vexlo::app {
namespace {

namespace stdfs = std::filesystem;

void write(const stdfs::path& p, const std::string& text, std::int64_t seconds) {
  std::ofstream(p, std::ios::binary) << text;
  const timespec times[2] = {{seconds, 0}, {seconds, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, 0), 0) << p;
}

struct LegacyPresentation : ::testing::Test {
  LegacyPresentation() : app(host) {
    const char* tmp = std::getenv("VEXLO_TEST_TMP");
    videos = stdfs::path(tmp ? tmp : "/tmp") / ::testing::UnitTest::GetInstance()->current_test_info()->name();
    stdfs::remove_all(videos);
    stdfs::create_directories(videos);
    settings::Settings s = settings_state->snapshot();
    s.video.directory = videos.string();
    settings_state->documents.replace_app_settings(s);
    states.settings = settings_state;
    auto begun = update.begin();
    EXPECT_TRUE(begun.ok());
    if (begun.ok()) operation = begun->operation;
    EXPECT_TRUE(update.ack_all(operation).ok());
  }
  // Saved as the presentation editor saves it: the store records its binding.
  void record_saved(const stdfs::path& file) { media::testing::record_saved_presentation_file(file.string()); }
  std::string check(update_safety::InstallHold& hold) {
    auto checked = hold.check_before_install();
    return checked ? "" : text_of_error(checked.error());
  }

  media::testing::NoHost host;
  vexlo::app::ProgramStates states;
  commands::App app;
  std::shared_ptr<settings::SettingsState> settings_state = std::make_shared<settings::SettingsState>();
  update_safety::testing::Populated update;
  std::uint64_t operation = 0;
  stdfs::path videos;
};

TEST_F(LegacyPresentation, NothingToHoldWithoutASavedLatestProject) {
  auto none = legacy_presentation_step(app, states, update.safety, operation, std::make_shared<InstallGrantStore>())();
  ASSERT_TRUE(none) << text_of_error(none.error());
  EXPECT_EQ(*none, nullptr);
  write(videos / "Talk.vexlo.json", R"({"id":"t"})", 1700000000);
  auto unsaved = legacy_presentation_step(app, states, update.safety, operation, std::make_shared<InstallGrantStore>())();
  ASSERT_TRUE(unsaved) << text_of_error(unsaved.error());
  EXPECT_EQ(*unsaved, nullptr);
}

TEST_F(LegacyPresentation, HeldAsSavedAndCheckedBeforeInstalling) {
  const stdfs::path talk = videos / "Talk.vexlo.json";
  write(talk, R"({"id":"t"})", 1700000000);
  record_saved(talk);
  {
    auto held = legacy_presentation_step(app, states, update.safety, operation, std::make_shared<InstallGrantStore>())();
    ASSERT_TRUE(held) << text_of_error(held.error());
    ASSERT_NE(*held, nullptr);
    EXPECT_EQ(check(**held), "");
    // A newer project became the latest: the held one is no longer the selection.
    write(videos / "Newer.vexlo.json", R"({"id":"n"})", 1700000100);
    EXPECT_EQ(check(**held), "PRESENTATION_LEGACY_SELECTION_CHANGED");
    stdfs::remove(videos / "Newer.vexlo.json");
    EXPECT_EQ(check(**held), "");
    // Edited by another program after it was saved.
    write(talk, R"({"id":"T"})", 1700000000);
    EXPECT_EQ(check(**held), "PRESENTATION_LEGACY_OUTPUT_CHANGED");
  }
  // Changed since it was saved: not the saved project, nothing held.
  auto changed = legacy_presentation_step(app, states, update.safety, operation, std::make_shared<InstallGrantStore>())();
  ASSERT_TRUE(changed) << text_of_error(changed.error());
  EXPECT_EQ(*changed, nullptr);
}

}  // namespace
}  // namespace vexlo::app

// The reels project's own media held for an update's exit: a real reels
// package mounted in the editor window, saved by the preparation as its
// save writes it, closed for the update, then its media held against the
// grant store and proved again before installing.
#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>

#include "../media/media_test_support.h"
#include "../nle_reels/command_fixture.h"
#include "owned_media_update_hold.h"
#include "presentation_update_hold.h"
#include "vexlo/settings/settings_service.h"
#include "vexlo/core/app_paths.h"
#include "vexlo/core/digest.h"
#include "vexlo/media/grant_store.h"
#include "vexlo/media/media_grants.h"
#include "vexlo/nle/packages/package_create.h"
#include "vexlo/nle/reels/reels_update.h"
#include "vexlo/nle/saving/install_holds.h"
#include "vexlo/nle/saving/document_owner.h"

namespace vexlo::app {
namespace {

namespace stdfs = std::filesystem;
namespace us = update_safety;
using json::Value;

struct Row {
  const char* name;
  const char* location;  // of the working timeline's clip: "owned" or "external"
  const char* change;    // what happens to the clip after the close: "", "rewritten", "touched"
  const char* at_hold;   // the media step's refusal, or "" when it holds
  const char* at_exit;   // the check before installing, when it held
};

struct ReelsOwnedMedia : nle::testing::ReelsCommandFixture, ::testing::WithParamInterface<Row> {};

TEST_P(ReelsOwnedMedia, HeldAgainstTheSavedDocument) {
  const Row& row = GetParam();
  const bool owned = std::string(row.location) == "owned";
  Value project = nle::testing::reels_project("Clip");
  ASSERT_FALSE(create(project).starts_with("ERR"));
  const stdfs::path package = stdfs::canonical(dir / "Clip.vexlo");
  const stdfs::path clip = owned ? package / "media" / "owned" / "clip.mp4" : dir / "clip.mp4";
  stdfs::create_directories(clip.parent_path());
  media::testing::write_file(clip.string(), "clip frames");
  project["working"]["assets"]["a1"]["location"] = {{"ownership", row.location},
                                                    {"path", owned ? "media/owned/clip.mp4" : clip.string()}};
  ASSERT_NO_FATAL_FAILURE(media::testing::grant_package_clip(package.string(), clip.string(), "clip frames"));
  ASSERT_FALSE(call("nle_reels_read", {{"projectPath", package.string()}}).starts_with("ERR"));
  const std::string owner_text = mount(package.string(), 3, project, true);
  ASSERT_FALSE(owner_text.starts_with("ERR")) << owner_text;
  const nle::reels::ReelsServices s = nle::reels::reels_services(app, states, states, states, states);
  auto owner = nle::reels::reels_owner_for_package(s, "nle-editor", package);
  ASSERT_TRUE(owner.ok());

  auto begun = begin_preparation();
  ASSERT_TRUE(begun.has_value());
  std::optional<nle::saving::PreparationWitness> witness;
  for (const auto& p : begun->participants)
    if (p.window_label == std::optional<std::string>("nle-editor"))
      witness = nle::saving::PreparationWitness{"nle-editor", p.owner, begun->operation, p.revision};
  ASSERT_TRUE(witness.has_value());
  // The preparation save of reels.json, as reels_update_prepare writes it.
  const stdfs::path file = package / "reels.json";
  nle::saving::PackageWrite write;
  write.snapshot = &project;
  write.check_generation = true;
  write.generation = 3;
  write.witness = witness;
  write.touched = {file};
  write.step = [&]() -> Result<std::string> {
    std::ofstream(file, std::ios::trunc) << nle::packages::package_document_text(project);
    return std::string();
  };
  ASSERT_TRUE(nle::saving::persist_nle_package_document(**owner, write).ok());
  ASSERT_TRUE(safety
                  ->acknowledge_owner_ready(us::CallerIdentity::window(*inventory->find("nle-editor")),
                                            us::SaveWitness{witness->owner, witness->operation, 3})
                  .ok());

  auto close = nle::reels::reels_document_close_step(s, begun->operation, *witness)();
  ASSERT_TRUE(close.ok()) << text_of_error(close.error());
  const auto* held_close = dynamic_cast<const nle::saving::SavedDocumentCloseHold*>(close->get());
  ASSERT_NE(held_close, nullptr);

  // Beside it, a legacy presentation saved for the update: its hold keeps
  // the grant store as well, on the same load.
  const stdfs::path talk = dir / "videos" / "Talk.vexlo.json";
  stdfs::create_directories(talk.parent_path());
  media::testing::write_file(talk.string(), R"({"id":"t"})");
  ASSERT_NO_FATAL_FAILURE(media::testing::record_saved_presentation_file(talk.string()));
  auto settings_state = std::make_shared<settings::SettingsState>();
  settings::Settings chosen_settings = settings_state->snapshot();
  chosen_settings.video.directory = talk.parent_path().string();
  settings_state->documents.replace_app_settings(chosen_settings);
  states.settings = settings_state;

  const std::string change = row.change;
  if (change == "rewritten") media::testing::write_file(clip.string(), "clip framez!");
  auto grants = std::make_shared<InstallGrantStore>();
  auto media_hold = reels_owned_media_step(held_close->token(), *safety, begun->operation, grants)();
  if (*row.at_hold) {
    ASSERT_FALSE(media_hold.ok());
    EXPECT_EQ(text_of_error(media_hold.error()), row.at_hold);
    return;
  }
  ASSERT_TRUE(media_hold.ok()) << text_of_error(media_hold.error());
  ASSERT_TRUE(*media_hold);
  auto presentation_hold = legacy_presentation_step(app, states, *safety, begun->operation, grants)();
  ASSERT_TRUE(presentation_hold.ok()) << text_of_error(presentation_hold.error());
  ASSERT_NE(*presentation_hold, nullptr) << "the saved presentation was not held beside the reels media";
  grants.reset();
  // The load itself has gone; the holds keep the store locked between them.
  ASSERT_NO_FATAL_FAILURE(media::testing::expect_grant_store_held());
  EXPECT_TRUE((*presentation_hold)->check_before_install().ok());
  if (change == "touched") stdfs::last_write_time(clip, stdfs::last_write_time(clip) + std::chrono::seconds(5));
  auto checked = (*media_hold)->check_before_install();
  if (*row.at_exit) {
    ASSERT_FALSE(checked.ok());
    EXPECT_EQ(text_of_error(checked.error()), row.at_exit);
  } else {
    EXPECT_TRUE(checked.ok()) << text_of_error(checked.error());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, ReelsOwnedMedia,
    ::testing::Values(Row{"untouched", "owned", "", "", ""},
                      Row{"clip rewritten after the save", "owned", "rewritten", "MEDIA_GRANT_CHANGED", ""},
                      Row{"clip touched after the hold", "owned", "touched", "", "MEDIA_GRANT_CHANGED"},
                      Row{"clip outside the package", "external", "", "MEDIA_SAVED_ASSET_EXTERNAL_UNCOVERED", ""}),
    [](const ::testing::TestParamInfo<Row>& info) {
      std::string name;
      for (char c : std::string(info.param.name)) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
      return name;
    });

}  // namespace
}  // namespace vexlo::app

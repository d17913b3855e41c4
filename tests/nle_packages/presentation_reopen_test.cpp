// Opening the package the last presentation recording made: only the
// editor window may reopen it while it is still the package recorded; the
// reopen is remembered, and the editor's first save of that document makes
// the package the editor's. Real package folders, the real commands and
// the real saving protocol; the recording engine's state is a plain record.
#include <gtest/gtest.h>

#include <mutex>

#include "../commands/call_and_wait.h"
#include "../media/media_test_support.h"
#include "../nle_jobs/recording_host.h"
#include "package_fixture.h"
#include "vexlo/commands/dispatcher.h"
#include "vexlo/media/grant_store.h"
#include "vexlo/media/local_media_registry.h"
#include "vexlo/media/package_approvals.h"
#include "vexlo/media/presentation_holds.h"
#include "vexlo/media/recording_package.h"
#include "vexlo/jobs/job_registry.h"
#include "vexlo/nle/commands/package_commands.h"
#include "vexlo/nle/packages/package_files.h"
#include "vexlo/nle/saving/register_commands.h"
#include "vexlo/nle/saving/window_owners.h"
#include "vexlo/update_safety/update_safety.h"
#include "vexlo/app/program_states.h"

namespace vexlo::nle {

using vexlo::jobs::JobRegistry;
using vexlo::nle::editor_commands::register_nle_packages_commands;
using vexlo::nle::packages::create_nle_package_layout;
using vexlo::nle::saving::DocumentSessionRegistry;
using vexlo::nle::saving::NleDocumentOwners;
using vexlo::nle::saving::NleSavingServices;
using vexlo::nle::saving::nle_saving_services;
using vexlo::nle::saving::nle_update_mount;
using vexlo::nle::saving::nle_update_save;

namespace {

using json::Value;

// Opens a recorded package through the real `nle_open_project` command and watches what that does
// to the recording state. `Rig` writes the package to disk, records its identities and file
// bindings in a `RecordingPackage`, and hands the commands a `Section`, which runs each step on
// the state under its mutex. An accepted open sets `reopened`; the first save through the mounted
// owner clears it and sets `adopted`. The record must be taken after the files are final, because
// later differences from it are what cause a refusal. The tests read the state directly once a
// call has replied.
struct Section final : media::PresentationSection {
  void with(const std::function<void(media::RecordingRuntimeState&)>& step) override {
    std::lock_guard l(lock);
    step(state);
  }
  std::mutex lock;
  media::RecordingRuntimeState state;
};

// A program with one finished presentation recording. Members are built in declaration order, so
// `host` must stay ahead of `app`, `safety` ahead of `inventory`, `dir` ahead of `root`, and
// `table`, `app` and `runtime` ahead of `dispatcher`.
struct Rig {
  // `linked_video`: the package's video is a second name of the recording
  // beside the package, as a presentation recording leaves it.
  explicit Rig(bool linked_video = false) : app(host), runtime(1, 1), dispatcher(table, app, runtime) {
    register_nle_packages_commands(table, states, states, states, states, states, states);
    states.update_safety = safety;
    states.media_registry = std::make_shared<media::LocalMediaRegistry>();
    states.package_approvals = std::make_shared<media::PackageMediaApprovals>();
    states.nle = std::make_shared<JobRegistry>();
    states.window_inventory = inventory;
    states.nle_document_owners = std::make_shared<NleDocumentOwners>();
    states.nle_document_sessions = std::make_shared<DocumentSessionRegistry>();
    states.presentation_section = section;
    // Makes the editor window known to the inventory. Without it the open ends in
    // `PRESENTATION_PACKAGE_WINDOW_MISSING`, as one of the refusal rows shows.
    EXPECT_TRUE(inventory->observe("nle-editor").ok());

    // The package as the recording left it, and the engine's record of it.
    EXPECT_TRUE(create_nle_package_layout(root).ok());
    testing::write_text(root / "project.json", json::to_pretty(testing::valid_document(1)));
    if (linked_video) {
      testing::write_text(dir / "Vexlo_1.mp4", "recorded frames");
      // The first argument is the existing file and the second the new name. The layout has to
      // exist already, since a hard link does not create `media/owned`.
      std::filesystem::create_hard_link(dir / "Vexlo_1.mp4", root / "media/owned/recording.mp4");
    } else {
      testing::write_text(root / "media/owned/recording.mp4", "recorded frames");
    }
    package = root = std::filesystem::canonical(root);
    // The root was made canonical just above because the record stores paths as text. If the
    // temporary folder is reached through a symbolic link, the same package would otherwise have
    // two spellings.
    auto record = std::make_shared<media::RecordingPackage>();
    record->path = root.string();
    record->identity = *media::package_container_identity(root.string());
    record->parent_identity = *media::package_container_identity(root.parent_path().string());
    // Ties the asset to the video as it is on disk now; replacing the video later gives
    // `RECORDING_PACKAGE_ASSET_CHANGED`.
    auto asset = media::record_package_asset(
        media::testing::held((root / "media/owned/recording.mp4").string(), media::MediaKind::Video), root.string());
    EXPECT_TRUE(asset.ok());
    record->assets.push_back(*asset);
    // The receipt binds `project.json` as written above. Any later write to that file has to count
    // as a change, so nothing in this constructor may touch it after this point.
    record->project_receipt =
        media::ProjectReceipt{(root / "project.json").string(), *media::file_binding((root / "project.json").string())};
    // The mode decides whether the reopen rules apply at all: in `Quick` mode the same package
    // opens from another window.
    section->state.mode = media::RecordingRuntimeMode::Presentation;
    section->state.ready = true;
    section->state.project_path = root.string();
    section->state.package = record;
    section->state.generation = 3;
  }

  // `label` names the calling window. The reply is text: JSON starting with `projectPath` on
  // success, or `ERR` and a code on refusal.
  std::string open(const std::string& label, const std::filesystem::path& path) {
    return commands::testing::call_and_wait(dispatcher, "nle_open_project",
                                            json::to_compact(Value{{"projectPath", path.string()}}), label);
  }

  testing::RecordingHost host;
  vexlo::app::ProgramStates states;
  commands::App app;
  std::shared_ptr<update_safety::UpdateSafety> safety =
      std::make_shared<update_safety::UpdateSafety>(update_safety::new_update_safety());
  std::shared_ptr<update_safety::RuntimeWindowInventory> inventory =
      std::make_shared<update_safety::RuntimeWindowInventory>(*safety);
  // Shared with `states.presentation_section`, so a test sees the very state that the commands
  // change.
  std::shared_ptr<Section> section = std::make_shared<Section>();
  commands::CommandTable table;
  commands::TaskRuntime runtime;
  commands::Dispatcher dispatcher;
  testing::TempDir dir;
  std::filesystem::path root = dir / "Vexlo_1.vexlo";
  std::filesystem::path package;
};

TEST(PresentationReopen, AVideoSharedWithTheRecordingBesideItReopens) {
  Rig t(true);
  // Confirms the setup first: both names must lead to one file, or the test would pass without
  // covering a shared video.
  ASSERT_TRUE(std::filesystem::equivalent(t.dir / "Vexlo_1.mp4", t.package / "media/owned/recording.mp4"));
  const std::string reply = t.open("nle-editor", t.package);
  ASSERT_TRUE(reply.starts_with(R"({"projectPath":)")) << reply;
  ASSERT_TRUE(t.section->state.reopened.has_value());
  // Compares the shared pointers, so an equal copy of the record would not pass.
  EXPECT_EQ(t.section->state.reopened->package, t.section->state.package);
}

TEST(PresentationReopen, TheEditorReopensItAndItsFirstSaveAdoptsIt) {
  Rig t;
  auto& section = t.section;
  auto& package = t.package;
  const auto open = [&](const std::string& label, const std::filesystem::path& path) { return t.open(label, path); };
  const std::string reply = open("nle-editor", package);
  ASSERT_TRUE(reply.starts_with(R"({"projectPath":)")) << reply;
  ASSERT_TRUE(section->state.reopened.has_value());
  EXPECT_EQ(section->state.reopened->package, section->state.package) << "the very record, not a copy";
  EXPECT_EQ(section->state.reopened->document["id"], "doc-1");
  // Opening alone does not hand the package over; that waits for the save below.
  EXPECT_FALSE(section->state.adopted);

  // The editor mounts what it opened and saves it.
  const NleSavingServices services = nle_saving_services(t.app, t.states, t.states, t.states);
  // The document is taken from the reply, so the mount receives exactly what the open returned.
  const Value document = json::parse_value(reply).value()["document"];
  // Mounting comes before saving because the save needs the owner returned here.
  auto owner = nle_update_mount(services, "nle-editor", package.string(), 1, document, true);
  ASSERT_TRUE(owner.ok()) << owner.error().code;
  auto saved = nle_update_save(services, "nle-editor", *owner, 1, document);
  ASSERT_TRUE(saved.ok()) << saved.error().code;
  // The saved document is the one that was opened, unedited, so a save adopts the package even
  // when it brings no new content.
  EXPECT_TRUE(section->state.adopted);
  EXPECT_FALSE(section->state.reopened.has_value());

  // Adopted, the package is the editor's like any other.
  EXPECT_TRUE(open("nle-editor", package).starts_with(R"({"projectPath":)"));
  // After adoption an open no longer records a reopen.
  EXPECT_FALSE(section->state.reopened.has_value());
}

TEST(PresentationReopen, RefusedUnlessItIsStillThePackageRecordedAndTheEditorAsks) {
  // `change` runs on a finished `Rig`, so it alters the package or the state after the record was
  // taken. The first row changes nothing and differs in the window alone.
  struct Row {
    const char* name;
    std::function<void(Rig&)> change;
    std::string label;
    std::string expected;
  };
  // The two rewrites keep the file size: revision 1 becomes 2, one digit for another, and
  // `recorded frames` and `other frames!!!` are both 15 bytes. A comparison of sizes would miss
  // them.
  const Row rows[] = {
      {"another window", [](auto&) {}, "main", "ERR NLE_UPDATE_WRONG_WINDOW"},
      {"editor not tracked", [](auto& t) { t.inventory->destroyed("nle-editor"); }, "nle-editor",
       "ERR PRESENTATION_PACKAGE_WINDOW_MISSING"},
      {"no package on record", [](auto& t) { t.section->state.package.reset(); }, "nle-editor",
       "ERR PRESENTATION_PACKAGE_RECEIPT_MISSING"},
      {"project.json rewritten",
       [](auto& t) { testing::write_text(t.package / "project.json", json::to_pretty(testing::valid_document(2))); },
       "nle-editor", "ERR MEDIA_PROJECT_OUTPUT_CHANGED"},
      {"recording replaced",
       [](auto& t) { testing::write_text(t.package / "media/owned/recording.mp4", "other frames!!!"); }, "nle-editor",
       "ERR RECORDING_PACKAGE_ASSET_CHANGED"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // A new rig for each row keeps one row's change from causing the next row's refusal.
    Rig t;
    row.change(t);
    EXPECT_EQ(t.open(row.label, t.package), row.expected);
    // A refused open must not leave a reopen behind, or a later save could be taken for the
    // adopting one.
    EXPECT_FALSE(t.section->state.reopened.has_value());
  }
}

TEST(PresentationReopen, OtherPackagesAndQuickRecordingsOpenAsBefore) {
  Rig t;
  auto& section = t.section;
  const auto open = [&](const std::string& label, const std::filesystem::path& path) { return t.open(label, path); };
  const std::filesystem::path other = t.dir / "Other.vexlo";
  // This package lies beside the recorded one and holds nothing but `project.json`. Any window may
  // open it although a presentation is still on record.
  testing::write_text(other / "project.json", json::to_pretty(testing::valid_document(1)));
  EXPECT_TRUE(open("main", other).starts_with(R"({"projectPath":)"));
  // The same package and window are refused with `NLE_UPDATE_WRONG_WINDOW` in presentation mode,
  // so the mode alone makes the difference here.
  section->state.mode = media::RecordingRuntimeMode::Quick;
  EXPECT_TRUE(open("main", t.package).starts_with(R"({"projectPath":)"));
  EXPECT_FALSE(section->state.reopened.has_value());
}

}  // namespace
}  // namespace vexlo::nle

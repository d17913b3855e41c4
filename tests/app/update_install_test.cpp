// The update install path of the program on a real X server: the shell's
// windows (main, two capture overlays, the editor with a mounted project)
// in one web environment, a preparation driven to its saved phase through
// the commands, then the preflight and the hand-off to a stand-in guardian
// process. Every refusal cancels the preparation and leaves no hold: the
// settings and the editor save again right after.
#include "../nle_reels/reels_fixture.h"
#include "update_install_fixture.h"

namespace vexlo::app {
namespace {

using namespace install_testing;
namespace fs = std::filesystem;
namespace us = update_safety;

TEST_F(UpdateInstall, HandsOverToTheGuardianAndExits) {
  const std::string operation = prepare();
  ASSERT_EQ(phase(), "saved") << operation;
  const std::string project_json = read_file(project / "project.json");
  const std::string settings_json = read_file(settings_file);
  ASSERT_EQ(install(operation), "ok");
  EXPECT_EQ(phase(), "installing");
  // The overlays stay frozen for the installation: no capture is admitted.
  EXPECT_FALSE(overlay_gate->admit_overlay_operation().ok());
  // Nor a recording.
  EXPECT_EQ(recording->supervisor->update_close, std::optional<std::uint64_t>(std::stoull(operation)));
  auto engine = platform::list_web_engine_processes();
  ASSERT_TRUE(engine.ok());
  std::string browsers;
  for (std::uint32_t pid : engine->pids)
    browsers += (browsers.empty() ? "" : ",") + std::string("{\"pid\":") + std::to_string(pid) +
                ",\"created\":" + std::to_string(us::testing::proc_start_time(int(pid))) + "}";
  const std::string self = std::to_string(::getpid());
  const std::string got = read_file(record);
  EXPECT_NE(got.find("\"parent\":{\"pid\":" + self + ",\"created\":" +
                     std::to_string(us::testing::proc_start_time(::getpid())) + "},\"browsers\":[" + browsers +
                     "]}\ncommitted\n"),
            std::string::npos)
      << got;
  EXPECT_EQ(read_file(project / "project.json"), project_json);
  EXPECT_EQ(read_file(settings_file), settings_json);
  // The program was asked to end with code 0.
  std::string exits;
  spin_until([&] { return !(exits = logged("\"exit-requested\"")).empty(); });
  EXPECT_NE(exits.find("\"exitCode\":0"), std::string::npos) << exits;
}

// An image-editor document open in the main window: saved by the
// preparation at the revision the page last committed, held by the
// preflight through the hand-off, the saved file exactly that snapshot.
TEST_F(UpdateInstall, AnImageEditorDocumentIsHeldThroughTheHandOff) {
  mount_editor_document("main", "doc");
  const std::string operation = prepare();
  ASSERT_EQ(phase(), "saved") << operation;
  ASSERT_EQ(install(operation), "ok");
  EXPECT_EQ(phase(), "installing");
  auto autosave = image_editor::editor_autosave_path(roaming_app_data_dir().value(), "doc");
  ASSERT_TRUE(autosave.ok());
  EXPECT_EQ(read_file(*autosave), editor_docs["main"].text);
}

// The same document edited after its acknowledgement: the install is
// refused, nothing is handed over, and the edit stays the document's.
TEST_F(UpdateInstall, AnImageEditorEditAfterTheAcknowledgementRefusesTheInstall) {
  mount_editor_document("main", "doc");
  const std::string operation = prepare();
  ASSERT_EQ(phase(), "saved") << operation;
  EditorDoc& doc = editor_docs["main"];
  const std::string edited = R"({"format":"vexlo-editor-project","packageVersion":2,"document":{"id":"doc","v":2}})";
  (void)call("editor_v2_update_changed", {{"ownerId", doc.owner}, {"revision", 2}, {"projectJson", edited}});
  const std::string refused = install(operation);
  // The edit ended the saved preparation: the hold set cannot be built on it.
  EXPECT_EQ(refused, "All-owner snapshot: Core(StaleOperation)");
  EXPECT_NE(phase(), "installing") << refused;
  EXPECT_EQ(read_file(record), "") << refused;  // the guardian was never started
  // The edit is the document's: it saves once the preparation is over.
  EXPECT_EQ(call_waiting("editor_v2_update_save", {{"ownerId", doc.owner}, {"revision", 2}, {"projectJson", edited}},
                         "main"),
            "null");
  auto autosave = image_editor::editor_autosave_path(roaming_app_data_dir().value(), "doc");
  ASSERT_TRUE(autosave.ok());
  EXPECT_EQ(read_file(*autosave), edited);
}

// Each refusal cancels the preparation and lets every hold go.
TEST_F(UpdateInstall, RefusalsLeaveTheProgramUsable) {
  {  // a window opened after the acknowledgements
    const std::string operation = prepare();
    ASSERT_EQ(phase(), "saved") << operation;
    open_window("overlay-2");
    EXPECT_EQ(install(operation), "UPDATE_PREFLIGHT_StaleOwner");
    expect_usable();
  }
  {  // the guardian never answers
    const std::string operation = prepare();
    ASSERT_EQ(phase(), "saved") << operation;
    launcher->silent = true;
    launcher->ack_limit = std::chrono::milliseconds(200);
    EXPECT_EQ(install(operation), "UPDATE_GUARDIAN_ACK_TIMEOUT");
    launcher->silent = false;
    expect_usable();
  }
  {  // a recording still at work
    const std::string operation = prepare();
    ASSERT_EQ(phase(), "saved") << operation;
    recording->supervisor->active = true;
    EXPECT_EQ(install(operation), "Recording worker or callback cleanup is unconfirmed");
    recording->supervisor->active = false;
    expect_usable();
    EXPECT_FALSE(recording->supervisor->update_close.has_value());
  }
  {  // a camera window still at work
    const std::string operation = prepare();
    ASSERT_EQ(phase(), "saved") << operation;
    recording->camera.window_admissions = 1;
    EXPECT_EQ(install(operation), "Camera spool owner is active or awaiting native finalization");
    recording->camera.window_admissions = 0;
    expect_usable();
    EXPECT_FALSE(recording->camera.update_close.has_value());
  }
  {  // settings.json edited by another program after the strict save
    const std::string operation = prepare();
    ASSERT_EQ(phase(), "saved") << operation;
    std::ofstream(settings_file, std::ios::app) << ' ';
    EXPECT_EQ(install(operation), "Held preferences file changed");
    expect_usable();
  }
  {  // a setting changed in memory after the strict save, before the
     // hold: what the hold would keep is no longer what the file holds
    const std::string operation = prepare();
    ASSERT_EQ(phase(), "saved") << operation;
    auto& docs = states_.settings->documents;
    const settings::Settings before = docs.snapshot_settings();
    settings::Settings changed = before;
    changed.interfaceTheme = before.interfaceTheme == "dark" ? "light" : "dark";
    docs.replace_app_settings(changed);
    EXPECT_EQ(install(operation), "Held preferences file changed");
    docs.replace_app_settings(before);
    expect_usable();
  }
  {  // the editor's document owner gone after its acknowledgement: the
     // covered editor window no longer hosts the document it covered
    const std::string operation = prepare();
    ASSERT_EQ(phase(), "saved") << operation;
    const nle::saving::NleSavingServices saving = nle::saving::nle_saving_services(app_, states_, states_, states_);
    auto retire = [&](bool retired) {
      std::lock_guard lock(saving.owners->mutex());
      saving.owners->entries().at("nle-editor").retired = retired;
    };
    retire(true);
    EXPECT_EQ(install(operation), "UPDATE_PREFLIGHT_Nle_HOST_SCOPE_MISMATCH");
    retire(false);
    expect_usable();
  }
  {  // project.json changed by another program after the editor's save:
     // the editor's owner no longer writes over it, but the settings and
     // the library still save for the next preparation
    const std::string operation = prepare();
    ASSERT_EQ(phase(), "saved") << operation;
    std::ofstream(project / "project.json", std::ios::app) << ' ';
    EXPECT_EQ(install(operation), "NLE_UPDATE_EXTERNAL_CHANGE");
    EXPECT_EQ(phase(), "aborted");
    EXPECT_TRUE(std::any_of(events.begin(), events.end(), [](const Event& e) {
      return e.label == "nle-editor" && e.name == "vexlo:nle-update-cancel";
    }));
    EXPECT_EQ(call_waiting("nle_update_save", {{"ownerId", owner_id}, {"generation", generation},
                                               {"document", document(generation)}},
                           "nle-editor"),
              "ERR NLE_UPDATE_RECOVERY_REQUIRED");
    const std::string again = call("update_preparation_begin", Value::object());
    ASSERT_EQ(again.rfind("\"", 0), 0u) << again;
    std::string status;
    spin_until([&] {
      status = call("update_preparation_status", Value::object());
      return status.find("settings_save") == std::string::npos && status.find("library_save") == std::string::npos;
    });
    EXPECT_EQ(phase(), "preparing") << status;
    EXPECT_NE(status.find("nle_save"), std::string::npos) << status;
    EXPECT_EQ(call("update_preparation_cancel", {{"operationId", again.substr(1, again.size() - 2)}}), "null");
  }
}

// The saved film's media held against the save: a file its document uses
// that changed or went away after the editor saved refuses the install
// with the media's own code, and the next preparation holds it again.
TEST_F(UpdateInstall, SavedMediaChangedAfterTheSaveRefusesTheInstall) {
  struct Case {
    const char* name;
    std::function<void()> change, restore;
    const char* code;
  };
  const std::string clip_bytes = "imported frames", render_bytes = "rendered frames";
  auto rewrite_at = [](const fs::path& path, const std::string& bytes, fs::file_time_type when) {
    media::testing::write_file(path.string(), bytes);
    fs::last_write_time(path, when);
  };
  const fs::file_time_type clip_time = fs::last_write_time(clip), render_time = fs::last_write_time(render);
  const std::vector<Case> cases = {
      {"imported clip rewritten",
       [&] { media::testing::write_file(clip.string(), "imported framez!"); },
       [&] { rewrite_at(clip, clip_bytes, clip_time); }, "MEDIA_GRANT_CHANGED"},
      {"imported clip removed", [&] { fs::rename(clip, clip.string() + ".gone"); },
       [&] { fs::rename(clip.string() + ".gone", clip); }, "MEDIA_SAVED_ASSET_MISSING"},
      {"produced render corrupted, its time restored",
       [&] { rewrite_at(render, "rendered framez", render_time); },
       [&] { rewrite_at(render, render_bytes, render_time); }, "MEDIA_GRANT_CONTENT_CHANGED"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string operation = prepare();
    ASSERT_EQ(phase(), "saved") << operation;
    c.change();
    EXPECT_EQ(install(operation), c.code);
    EXPECT_EQ(read_file(record), "");  // the guardian was never started
    c.restore();
    expect_usable();
  }
}

// The user library edited by another program after its strict save: the
// library owner refuses and stays in recovery for this process.
TEST_F(UpdateInstall, ALibraryChangedOutsideItsOwner) {
  const std::string operation = prepare();
  ASSERT_EQ(phase(), "saved") << operation;
  const fs::path library = fs::path(std::getenv("XDG_CONFIG_HOME")) / "vexlo" / "editor-v2" / "user-library.vexlo";
  const std::string saved = read_file(library);
  std::ofstream(library, std::ios::app) << ' ';
  EXPECT_EQ(install(operation), "Library changed outside its native owner; recovery required");
  EXPECT_EQ(phase(), "aborted");
  std::ofstream(library, std::ios::trunc) << saved;  // the owner stays in recovery for this process
}

// A web content process that ends while the guardian starts changes the
// processes it was told to wait for.
TEST_F(UpdateInstall, AWebProcessEndingWhileTheGuardianStarts) {
  const std::string operation = prepare();
  ASSERT_EQ(phase(), "saved") << operation;
  launcher->on_ready = [] {
    auto engine = platform::list_web_engine_processes();
    ASSERT_TRUE(engine.ok());
    std::uint32_t killed = 0;
    for (std::uint32_t pid : engine->pids)
      if (pid != engine->network) {
        killed = pid;
        ::kill(static_cast<pid_t>(pid), SIGKILL);
        break;
      }
    ASSERT_NE(killed, 0u);
    // Until the kernel has ended it: from then on it is no web process of
    // the program's, whether or not it has been reaped yet.
    for (int i = 0; i < 60000; ++i) {
      auto now = platform::list_web_engine_processes();
      ASSERT_TRUE(now.ok());
      if (std::find(now->pids.begin(), now->pids.end(), killed) == now->pids.end()) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    FAIL() << "the killed web process never ended";
  };
  const std::string refused = install(operation);
  EXPECT_TRUE(refused == "UPDATE_UDF_PROCESS_SCOPE_CHANGED" || refused == "UPDATE_GUARDIAN_PROCESS_SCOPE_CHANGED")
      << refused;
  EXPECT_EQ(phase(), "aborted");
  expect_editor_saves();
}

// The editor window on a reels project whose clip the project owns, beside
// the latest presentation project as the presentation editor last saved it
// (no editor owner, so it is held as saved): both media holds keep the
// grant store locked, on one lock, and the install goes ahead.
class UpdateInstallReels : public UpdateInstall {
 protected:
  UpdateInstallReels() { opens_reels = true; }
};

TEST_F(UpdateInstallReels, AReelsProjectBesideALegacyPresentationInstalls) {
  const fs::path root = fs::path(std::getenv("VEXLO_TEST_TMP")) / "reels-beside-presentation";
  fs::create_directories(root / "Videos");
  const fs::path talk = root / "Videos" / "Talk.vexlo.json";
  media::testing::write_file(talk.string(), R"({"id":"talk"})");
  ASSERT_NO_FATAL_FAILURE(media::testing::record_saved_presentation_file(talk.string()));
  settings::Settings chosen = states_.settings->documents.snapshot_settings();
  chosen.video.directory = (root / "Videos").string();
  states_.settings->documents.replace_app_settings(chosen);

  // The reels project, its clip recorded into the package and granted as
  // the package's own produced media.
  reels = nle::testing::reels_project("Clip");
  const std::string created = call_waiting("nle_reels_create", {{"parentPath", root.string()}, {"project", reels}});
  ASSERT_FALSE(created.starts_with("ERR")) << created;
  const fs::path package = fs::canonical(root / "Clip.vexlo");
  const fs::path clip = package / "media" / "owned" / "clip.mp4";
  fs::create_directories(clip.parent_path());
  media::testing::write_file(clip.string(), "clip frames");
  reels["working"]["assets"]["a1"]["location"] = {{"ownership", "owned"}, {"path", "media/owned/clip.mp4"}};
  ASSERT_NO_FATAL_FAILURE(media::testing::grant_package_clip(package.string(), clip.string(), "clip frames"));
  const std::string read = call_waiting("nle_reels_read", {{"projectPath", package.string()}});
  ASSERT_FALSE(read.starts_with("ERR")) << read;
  owner_id = call_waiting("reels_update_mount",
                          {{"projectPath", package.string()}, {"generation", 1}, {"project", reels}, {"committed", true}});
  ASSERT_EQ(owner_id.rfind("\"", 0), 0u) << owner_id;
  owner_id = owner_id.substr(1, owner_id.size() - 2);

  const std::string operation = prepare();
  ASSERT_EQ(phase(), "saved") << operation;
  const std::string saved = read_file(package / "reels.json");
  ASSERT_NE(saved.find("media/owned/clip.mp4"), std::string::npos) << "the preparation did not save the project";
  const std::string talk_text = read_file(talk);
  ASSERT_EQ(install(operation), "ok");
  EXPECT_EQ(phase(), "installing");
  EXPECT_NE(read_file(record).find("committed"), std::string::npos) << read_file(record);
  // Held until the program ends: the store stays locked to anyone else.
  ASSERT_NO_FATAL_FAILURE(media::testing::expect_grant_store_held());
  // Nothing lost: the project as saved, its clip and the presentation as they were.
  EXPECT_EQ(read_file(package / "reels.json"), saved);
  EXPECT_EQ(read_file(clip), "clip frames");
  EXPECT_EQ(read_file(talk), talk_text);
}

}  // namespace
}  // namespace vexlo::app

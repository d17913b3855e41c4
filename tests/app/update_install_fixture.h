#pragma once
// The update install path's fixture: the real shell on a real X server with
// its windows (main, two capture overlays, the editor with a mounted
// project) in one web environment, the preparation answered as the pages
// answer it, and the install run as the updater runs it, handing over to a
// stand-in guardian process.

#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>

#include "../media/media_test_support.h"
#include "../nle_packages/package_fixture.h"
#include "../update_safety/stand_in_guardian.h"
#include "../update_safety/udf_fixture.h"
#include "vexlo/app/app_state.h"
#include "vexlo/app/shell.h"
#include "vexlo/capture/overlay_update_gate.h"
#include "vexlo/core/app_paths.h"
#include "vexlo/core/digest.h"
#include "vexlo/image_editor/autosave.h"
#include "vexlo/image_editor/register_commands.h"
#include "vexlo/media/grant_store.h"
#include "vexlo/media/media_grants.h"
#include "vexlo/jobs/job_registry.h"
#include "vexlo/nle/packages/package_create.h"
#include "vexlo/media/media_scheme_binding.h"
#include "vexlo/nle/reels/reels_commands.h"
#include "vexlo/nle/saving/register_commands.h"
#include "vexlo/nle/saving/window_owners.h"
#include "vexlo/platform/web_processes.h"
#include "vexlo/recording_session/video_runtime.h"
#include "vexlo/runtime/diagnostics.h"
#include "vexlo/settings/preferences.h"
#include "vexlo/settings/preferences_owner.h"
#include "vexlo/settings/settings_files.h"
#include "vexlo/settings/settings_service.h"
#include "vexlo/settings/usage_statistics.h"
#include "vexlo/update_safety/register_commands.h"
#include "vexlo/update_safety/update_exit_handoff.h"
#include "vexlo/update_safety/window_inventory.h"
// Last: its X11 headers define macros that clash with our names.
#include "shell_window_fixture.h"

#undef Status


namespace vexlo::app::install_testing {


namespace fs = std::filesystem;
namespace us = update_safety;
using json::Value;
using testing::spin_until;

inline std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The program's services, counting how often each window was observed:
// once when it is made, then when its page starts and ends loading.
class CountingServices final : public DesktopServices {
 public:
  explicit CountingServices(us::UpdateSafetyStates& safety) : safety_(safety) {}
  Status begin_capture_overlays(commands::App&, bool, bool) override { return refused(); }
  Status copy_last_result(commands::App&) override { return refused(); }
  Result<std::size_t> clear_screenshot_group(commands::App&) override { return refused().error(); }
  Result<std::size_t> clear_ocr_text_group(commands::App&) override { return refused().error(); }
  Status start_quick_recording(commands::App&) override { return refused(); }
  Status start_presentation_recording(commands::App&) override { return refused(); }
  Status toggle_recording_pause(commands::App&) override { return refused(); }
  Status stop_recording(commands::App&) override { return refused(); }
  Status observe_window(commands::App&, const std::string& label) override {
    ++observed[label];
    return us::observe_window(safety_, label);
  }
  std::map<std::string, int> observed;  // main thread

 private:
  us::UpdateSafetyStates& safety_;
  static Status refused() { return make_error("UNAVAILABLE", "not in this test"); }
};

class UpdateInstall : public testing::ShellWindowTest {
 protected:
  void SetUp() override {
    // The program's diagnostics log, where the exit request is recorded.
    runtime::init_runtime_diagnostics();
    ASSERT_NO_FATAL_FAILURE(open_display());
    shell_ = std::make_shared<Shell>(app_, states_, context_, bridge_, tasks_);
    states_.shell = shell_;
    states_.app_state = create_app_state();
    states_.desktop_services = services;
    states_.video_recording = recording;
    auto settings = std::make_shared<settings::SettingsState>();
    states_.settings = settings;
    vexlo::jobs::manage_nle_state(app_, states_, states_);
    // Update safety as the program installs it, its events to the pages
    // also kept here: the test answers them as the pages would.
    auto safety = std::make_shared<us::UpdateSafety>(us::new_update_safety());
    states_.update_safety = safety;
    auto inventory = std::make_shared<us::RuntimeWindowInventory>(*safety);
    states_.window_inventory = inventory;
    states_.preparation_commands = std::make_shared<us::PreparationCommands>(inventory, std::make_shared<KeptEvents>(*this));
    image_editor::manage_image_editor_states(app_, states_, states_);
    nle::saving::manage_nle_saving_states(app_, states_);
    ASSERT_NO_FATAL_FAILURE(attach_host());
    us::register_update_safety_commands(table_, states_);
    nle::saving::register_nle_saving_commands(table_, states_, states_, states_);
    if (opens_reels) {
      // The program's media and reels states, as it makes them at its start.
      media::manage_media_states(states_);
      states_.reels_sessions = std::make_shared<nle::reels::ReelsSessionRegistry>();
      nle::reels::register_reels_commands(table_, states_, states_, states_, states_);
    }
    image_editor::register_image_editor_commands(table_, states_, states_, states_, states_);
    {
      auto guard = settings->documents.coordinator->lock_settings();
      ASSERT_TRUE(guard.ok());
      auto loaded = settings::load_startup_settings(**guard);
      ASSERT_TRUE(loaded.ok());
      settings->documents.replace_app_settings(*loaded);
      auto usage = settings::load_usage_statistics(**guard);
      ASSERT_TRUE(usage.ok());
      std::lock_guard lock(settings->documents.usage_mutex);
      settings->documents.usage = std::move(usage).value();
    }
    settings_file = *settings::settings_path();
    auto owner = settings::PreferencesUpdateOwner::register_owner(settings->documents.coordinator, *safety,
                                                                  settings_file.string(),
                                                                  settings::usage_statistics_path()->string());
    ASSERT_TRUE(owner.ok()) << owner.error().message;
    settings->attach_update_owner(*owner);
    states_.preferences_owner = *owner;
    wire_update_preparation(app_, states_, *owner);
    states_.overlay_update_gate = overlay_gate;
    wire_overlay_freeze(app_, states_);
    install_update_install_path(*shell_);
    for (const char* label : {"main", "overlay-0", "overlay-1", "nle-editor"}) open_window(label);
    check_update_hooks(app_, states_);
    // No image-editor document is open in the main window.
    auto main = states_.window_inventory->find("main");
    ASSERT_TRUE(main && safety->set_window_roles(*main, {}).ok());
    spin_until([] {
      auto engine = platform::list_web_engine_processes();
      return engine.ok() && engine->network && engine->pids.size() >= 2;
    });

    const fs::path root =
        fs::path(std::getenv("VEXLO_TEST_TMP")) / ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::create_directories(root);
    record = root / "guardian.txt";
    launcher = std::make_unique<us::testing::StandInLauncher>(VEXLO_GUARDIAN_STAND_IN, record.string());
    if (opens_reels) return;  // the test mounts its reels project itself
    ASSERT_NO_FATAL_FAILURE(create_film(root));
    {
      // The editor window's session admits the package it opened.
      const nle::saving::NleSavingServices saving = nle::saving::nle_saving_services(app_, states_, states_, states_);
      auto window = nle::saving::session_window(saving, "nle-editor");
      ASSERT_TRUE(window.ok());
      ASSERT_TRUE(nle::saving::check_document_session(*saving.sessions, *window, film_document(1), project).ok());
    }
    owner_id = call("nle_update_mount", {{"projectPath", project.string()}, {"generation", 1},
                                         {"document", film_document(1)}, {"committed", true}},
                    "nle-editor");
    ASSERT_EQ(owner_id.rfind("\"", 0), 0u) << owner_id;
    owner_id = owner_id.substr(1, owner_id.size() - 2);
  }

  // Opens a window and waits for its page: a load reported later would
  // drop a preparation begun meanwhile.
  void open_window(const char* label) {
    platform::WebviewWindowOptions options;
    options.label = label;
    options.url = "about:blank";
    ASSERT_TRUE(shell_->create_window(options).ok()) << label;
    spin_until([this, label] { return services->observed[label] >= 3; });
  }

  std::string call(const std::string& name, const Value& args, const std::string& window = "main") {
    const commands::Reply reply = call_as(name, args, window);
    return (reply.ok() ? "" : "ERR ") + reply.data;
  }

  // A command whose body runs off the interface thread, which keeps turning
  // for the window steps it asks for, as the page's call waits for it.
  std::string call_waiting(const std::string& name, const Value& args, const std::string& window = "nle-editor") {
    auto got = std::make_shared<std::optional<commands::Reply>>();
    commands::Call c;
    c.name = name;
    c.payload = args;
    c.window = commands::Window{window};
    c.reply = commands::ReplyChannel(
        [got](commands::Reply r) { platform::desktop_main_loop().post([got, r = std::move(r)] { *got = r; }); });
    EXPECT_TRUE(dispatcher_.handle_command_call(std::move(c))) << name;
    spin_until([&] { return got->has_value(); }, 12000);
    if (!*got) return "ERR no reply";
    return ((*got)->ok() ? "" : "ERR ") + (*got)->data;
  }

  // Begins a preparation and answers it as the editor page would: the
  // editor's save at the revision asked, then its acknowledgement.
  std::string prepare() {
    std::string begun = call("update_preparation_begin", Value::object());
    if (begun.rfind("\"", 0) != 0) return begun;
    const std::string operation = begun.substr(1, begun.size() - 2);
    auto inventory = states_.window_inventory;
    std::vector<us::PreparationParticipant> participants;
    std::string drain;  // the editor renderer's challenge, as its page gets it
    {
      auto locked = inventory->lock();
      participants = (*locked)->prepared->participants;
      if ((*locked)->drain) drain = (*locked)->drain->challenge;
    }
    for (const Event& e : events) {
      if (e.name != "vexlo:sticker-db-prepare") continue;
      EXPECT_EQ(call("sticker_database_update_ack",
                     {{"operationId", operation}, {"windowGeneration", e.payload["windowGeneration"]},
                      {"challenge", e.payload["challenge"]}},
                     e.label),
                "null")
          << json::to_compact(e.payload);
    }
    events.clear();
    for (const us::PreparationParticipant& p : participants) {
      // An image-editor document's page saves its committed snapshot, then
      // acknowledges.
      if (p.window_label && editor_docs.count(*p.window_label)) {
        const EditorDoc& doc = editor_docs.at(*p.window_label);
        EXPECT_EQ(call("editor_v2_update_prepare", {{"ownerId", doc.owner}, {"operationId", operation},
                                                    {"revision", doc.revision}, {"projectJson", doc.text}},
                       *p.window_label),
                  "null");
        EXPECT_EQ(call("update_preparation_ack", {{"operationId", operation}, {"participantId", doc.owner},
                                                  {"revision", doc.revision}, {"success", true}},
                       *p.window_label),
                  "null");
        continue;
      }
      if (p.window_label != std::optional<std::string>("nle-editor")) continue;
      const std::string id = std::to_string(p.owner.id);
      if (opens_reels)
        EXPECT_EQ(call_waiting("reels_update_prepare", {{"ownerId", owner_id}, {"operationId", operation},
                                                        {"generation", p.revision}, {"project", reels}}),
                  "null");
      else
        EXPECT_EQ(call("nle_update_prepare", {{"ownerId", owner_id}, {"operationId", operation},
                                              {"generation", p.revision}, {"document", document(p.revision)}},
                       "nle-editor"),
                  "null");
      EXPECT_EQ(call("nle_renderer_update_ack", {{"operationId", operation}, {"participantId", id},
                                                 {"revision", p.revision}, {"closeOperationId", drain}},
                     "nle-editor"),
                "null");
      EXPECT_EQ(call("update_preparation_ack",
                     {{"operationId", operation}, {"participantId", id}, {"revision", p.revision}, {"success", true}},
                     "nle-editor"),
                "null");
    }
    return operation;
  }

  Value document(std::uint64_t revision) { return film_document(revision); }

  // The film's document as the editor keeps it: a clip imported from a
  // file beside the package, and a render the editor produced into it.
  Value film_document(std::uint64_t revision) {
    Value doc = nle::testing::valid_document(revision);
    doc["assets"]["a1"]["location"] = {{"ownership", "external"}, {"path", clip.string()}};
    doc["assets"]["r1"] = {{"id", "r1"}, {"kind", "video"}, {"fingerprint", Value::object()},
                           {"location", {{"ownership", "owned"}, {"path", "media/owned/render.mp4"}}}};
    return doc;
  }

  // The package on disk with its media granted in the user's grant store,
  // as importing the clip and rendering into the package leave them.
  void create_film(const fs::path& root) {
    clip = root / "clip.mp4";
    media::testing::write_file(clip.string(), "imported frames");
    clip = fs::canonical(clip);
    ASSERT_TRUE(nle::packages::create_nle_package(root / "Film", film_document(1)).ok());
    project = fs::canonical(root / "Film.vexlo");
    render = project / "media" / "owned" / "render.mp4";
    fs::create_directories(render.parent_path());
    media::testing::write_file(render.string(), "rendered frames");
    auto store = media::resolve_local_media_grants_dir();
    ASSERT_TRUE(store.ok()) << store.error().code;
    ASSERT_TRUE(media::register_grant_project(*store, project.string()).ok());
    ASSERT_TRUE(
        media::grant_registry_source(*store, project.string(), media::testing::held(clip.string(), media::MediaKind::Video))
            .ok());
    ASSERT_TRUE(media::grant_produced_media(*store, project.string(),
                                            media::testing::held(render.string(), media::MediaKind::Video),
                                            sha256_bytes("rendered frames"))
                    .ok());
  }

  // The install path as the updater runs it: off the interface thread,
  // which keeps turning for the window steps it hands over.
  std::string install(const std::string& operation) {
    auto path = states_.update_install_path;
    std::optional<Result<void>> result;
    std::thread worker([&] {
      auto r = path->run_update_install(std::stoull(operation), *launcher);
      platform::desktop_main_loop().post([&result, r] { result = r; });
    });
    spin_until([&] { return result.has_value(); }, 60000);
    worker.join();
    if (!result) return "no result";
    return result->ok() ? "ok" : text_of_error(result->error());
  }

  // The diagnostics log's lines holding `part`.
  static std::string logged(const std::string& part) {
    auto folder = runtime::diagnostics_session_folder();
    if (!folder) return "";
    std::string found;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(*folder, ec)) {
      std::ifstream in(entry.path(), std::ios::binary);
      for (std::string line; std::getline(in, line);)
        if (line.find(part) != std::string::npos) found += line + "\n";
    }
    return found;
  }

  std::string phase() {
    auto now = states_.update_safety->snapshot_update_phase();
    return now.ok() ? std::string(us::phase_name(now->name)) : "poisoned";
  }

  // An edit, then a save of it.
  void expect_editor_saves() {
    ++generation;
    EXPECT_EQ(call("nle_update_changed", {{"ownerId", owner_id}, {"generation", generation},
                                          {"document", document(generation)}, {"committed", true}},
                   "nle-editor"),
              "null");
    EXPECT_EQ(call_waiting("nle_update_save", {{"ownerId", owner_id}, {"generation", generation},
                                               {"document", document(generation)}},
                           "nle-editor"),
              "null");
  }

  // No hold is left: the editor saves, and a new preparation saves the
  // settings and the editor again and reaches its saved phase.
  void expect_usable() {
    EXPECT_EQ(phase(), "aborted");
    // The editor's page was told, as after a cancel of its own.
    EXPECT_TRUE(std::any_of(events.begin(), events.end(), [](const Event& e) {
      return e.label == "nle-editor" && e.name == "vexlo:nle-update-cancel";
    }));
    expect_editor_saves();
    const std::string again = prepare();
    EXPECT_EQ(phase(), "saved") << again;
    EXPECT_EQ(call("update_preparation_cancel", {{"operationId", again}}), "null");
  }

  struct Event {
    std::string label, name;
    Value payload;
  };
  // The program's windows for the preparation; its events to the pages kept.
  class KeptEvents final : public us::UnbuiltPreparationHost {
   public:
    explicit KeptEvents(UpdateInstall& test) : test_(test) {}
    bool emit(std::string_view label, std::string_view event, const Value& payload) override {
      test_.events.push_back({std::string(label), std::string(event), payload});
      return true;
    }
    std::vector<std::string> open_windows() override { return test_.app_.host().window_labels(); }
    std::optional<std::uint64_t> native_handle(std::string_view label) override {
      auto found = platform::window_native_handle(label);
      if (!found.ok() || !*found) return std::nullopt;
      return **found;
    }

   private:
    UpdateInstall& test_;
  };
  std::vector<Event> events;  // main thread
  std::shared_ptr<CountingServices> services = std::make_shared<CountingServices>(states_);
  std::shared_ptr<capture::OverlayUpdateGate> overlay_gate = std::make_shared<capture::OverlayUpdateGate>();
  std::shared_ptr<recording_session::VideoRecordingState> recording =
      std::make_shared<recording_session::VideoRecordingState>();
  fs::path record, project, settings_file, clip, render;
  std::string owner_id;
  // Set by a test's constructor: the editor window holds a reels project
  // (`reels`, mounted by the test) instead of the film.
  bool opens_reels = false;
  Value reels;
  // The image-editor documents open, by window.
  struct EditorDoc {
    std::string owner, text;
    std::uint64_t revision = 1;
  };
  std::map<std::string, EditorDoc> editor_docs;
  void mount_editor_document(const std::string& label, const std::string& id) {
    EditorDoc doc;
    doc.text = R"({"format":"vexlo-editor-project","packageVersion":2,"document":{"id":")" + id + "\"}}";
    doc.owner = call("editor_v2_update_mount", {{"documentId", id}, {"revision", 1}, {"projectJson", doc.text}}, label);
    ASSERT_EQ(doc.owner.rfind("\"", 0), 0u) << doc.owner;
    doc.owner = doc.owner.substr(1, doc.owner.size() - 2);
    editor_docs[label] = doc;
  }
  std::uint64_t generation = 1;
  std::unique_ptr<us::testing::StandInLauncher> launcher;
};

}  // namespace vexlo::app::install_testing

// The presentation editor's project commands through the command table:
// none without a project; the newest project file with a media URL for its
// granted background picture, revoked by the next read; edits saved as the
// current version; refused edits answered with the rule's text, the file
// left byte for byte and the next save still possible.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <optional>
#include <thread>

#include "project_fixture.h"
#include "vexlo/commands/dispatcher.h"
#include "vexlo/media/grant_store.h"
#include "vexlo/media/local_media_registry.h"
#include "vexlo/media/presentation_assets.h"
#include "vexlo/media/presentation_holds.h"
#include "vexlo/platform/main_loop.h"
#include "vexlo/presentation/project_commands.h"
#include "vexlo/presentation/project_file.h"
#include "vexlo/presentation/recorded_project.h"
#include "vexlo/runtime/publication.h"
#include "vexlo/settings/settings_service.h"
#include "vexlo/update_safety/update_safety.h"
#include "vexlo/app/program_states.h"

namespace vexlo::presentation {
namespace {

namespace stdfs = std::filesystem;

class Host final : public commands::AppHost {
 public:
  void emit(std::string_view, const json::Value&) override {}
  void emit_to(std::string_view, std::string_view, const json::Value&) override {}
  Status eval_script(std::string_view, std::string) override { return {}; }
  platform::MainLoop& main_loop() override { return loop_; }
  std::vector<std::string> window_labels() const override { return {}; }
  platform::InlineMainLoop loop_;
};

// A one-pixel PNG picture.
const std::string kPixel("\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x01\x00\x00\x00\x01\x08\x06\x00\x00\x00\x1f\x15\xc4\x89\x00\x00\x00\x0d\x49\x44\x41\x54\x78\xda\x63\xfc\xcf\xc0\x50\x0f\x00\x04\x85\x01\x80\x84\xa9\x8c\x21\x00\x00\x00\x00\x49\x45\x4e\x44\xae\x42\x60\x82", 70);

// The fixture's edits, complete, as the page sends them.
json::Value fixture_edits(const stdfs::path& folder) {
  const stdfs::path scratch = folder / "edits-source.json";
  fixture::write_text(scratch, fixture::version_two_project());
  auto project = load_presentation_project(scratch);
  stdfs::remove(scratch);
  if (!project.ok()) return json::Value::object();
  json::Writer w;
  write_json(project->edits, w);
  return *json::parse_value(w.take());
}

// The recorder's state as the project commands see it, fixed by the test.
class HeldRecording final : public media::PresentationSection {
 public:
  explicit HeldRecording(media::RecordingRuntimeState state) : state_(std::move(state)) {}
  void with(const std::function<void(media::RecordingRuntimeState&)>& step) override { step(state_); }

 private:
  media::RecordingRuntimeState state_;
};

class ProjectCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    home_ = fixture::scratch_dir("presentation-project-commands");
    stdfs::create_directories(home_ / "data");
    stdfs::create_directories(home_ / "config");
    stdfs::create_directories(home_ / "videos");
    ::setenv("XDG_DATA_HOME", (home_ / "data").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (home_ / "config").c_str(), 1);
    auto settings_state = std::make_shared<settings::SettingsState>();
    settings::Settings s = settings::default_settings();
    s.video.directory = (home_ / "videos").string();
    s.interfaceLanguage = "ru";
    settings_state->documents.replace_app_settings(s);
    states_.settings = settings_state;
    states_.media_registry = registry_;
    states_.update_safety = std::make_shared<update_safety::UpdateSafety>(update_safety::new_update_safety());
    register_presentation_project_commands(table_, states_, states_, states_, states_);
  }
  void TearDown() override { tasks_.shutdown(); }

  // The reply, which a blocking command sends from its pool.
  commands::Reply call(const std::string& name, const json::Value& args) {
    auto reply = std::make_shared<std::promise<commands::Reply>>();
    commands::Call c;
    c.name = name;
    c.payload = args;
    c.window = commands::Window{"main"};
    c.reply = commands::ReplyChannel([reply](commands::Reply r) { reply->set_value(std::move(r)); });
    auto answered = reply->get_future();
    EXPECT_TRUE(dispatcher_.handle_command_call(std::move(c)));
    return answered.get();
  }
  // Whether the window may still read the entry behind a media URL.
  bool serves(const std::string& url) {
    const std::uint64_t id = std::stoull(url.substr(url.rfind('/') + 1));
    return registry_->serve_media_request("main", id, std::nullopt, true).ok();
  }

  stdfs::path home_;
  Host host_;
  vexlo::app::ProgramStates states_;
  commands::App app_{host_};
  commands::TaskRuntime tasks_{1, 1};
  commands::CommandTable table_;
  commands::Dispatcher dispatcher_{table_, app_, tasks_};
  std::shared_ptr<media::LocalMediaRegistry> registry_ = std::make_shared<media::LocalMediaRegistry>();
};

TEST_F(ProjectCommands, NewestProjectWithItsPictureSavedEditsAndRefusedEdits) {
  EXPECT_EQ(call("get_presentation_project", json::Value::object()).data, "null");
  auto none = call("update_presentation_project", {{"edits", fixture_edits(home_)}});
  EXPECT_EQ(none.kind, commands::Reply::Kind::Rejection);
  EXPECT_EQ(none.data, "there is no active presentation project");

  // An older project, then the talk with the user's picture granted to it.
  const stdfs::path older = home_ / "videos" / "older.vexlo.json";
  fixture::write_text(older, fixture::version_two_project());
  stdfs::last_write_time(older, stdfs::last_write_time(older) - std::chrono::hours(1));
  fixture::write_text(home_ / "videos" / "clip.VEXLO.JSON", fixture::version_two_project());
  const stdfs::path talk = home_ / "videos" / "talk.vexlo.json";
  fixture::write_text(talk, fixture::version_two_project());
  const stdfs::path picture = home_ / "videos" / "slide.png";
  fixture::write_text(picture, kPixel);
  {
    auto key = media::presentation_project_key(talk.string());
    ASSERT_TRUE(key.ok()) << key.error().message;
    auto token = registry_->begin_media_owner_epoch("main", *key);
    auto store = media::resolve_local_media_grants_dir();
    ASSERT_TRUE(store.ok()) << store.error().code;
    auto granted =
        media::admit_presentation_media(*registry_, *token, talk.string(), *store, picture.string(), "background_image");
    ASSERT_TRUE(granted.ok()) << granted.error().code << " " << granted.error().message;
  }
  json::Value edits = fixture_edits(home_);
  edits["backgroundKind"] = "image";
  edits["backgroundValue"] = picture.string();

  // The background names the picture once the edits are saved.
  auto saved = call("update_presentation_project", {{"edits", edits}});
  ASSERT_EQ(saved.kind, commands::Reply::Kind::Json) << saved.data;
  auto stored = json::parse_value(fixture::read_text(talk));
  ASSERT_TRUE(stored.ok());
  EXPECT_EQ((*stored)["schemaVersion"], 3);
  EXPECT_EQ((*stored)["edits"]["backgroundValue"], picture.string());

  auto first = call("get_presentation_project", json::Value::object());
  ASSERT_EQ(first.kind, commands::Reply::Kind::Json) << first.data;
  auto view = json::parse_value(first.data);
  ASSERT_TRUE(view.ok());
  EXPECT_EQ((*view)["videoPath"], "/videos/Vexlo_1.mp4");
  ASSERT_TRUE((*view)["mediaResources"].contains(picture.string())) << first.data;
  const std::string url = (*view)["mediaResources"][picture.string()];
  EXPECT_TRUE(url.starts_with("vexlo-media://")) << url;
  EXPECT_TRUE(serves(url));
  // The project's own members come first, in the file's order.
  EXPECT_LT(first.data.find("\"schemaVersion\""), first.data.find("\"edits\""));
  EXPECT_LT(first.data.find("\"edits\""), first.data.find("\"mediaResources\""));

  auto second = call("get_presentation_project", json::Value::object());
  EXPECT_FALSE(serves(url)) << "a second read revokes the first URLs";
  const std::string second_url = (*json::parse_value(second.data))["mediaResources"][picture.string()];
  EXPECT_TRUE(serves(second_url));

  // Refused edits: the rule's text, the file untouched, the URLs revoked,
  // and the next save goes through.
  const std::string before = fixture::read_text(talk);
  json::Value bad = edits;
  bad["cursorScale"] = 10;
  auto refused = call("update_presentation_project", {{"edits", bad}});
  EXPECT_EQ(refused.kind, commands::Reply::Kind::Rejection);
  EXPECT_EQ(refused.data, "cursor scale must be between 0.25 and 4");
  EXPECT_EQ(fixture::read_text(talk), before);
  EXPECT_FALSE(serves(second_url));
  edits["padding"] = 60;
  auto again = call("update_presentation_project", {{"edits", edits}});
  ASSERT_EQ(again.kind, commands::Reply::Kind::Json) << again.data;
  EXPECT_EQ((*json::parse_value(fixture::read_text(talk)))["edits"]["padding"], 60);
}

TEST_F(ProjectCommands, ChosenFilesAdmittedForTheWindowModelsOnlyNamed) {
  const stdfs::path talk = home_ / "videos" / "talk.vexlo.json";
  fixture::write_text(talk, fixture::version_two_project());
  const stdfs::path picture = home_ / "videos" / "slide.png";
  fixture::write_text(picture, kPixel);
  std::vector<std::string> titles;
  std::optional<std::string> answer = picture.string();
  states_.presentation_asset_chooser = std::make_shared<PresentationAssetChooser>(
      [&](const std::string& title, const std::string& filter, const std::vector<std::string>& extensions) {
        titles.push_back(title + "|" + filter + "|" + std::to_string(extensions.size()));
        return answer;
      });

  // Before the page read the project the window has no media owner for it.
  EXPECT_EQ(call("choose_presentation_asset", {{"kind", "background"}}).data, "MEDIA_OWNER_UNAVAILABLE");
  EXPECT_EQ(call("choose_presentation_asset", {{"kind", "Background"}}).data, "unsupported presentation asset kind");
  EXPECT_TRUE(titles.empty()) << "no chooser opens for a refusal";

  ASSERT_NE(call("get_presentation_project", json::Value::object()).data, "null");
  auto chosen = call("choose_presentation_asset", {{"kind", "background"}});
  ASSERT_EQ(chosen.kind, commands::Reply::Kind::Json) << chosen.data;
  auto choice = json::parse_value(chosen.data);
  ASSERT_TRUE(choice.ok());
  EXPECT_EQ((*choice)["path"], picture.string());
  EXPECT_TRUE(serves((*choice)["resourceUrl"]));
  EXPECT_EQ(titles.back(), "Фон презентации|Images and video|9");

  // The picture is granted: the saved edits name it and the next read serves it.
  json::Value edits = fixture_edits(home_);
  edits["backgroundKind"] = "image";
  edits["backgroundValue"] = picture.string();
  ASSERT_EQ(call("update_presentation_project", {{"edits", edits}}).kind, commands::Reply::Kind::Json);
  auto view = json::parse_value(call("get_presentation_project", json::Value::object()).data);
  ASSERT_TRUE((*view)["mediaResources"].contains(picture.string()));

  answer = (home_ / "ggml-tiny.bin").string();
  EXPECT_EQ(call("choose_presentation_asset", {{"kind", "caption_model"}}).data,
            json::Value({{"path", *answer}, {"resourceUrl", nullptr}}).dump());
  answer.reset();
  EXPECT_EQ(call("choose_presentation_asset", {{"kind", "captions"}}).data, "null");
  EXPECT_EQ(titles.back(), "Субтитры|Captions|2");
}

// What a presentation recording leaves in the video folder is the project
// the editor reads and saves.
TEST_F(ProjectCommands, ARecordedProjectIsReadAndEdited) {
  RecordedPresentation recording;
  recording.videoPath = (home_ / "videos" / "Vexlo_2.mp4").string();
  recording.durationMs = 8000;
  recording.telemetry.width = 1280;
  recording.telemetry.height = 720;
  recording.telemetry.fps = 30;
  recording.telemetry.motionPreset = "focused";
  recording.telemetry.captureSegments.push_back(CaptureSegment{.startMs = 0});
  recording.telemetry.clicks.push_back(ClickEvent{2000, 0.5f, 0.5f, "left"});
  auto saved = save_recorded_presentation_project(recording);
  ASSERT_TRUE(saved.ok()) << saved.error().message;

  auto read = call("get_presentation_project", json::Value::object());
  ASSERT_EQ(read.kind, commands::Reply::Kind::Json) << read.data;
  auto view = json::parse_value(read.data);
  ASSERT_TRUE(view.ok());
  EXPECT_EQ((*view)["videoPath"], recording.videoPath);
  EXPECT_EQ((*view)["durationMs"], 8000);
  EXPECT_EQ((*view)["clicks"].size(), 1u);

  json::Value edits = (*view)["edits"];
  edits["trimStartMs"] = 1000;
  auto updated = call("update_presentation_project", {{"edits", edits}});
  ASSERT_EQ(updated.kind, commands::Reply::Kind::Json) << updated.data;
  auto stored = load_presentation_project(saved->path);
  ASSERT_TRUE(stored.ok()) << stored.error().message;
  EXPECT_EQ(stored->edits.trimStartMs, 1000u);
  EXPECT_EQ(stored->clicks.size(), 1u);
}

// The project file is claimed as the write's destination: while another
// write holds it, the save is refused before anything is touched, and the
// editor's asset lease is left abandoned; once it is free the save goes
// through and leaves no lease behind.
TEST_F(ProjectCommands, TheProjectFileIsClaimedForTheSave) {
  const stdfs::path talk = home_ / "videos" / "talk.vexlo.json";
  fixture::write_text(talk, fixture::version_two_project());
  const std::string before = fixture::read_text(talk);
  auto& safety = *states_.update_safety;
  auto parts = runtime::split_destination_path(talk.string());
  ASSERT_TRUE(parts.ok());
  auto other = safety.begin_witnessed_update_lease(std::nullopt, update_safety::OwnedResource(parts->key, 0), "other");
  ASSERT_TRUE(other.ok());
  ASSERT_TRUE(update_safety::run_under_update_lease(*other).ok());

  json::Value edits = fixture_edits(home_);
  edits["padding"] = 60;
  auto busy = call("update_presentation_project", {{"edits", edits}});
  EXPECT_EQ(busy.kind, commands::Reply::Kind::Rejection);
  EXPECT_EQ(busy.data, "EDITOR_ASSET_ResourceBusy");
  EXPECT_EQ(fixture::read_text(talk), before);
  auto counts = safety.counts();
  ASSERT_TRUE(counts.ok());
  EXPECT_EQ(counts->leases, 2u);
  EXPECT_EQ(counts->abandoned_leases, 1u) << "the asset lease, dropped uncompleted";

  ASSERT_TRUE(update_safety::complete_update_lease(std::move(*other), false).ok());
  auto saved = call("update_presentation_project", {{"edits", edits}});
  ASSERT_EQ(saved.kind, commands::Reply::Kind::Json) << saved.data;
  EXPECT_EQ((*json::parse_value(fixture::read_text(talk)))["edits"]["padding"], 60);
  counts = safety.counts();
  ASSERT_TRUE(counts.ok());
  EXPECT_EQ(counts->leases, 1u) << "only the abandoned one stays";
}

TEST_F(ProjectCommands, AMissingRecordingFolderHasNoProject) {
  stdfs::remove_all(home_ / "videos");
  EXPECT_EQ(call("get_presentation_project", json::Value::object()).data, "null");
  EXPECT_EQ(call("update_presentation_project", {{"edits", fixture_edits(home_)}}).data,
            "there is no active presentation project");
}

// The project of the recording the recorder holds comes before the folder's
// newest one: saving an older recording's edits makes that file the newest,
// and the commands must not move on to it. The folder is searched only when
// no presentation recording is on record.
TEST_F(ProjectCommands, TheHeldRecordingsProjectBeforeTheFoldersNewest) {
  const stdfs::path videos = home_ / "videos";
  const stdfs::path first = videos / "Vexlo_1.vexlo.json";
  const stdfs::path second = videos / "Vexlo_2.vexlo.json";
  fixture::write_text(first, fixture::version_two_project());
  fixture::write_text(second, fixture::version_two_project());
  stdfs::last_write_time(first, stdfs::last_write_time(second) + std::chrono::hours(1));
  using Mode = media::RecordingRuntimeMode;
  const struct Case {
    const char* name;
    Mode mode;
    std::optional<std::string> project_path, output_path;
    stdfs::path expected;
  } cases[] = {
      {"the held recording's project, older than another", Mode::Presentation, (videos / "Vexlo_2.vexlo").string(),
       (videos / "Vexlo_2.mp4").string(), second},
      {"a recorded project path that names the project", Mode::Presentation, second.string(), std::nullopt, second},
      {"the held recording's project, even when missing", Mode::Presentation, (videos / "Vexlo_3.vexlo").string(),
       (videos / "Vexlo_3.mp4").string(), videos / "Vexlo_3.vexlo.json"},
      {"no recording on record", Mode::None, std::nullopt, std::nullopt, first},
      {"a quick recording has no project", Mode::Quick, std::nullopt, (videos / "Vexlo_2.mp4").string(), first},
  };
  for (const Case& c : cases) {
    media::RecordingRuntimeState state;
    state.mode = c.mode;
    state.project_path = c.project_path;
    state.output_path = c.output_path;
    states_.presentation_section = std::make_shared<HeldRecording>(state);
    auto latest = latest_presentation_project_entry(app_, states_, states_);
    ASSERT_TRUE(latest.ok()) << c.name;
    EXPECT_EQ(latest->value_or(stdfs::path()), c.expected) << c.name;
  }
  // Edits saved while the second recording is held land in its project,
  // and the next read still answers it.
  media::RecordingRuntimeState held;
  held.mode = Mode::Presentation;
  held.output_path = (videos / "Vexlo_2.mp4").string();
  states_.presentation_section = std::make_shared<HeldRecording>(held);
  const std::string untouched = fixture::read_text(first);
  json::Value edits = fixture_edits(home_);
  edits["padding"] = 61;
  ASSERT_EQ(call("update_presentation_project", {{"edits", edits}}).kind, commands::Reply::Kind::Json);
  EXPECT_EQ((*json::parse_value(fixture::read_text(second)))["edits"]["padding"], 61);
  EXPECT_EQ(fixture::read_text(first), untouched);
}

}  // namespace
}  // namespace vexlo::presentation

// Recovering an interrupted recording through the command a page calls:
// a path the recoverable list could not have given answers one refusal,
// whether or not a file is there.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "../commands/call_and_wait.h"
#include "../media/no_host.h"
#include "vexlo/commands/dispatcher.h"
#include "vexlo/recording/register_commands.h"
#include "vexlo/settings/settings_service.h"
#include "vexlo/settings/settings_states.h"

namespace vexlo::recording {
namespace {

namespace stdfs = std::filesystem;

class RecoverCommand : public ::testing::Test {
 protected:
  RecoverCommand() : app(host), runtime(2, 2), dispatcher(table, app, runtime) {
    register_recording_commands(table, states);
    states.settings = settings_state;
    const char* t = std::getenv("VEXLO_TEST_TMP");
    root = stdfs::path(t ? t : "/tmp") / "recover-command";
    stdfs::remove_all(root);
    videos = root / "videos";
    stdfs::create_directories(videos);
    stdfs::create_directories(root / "private" / "folder.partial.mp4");
    settings::Settings s = settings_state->snapshot();
    s.video.directory = videos.string();
    settings_state->documents.replace_app_settings(s);
  }
  ~RecoverCommand() override { stdfs::remove_all(root); }

  std::string recover(const stdfs::path& p) {
    return commands::testing::call_and_wait(dispatcher, "recover_video_session",
                                            json::to_compact(json::Value{{"path", p.string()}}), "main");
  }
  static void touch(const stdfs::path& p) { std::ofstream(p) << "x"; }

  media::testing::NoHost host;
  settings::SettingsStates states;
  commands::App app;
  commands::CommandTable table;
  commands::TaskRuntime runtime;
  commands::Dispatcher dispatcher;
  std::shared_ptr<settings::SettingsState> settings_state = std::make_shared<settings::SettingsState>();
  stdfs::path root, videos;
};

TEST_F(RecoverCommand, APathTheListCouldNotGiveAnswersAlikeMissingOrNot) {
  touch(root / "private" / "talk.partial.mp4");
  touch(root / "private" / "notes.txt");
  touch(videos / "kept.mp4");
  const std::string outside = "ERR recoverable video is outside the configured video directory";
  const stdfs::path cases[] = {
      root / "private" / "talk.partial.mp4",    // an existing recording elsewhere
      root / "private" / "gone.partial.mp4",    // a missing one beside it
      root / "nowhere" / "gone.partial.mp4",    // in a missing folder
      root / "private" / "folder.partial.mp4",  // a folder
      root / "private" / "notes.txt",
      videos / ".." / "private" / "talk.partial.mp4",
      videos / "gone" / ".." / ".." / "private" / "gone.partial.mp4",
      videos / "kept.mp4",  // inside, but no unfinished recording's name
      videos / "missing.mp4",
      "relative.partial.mp4",
      "",
  };
  for (const stdfs::path& p : cases) EXPECT_EQ(recover(p), outside) << p;
  EXPECT_TRUE(stdfs::exists(root / "private" / "talk.partial.mp4"));
  EXPECT_FALSE(stdfs::exists(root / "private" / "talk.recovered.mp4"));

  // Inside the folder a file deleted since the listing is told as missing,
  // and one that is there is recovered.
  EXPECT_NE(recover(videos / "deleted.partial.mp4"), outside);
  EXPECT_EQ(recover(videos / "deleted.partial.mp4").rfind("ERR ", 0), 0u);
  touch(videos / "talk.partial.mp4");
  const std::string canonical_videos = stdfs::canonical(videos).string();
  EXPECT_EQ(recover(videos / "talk.partial.mp4"), json::quote(canonical_videos + "/talk.recovered.mp4"));
  EXPECT_TRUE(stdfs::exists(videos / "talk.recovered.mp4"));
}

}  // namespace
}  // namespace vexlo::recording

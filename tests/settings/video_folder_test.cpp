// Where recordings go, as every reader of the folder sees it: the recorder,
// the recovery of interrupted recordings, the gallery and the editor's start
// all ask this one rule, so a desktop whose Videos folder is elsewhere (a
// localised "Видео", a second disk) finds its recordings where it wrote them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "vexlo/settings/settings_files.h"

namespace vexlo::settings {
namespace {

namespace fs = std::filesystem;

class VideoFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::path(::testing::TempDir()) / ("video-folder-" + std::to_string(::getpid()));
    fs::create_directories(root_ / "home" / ".config");
    ::setenv("HOME", (root_ / "home").c_str(), 1);
    ::unsetenv("XDG_CONFIG_HOME");
  }
  void TearDown() override { fs::remove_all(root_); }

  void user_dirs(const std::string& line) {
    std::ofstream(root_ / "home" / ".config" / "user-dirs.dirs") << "# written by xdg-user-dirs-update\n" << line << "\n";
  }
  fs::path home() const { return root_ / "home"; }

  fs::path root_;
};

TEST_F(VideoFolder, FollowsTheSettingThenTheDesktopsVideosFolder) {
  struct Row {
    const char* why;
    std::string directory;
    std::optional<std::string> user_dirs;
    fs::path expected;
  };
  const Row rows[] = {
      {"no user-dirs file", "", std::nullopt, home() / "Videos" / "Vexlo"},
      {"a localised Videos folder", "", "XDG_VIDEOS_DIR=\"$HOME/Видео\"", home() / "Видео" / "Vexlo"},
      {"a Videos folder on another disk", "", "XDG_VIDEOS_DIR=\"/media/disk/films\"", fs::path("/media/disk/films/Vexlo")},
      {"the setting wins, trimmed", "  /data/rec \t", "XDG_VIDEOS_DIR=\"$HOME/Видео\"", fs::path("/data/rec")},
      {"a blank setting is no setting", " \t ", std::nullopt, home() / "Videos" / "Vexlo"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.why);
    fs::remove(home() / ".config" / "user-dirs.dirs");
    if (row.user_dirs) user_dirs(*row.user_dirs);
    VideoSettings video = default_video_settings();
    video.directory = row.directory;
    auto folder = resolve_video_directory(video);
    ASSERT_TRUE(folder.ok()) << folder.error().message;
    EXPECT_EQ(*folder, row.expected);
  }
}

TEST_F(VideoFolder, WithoutAHomeThereIsNoFolderToGuess) {
  ::unsetenv("HOME");
  auto folder = resolve_video_directory(default_video_settings());
  ASSERT_FALSE(folder.ok());
  EXPECT_EQ(folder.error().message, "the Videos folder cannot be found: HOME is not set");
  VideoSettings video = default_video_settings();
  video.directory = "/data/rec";
  EXPECT_EQ(resolve_video_directory(video).value(), fs::path("/data/rec"));
}

}  // namespace
}  // namespace vexlo::settings

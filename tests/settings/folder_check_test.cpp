// The folder chooser's check: a folder the program can create and remove a
// file in is taken, any other is refused with the reason in the user's
// language and the folder, and nothing is left behind either way.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "folder_check.h"

namespace vexlo::settings {
namespace {

namespace stdfs = std::filesystem;

stdfs::path scratch() { return stdfs::path(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") / "folder-check"; }

TEST(FolderCheck, AWritableFolderIsTakenAndKeepsNoProbe) {
  stdfs::create_directories(scratch());
  ASSERT_TRUE(check_folder_writable(scratch(), Language::English).ok());
  EXPECT_TRUE(stdfs::is_empty(scratch()));
}

struct Refused {
  const char* folder;
  Language language;
  const char* text;
};

TEST(FolderCheck, AFolderThatTakesNoFileIsRefusedInTheUsersLanguage) {
  // Even the administrator cannot create files in the kernel's own folder.
  const Refused cases[] = {
      {"/sys/kernel", Language::English, "Vexlo cannot save files in this folder: /sys/kernel"},
      {"/sys/kernel", Language::Russian, "Vexlo не может сохранять файлы в этой папке: /sys/kernel"},
      {"/no/such/folder", Language::Ukrainian, "Vexlo не може зберігати файли в цій теці: /no/such/folder"},
  };
  for (const Refused& c : cases) {
    const Status s = check_folder_writable(c.folder, c.language);
    ASSERT_FALSE(s.ok()) << c.folder;
    EXPECT_EQ(s.error().code, kFolderNotWritable);
    EXPECT_EQ(s.error().message, c.text);
  }
}

}  // namespace
}  // namespace vexlo::settings

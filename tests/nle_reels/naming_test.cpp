// Reels package names and folders on a real file system: the naming table,
// creation all at once, a repeated create, the update mode.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>

#include "reels_fixture.h"
#include "vexlo/nle/reels/package_naming.h"
#include "vexlo/nle/reels/project_document.h"

namespace vexlo::nle::reels {
namespace {

namespace stdfs = std::filesystem;
using json::Value;
using testing::TempDir;
using testing::reels_project;

// Counts pieces, not bytes: a Cyrillic letter repeated 124 times gives 248 bytes.
std::string repeat(const std::string& piece, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += piece;
  return s;
}

// The "ERR " prefix lets one column of the table hold folder names and refusals without mixing
// them up.
std::string folder_or_error(const std::string& name) {
  auto folder = reels_folder_name(Value(name));
  return folder.ok() ? *folder : "ERR " + folder.error().code;
}

// Covers how a project name becomes a folder name: what is refused, with which of two messages,
// and when the extension is added.
TEST(ReelsNaming, NameTable) {
  const std::string bad = "ERR " + std::string(kBadNameText);
  const std::string reserved = "ERR " + std::string(kReservedNameText);
  // The rows compare against the constant itself and would follow any rewording, so its length is
  // pinned separately.
  ASSERT_EQ(kBadNameText.size(), 76u);
  struct Case {
    std::string name, expected;
  };
  // Device names are matched without regard to case on the part before the first dot, ignoring a
  // space there, so "con.backup" and "NUL .x" are refused while "COM0", "COM10" and "Console"
  // pass. The extension is not added twice, whatever its case, but counts only at the very end.
  // Length is limited with the extension included: 249 + 6 = 255 bytes pass, 256 do not, and a
  // name that is too long gets the reserved message.
  const std::vector<Case> cases = {
      {"Промо ролик", "Промо ролик.vexlo"},
      {"CON", reserved},
      {"con.backup", reserved},
      {"Lpt3", reserved},
      {"COM\u00B9", reserved},
      {"CONOUT$", reserved},
      {"NUL .x", reserved},
      {"COM0", "COM0.vexlo"},
      {"COM10", "COM10.vexlo"},
      {"Console", "Console.vexlo"},
      {"Clip.VEXLO", "Clip.VEXLO"},
      {"Clip.vexlo.old", "Clip.vexlo.old.vexlo"},
      {" Clip", bad},
      {"Clip ", bad},
      {"Clip.", bad},
      {"Cl\tip", bad},
      {"Clip?", bad},
      {"Cl|ip", bad},
      {"Cl\u0085ip", bad},
      {"", bad},
      {repeat("a", 249), repeat("a", 249) + ".vexlo"},
      {repeat("a", 250), reserved},
      {repeat("\u0416", 124), repeat("\u0416", 124) + ".vexlo"},  // 248 + 6 bytes
      // 128 Cyrillic letters are 134 UTF-16 units with the extension, but
      // 262 bytes, more than a file name may hold here.
      {repeat("\u0416", 128), reserved},
  };
  for (const auto& c : cases) EXPECT_EQ(folder_or_error(c.name), c.expected) << c.name;
  // A value that is not a string gets the document validator's message, not one of the two naming
  // texts.
  EXPECT_EQ(reels_folder_name(Value(5)).error().code, "Invalid Reels name");
}

// A parent must be an absolute path to an existing directory, written without dot components.
TEST(ReelsNaming, ParentRules) {
  TempDir dir;
  // Gives the list an entry that exists but is no directory.
  std::ofstream(dir / "file") << "x";
  // The second and third entries lead to the real folder and are refused all the same, so the path
  // as written is judged, not only where it ends.
  for (const stdfs::path& parent : std::vector<stdfs::path>{stdfs::path("relative/dir"), dir.path() / ".." / dir.path().filename(),
                                   dir.path() / "." , dir.path() / "file", dir.path() / "missing"}) {
    auto derived = derive_reels_package_path(parent, reels_project("Clip"));
    ASSERT_FALSE(derived.ok()) << parent;
    EXPECT_EQ(derived.error().code, kBadParentText) << parent;
  }
  EXPECT_EQ(derive_reels_package_path(dir.path(), reels_project("Clip")).value(), dir / "Clip.vexlo");
  // The document is checked first.
  Value broken = reels_project("Clip");
  broken.erase("fpsMode");
  // Both arguments are bad here, so the message returned shows which check runs first.
  EXPECT_EQ(derive_reels_package_path("relative", broken).error().code, "Invalid project FPS mode");
}

// Follows a create from the finished package through a harmless repeat to two refusals, counting
// the parent's entries to catch leftovers.
TEST(ReelsNaming, CreateIsAllOrNothingAndRepeatable) {
  TempDir dir;
  const Value project = reels_project();
  auto created = create_reels_package(dir.path(), project);
  ASSERT_TRUE(created.ok()) << created.error().code;
  const stdfs::path package = dir / "Промо ролик.vexlo";
  EXPECT_EQ(*created, package.string());
  for (const char* folder : {"media/owned", "recovery/checkpoints", "cache/proxies", "cache/thumbnails",
                             "cache/waveforms", "cache/renders", "assets"})
    EXPECT_TRUE(stdfs::is_directory(package / folder)) << folder;
  // The working timeline is stored twice: alone in project.json and again inside the whole project
  // in reels.json. Both use the bounded encoder, so the bytes can be compared directly.
  EXPECT_EQ(testing::slurp(package / "project.json"), encode_reels_json(project["working"]).value());
  EXPECT_EQ(testing::slurp(package / "reels.json"), encode_reels_json(project).value());
  // No staging folder is left beside it.
  EXPECT_EQ(std::distance(stdfs::directory_iterator(dir.path()), stdfs::directory_iterator()), 1);

  // The same create again: the same path, nothing written.
  struct stat before {};
  ASSERT_EQ(::stat((package / "reels.json").c_str(), &before), 0);
  EXPECT_EQ(create_reels_package(dir.path(), project).value(), package.string());
  struct stat after {};
  ASSERT_EQ(::stat((package / "reels.json").c_str(), &after), 0);
  // A new inode would reveal a file replaced by renaming, and a new modification time one
  // rewritten in place.
  EXPECT_EQ(before.st_ino, after.st_ino);
  EXPECT_EQ(before.st_mtim.tv_nsec, after.st_mtim.tv_nsec);

  // Another project under the same name, and a file at the target path.
  Value other = project;
  // Only the id changes, so the folder name is the same. A create counts as a repeat by the
  // project it finds there, not by its name.
  other["id"] = "reel-2";
  EXPECT_EQ(create_reels_package(dir.path(), other).error().code, kTakenNameText);
  std::ofstream(dir / "Taken.vexlo") << "x";
  EXPECT_EQ(create_reels_package(dir.path(), reels_project("Taken")).error().code, kTakenNameText);
  // The first package and the blocking file, nothing from the refused creates.
  EXPECT_EQ(std::distance(stdfs::directory_iterator(dir.path()), stdfs::directory_iterator()), 2);
}

TEST(ReelsNaming, TooLargeBeforeAnythingIsMade) {
  TempDir dir;
  Value project = reels_project("Big");
  // The added text alone fills the 64 MiB, so with the rest of the project the encoding must pass
  // the limit.
  project["extra"] = std::string(64u * 1024 * 1024, 'x');
  EXPECT_EQ(create_reels_package(dir.path(), project).error().code, "Reels project exceeds size limit");
  EXPECT_TRUE(stdfs::is_empty(dir.path()));
}

// Update writes into an existing Reels package and must not turn another folder into one.
TEST(ReelsNaming, UpdateMode) {
  TempDir dir;
  const stdfs::path plain = dir / "Plain.vexlo";
  stdfs::create_directories(plain);
  EXPECT_EQ(write_reels_package(plain, "", "{}", ReelsWriteMode::Update).error().code, kNotReelsText);
  // A directory named reels.json does not count either; the marker has to be a file.
  stdfs::create_directories(plain / "reels.json");
  EXPECT_EQ(write_reels_package(plain, "", "{}", ReelsWriteMode::Update).error().code, kNotReelsText);

  ASSERT_TRUE(create_reels_package(dir.path(), reels_project("Clip")).ok());
  const stdfs::path package = dir / "Clip.vexlo";
  const std::string working = testing::slurp(package / "project.json");
  // Removed to show that an update puts missing package folders back.
  stdfs::remove_all(package / "cache");
  // The text is written as given: it is no valid Reels project, so checking it is up to the
  // caller. The working text passed along is not used in this mode, and project.json keeps its
  // bytes.
  ASSERT_TRUE(write_reels_package(package, "ignored", "{\"new\":1}", ReelsWriteMode::Update).ok());
  EXPECT_EQ(testing::slurp(package / "reels.json"), "{\"new\":1}");
  EXPECT_EQ(testing::slurp(package / "project.json"), working);
  EXPECT_TRUE(stdfs::is_directory(package / "cache/proxies"));
}

}  // namespace
}  // namespace vexlo::nle::reels

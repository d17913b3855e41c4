// The project folder choice with the picker stood in for, and the lookup of
// the latest project.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "vexlo/core/app_paths.h"
#include "vexlo/media/grant_store.h"
#include "vexlo/nle/packages/package_create.h"
#include "vexlo/nle/workspace/latest_project.h"
#include "vexlo/nle/workspace/project_choice.h"
#include "workspace_fixture.h"

namespace vexlo::nle {

using vexlo::nle::workspace::NlePackageCheck;
using vexlo::nle::workspace::NleProjectFolderChooser;
using vexlo::nle::workspace::choose_nle_project_path;
using vexlo::nle::workspace::latest_nle_project_path;
using vexlo::nle::workspace::open_nle_package_document;
using vexlo::nle::packages::create_nle_package;

namespace {

using json::Value;
using testing::TempDir;
using testing::WorkspaceFixture;

// The user at the folder picker: each title kept, the test's answer given.
class ScriptedPicker final : public NleProjectFolderChooser {
 public:
  // Hands back the same answer until the test changes it; an empty one stands for a user who
  // closed the picker.
  std::optional<std::string> choose(const std::string& title) override {
    titles.push_back(title);
    return next;
  }
  std::optional<std::string> next;
  std::vector<std::string> titles;
};

struct Chooser : WorkspaceFixture {
  // The picker is installed after the base class has registered the commands, so the command has
  // to look it up in states when it runs.
  Chooser() { states.nle_project_folder_chooser = picker; }
  std::shared_ptr<ScriptedPicker> picker = std::make_shared<ScriptedPicker>();
  // These two are references into the picker and must stay declared below it, because members are
  // initialised in the order of declaration.
  std::optional<std::string>& next = picker->next;
  std::vector<std::string>& titles = picker->titles;
};

TEST_F(Chooser, PackageIsApprovedAndRecordedOthersAreRefused) {
  // The upper-case extension is accepted as it is and not given a second one.
  ASSERT_TRUE(create_nle_package(dir / "Demo.VEXLO", testing::valid_document(1)).ok());
  next = (dir / "Demo.VEXLO").string();
  // The answer is the path as picked, in JSON quotes. The grant record and the approval below are
  // looked up by the canonical path instead.
  EXPECT_EQ(call("nle_choose_project_path", Value::object()), Value(*next).dump());
  EXPECT_EQ(titles, std::vector<std::string>{"Choose a Vexlo project"});
  auto store = media::resolve_local_media_grants_dir();
  ASSERT_TRUE(store.ok()) << store.error().message;
  // The choice is written to the grant store as well as approved for this run, so both places are
  // checked.
  EXPECT_EQ(store->record().projects.count(std::filesystem::canonical(*next).string()), 1u);
  auto approvals = states.package_approvals;
  EXPECT_TRUE(approvals->is_approved_root(std::filesystem::canonical(*next).string()));

  // A folder with the right extension and no project file counts as a damaged project, while the
  // one below, without the extension, is no project at all.
  std::filesystem::create_directories(dir / "Empty.vexlo");
  next = (dir / "Empty.vexlo").string();
  EXPECT_EQ(call("nle_choose_project_path", Value::object()),
            "ERR The Vexlo project is damaged or uses an unsupported format.");
  std::filesystem::create_directories(dir / "Demo");
  next = (dir / "Demo").string();
  EXPECT_EQ(call("nle_choose_project_path", Value::object()),
            "ERR The selected folder is not a Vexlo project (.vexlo).");

  // Our own data folder is never a project folder, however valid.
  auto data = local_app_data_dir();
  ASSERT_TRUE(data.ok());
  std::filesystem::create_directories(*data / "updates");
  // The package is valid and has the right extension, so its place inside the data folder is the
  // one thing left to refuse it for.
  ASSERT_TRUE(create_nle_package(*data / "updates" / "Inside", testing::valid_document(1)).ok());
  next = (*data / "updates" / "Inside.vexlo").string();
  EXPECT_EQ(call("nle_choose_project_path", Value::object()), "ERR MEDIA_PROTECTED_ROOT_DENIED");

  // Counted just before the cancelled choice, so that the comparison speaks for that call alone.
  const std::size_t approved = approvals->approved_root_count();
  next.reset();
  EXPECT_EQ(call("nle_choose_project_path", Value::object()), "null");
  EXPECT_EQ(approvals->approved_root_count(), approved);
}

// Calls the choice directly with a lambda as picker, which also checks the title it is given on
// every pick.
TEST(ProjectChoice, TextsInEachLanguage) {
  TempDir dir;
  media::PackageMediaApprovals approvals;
  std::filesystem::create_directories(dir / "Demo.vexlo");
  std::filesystem::create_directories(dir / "Demo");
  // "vexlo2" begins like the real extension, so a check by prefix would let it through.
  std::filesystem::create_directories(dir / "Clip.vexlo2");
  struct Row {
    Language language;
    const char* title;
    const char* damaged;
    const char* not_project;
  } rows[] = {
      {Language::Russian, "Выберите проект Vexlo", "Проект Vexlo повреждён или имеет неподдерживаемый формат.",
       "Выбранная папка не является проектом Vexlo (.vexlo)."},
      {Language::Ukrainian, "Виберіть проєкт Vexlo", "Проєкт Vexlo пошкоджено або він має непідтримуваний формат.",
       "Вибрана папка не є проєктом Vexlo (.vexlo)."},
      {Language::English, "Choose a Vexlo project", "The Vexlo project is damaged or uses an unsupported format.",
       "The selected folder is not a Vexlo project (.vexlo)."},
  };
  for (const Row& row : rows) {
    auto pick = [&](const char* name) {
      return choose_nle_project_path(approvals, row.language, [&](const std::string& title) {
        EXPECT_EQ(title, row.title);
        return std::optional<std::string>((dir / name).string());
      });
    };
    EXPECT_EQ(pick("Demo.vexlo").error().message, row.damaged);
    EXPECT_EQ(pick("Demo").error().message, row.not_project);
    EXPECT_EQ(pick("Clip.vexlo2").error().message, row.not_project);
    // A path with the right extension but nothing there is called no project rather than a damaged
    // one.
    EXPECT_EQ(pick("Missing.vexlo").error().message, row.not_project);
  }
  // Three languages with four picks make twelve refusals, and none of them may leave an approval
  // behind.
  EXPECT_EQ(approvals.approved_root_count(), 0u);
}

TEST(ProjectChoice, PackageCheck) {
  TempDir dir;
  ASSERT_TRUE(create_nle_package(dir / "Good", testing::valid_document(1)).ok());
  // The first text does not parse and the second parses but is no complete document; both count as
  // damaged.
  testing::write_text(dir / "NotJson.vexlo/project.json", "{");
  testing::write_text(dir / "Invalid.vexlo/project.json", "{\"version\":1}");
  // A plain file with the project extension: the check wants a folder.
  testing::write_text(dir / "File.vexlo", "x");
  EXPECT_EQ(open_nle_package_document(dir / "Good.vexlo"), NlePackageCheck::Package);
  EXPECT_EQ(open_nle_package_document(dir / "NotJson.vexlo"), NlePackageCheck::Damaged);
  EXPECT_EQ(open_nle_package_document(dir / "Invalid.vexlo"), NlePackageCheck::Damaged);
  EXPECT_EQ(open_nle_package_document(dir / "File.vexlo"), NlePackageCheck::NotPackage);
  // To std::filesystem a name that starts with its only dot has no extension, so ".vexlo" is a
  // bare name.
  EXPECT_EQ(open_nle_package_document(dir / ".vexlo"), NlePackageCheck::NotPackage);
}

// Sets access and modification time to whole seconds, so the order of ages does not depend on how
// quickly the files were made.
void set_written(const std::filesystem::path& file, std::time_t seconds) {
  struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
}

TEST(LatestProject, NewestProjectFileWinsAndTiesKeepTheListingOrder) {
  TempDir dir;
  const auto folder = dir / "Videos";
  // Looks up with a given last recording and this test's folder. The folder comes from a callback,
  // which lets a test make that step fail as well.
  auto in = [&](std::optional<std::string> recorded) {
    return latest_nle_project_path(recorded, [&]() -> Result<std::filesystem::path> { return folder; });
  };
  // No folder: no project.
  EXPECT_EQ(in(std::nullopt).value(), std::nullopt);
  std::filesystem::create_directories(folder);
  for (const char* name : {"Old", "New", "Tie1", "Tie2"})
    ASSERT_TRUE(create_nle_package(folder / name, testing::valid_document(1)).ok());
  // A package folder without its project file has no time to compare and is passed over.
  std::filesystem::create_directories(folder / "NoProject.vexlo");
  // This one sits a level too deep and "Plain" lacks the extension. Both later get the time 9000,
  // so either would win if the search counted it.
  std::filesystem::create_directories(folder / "Deeper" / "Newest.vexlo");
  testing::write_text(folder / "Deeper/Newest.vexlo/project.json", "{}");
  testing::write_text(folder / "Plain/project.json", "{}");
  set_written(folder / "Old.vexlo/project.json", 1000);
  set_written(folder / "New.vexlo/project.json", 3000);
  set_written(folder / "Tie1.vexlo/project.json", 2000);
  set_written(folder / "Tie2.vexlo/project.json", 2000);
  set_written(folder / "Deeper/Newest.vexlo/project.json", 9000);
  set_written(folder / "Plain/project.json", 9000);
  // New has 3000 against 2000 for the ties and 1000 for Old.
  EXPECT_EQ(in(std::nullopt).value(), (folder / "New.vexlo").string());

  // New now shares 2000 with both ties, so three packages are equally new.
  set_written(folder / "New.vexlo/project.json", 2000);
  std::string first_listed;
  // The order of a directory listing is unspecified, so the test reads it from the same folder
  // instead of assuming names in order. The first of the equals must win, which means a later one
  // replaces it only when strictly newer.
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name == "New.vexlo" || name == "Tie1.vexlo" || name == "Tie2.vexlo") {
      first_listed = entry.path().string();
      break;
    }
  }
  EXPECT_EQ(in(std::nullopt).value(), first_listed);

  // The last recording's package while its project file is there.
  ASSERT_TRUE(create_nle_package(dir / "Recorded", testing::valid_document(1)).ok());
  const std::string recorded = (dir / "Recorded.vexlo").string();
  // The recorded package lies outside the folder and still comes first, whatever the times inside.
  EXPECT_EQ(in(recorded).value(), recorded);
  std::filesystem::remove(dir / "Recorded.vexlo/project.json");
  // With its project file gone the recorded path is dropped without an error, and the folder
  // search decides.
  EXPECT_EQ(in(recorded).value(), first_listed);

  // When the folder itself cannot be determined, that error is passed on with its text intact.
  EXPECT_EQ(latest_nle_project_path(std::nullopt, []() -> Result<std::filesystem::path> {
              return make_error("UNKNOWN_PATH", "unknown path");
            }).error().message,
            "unknown path");
}

// A folder that is missing means no project, as above; one that exists but cannot be read must not
// be mistaken for that.
TEST(LatestProject, FolderThatCannotBeListedIsAnError) {
  if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind root";
  TempDir dir;
  std::filesystem::create_directories(dir / "Locked");
  std::filesystem::permissions(dir / "Locked", std::filesystem::perms::none);
  auto got = latest_nle_project_path(std::nullopt, [&]() -> Result<std::filesystem::path> { return dir / "Locked"; });
  EXPECT_FALSE(got.ok());
  // The rights are given back so that the folder can be cleaned up.
  std::filesystem::permissions(dir / "Locked", std::filesystem::perms::owner_all);
}

TEST_F(WorkspaceFixture, LatestProjectCommandSearchesTheVideoFolder) {
  // No settings and no recorder here: the Videos folder of the user.
  EXPECT_EQ(call("get_latest_nle_project_path", Value::object()), "null");
  // HOME has to be set for this test, since a path cannot be made from a null pointer.
  const std::filesystem::path videos = std::filesystem::path(std::getenv("HOME")) / "Videos" / "Vexlo";
  std::filesystem::create_directories(videos);
  ASSERT_TRUE(create_nle_package(videos / "Made", testing::valid_document(1)).ok());
  EXPECT_EQ(call("get_latest_nle_project_path", Value::object()), Value((videos / "Made.vexlo").string()).dump());
}

}  // namespace
}  // namespace vexlo::nle

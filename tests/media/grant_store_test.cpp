// The grant store on disk: first load, protected round trip, tampering,
// leftovers of an unfinished save, the lock across threads and processes,
// and files of the store folder that are not what they claim.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "media_test_support.h"
#include "vexlo/core/digest.h"
#include "vexlo/media/grant_store.h"
#include "vexlo/platform/secret_store.h"

namespace vexlo::media {
namespace {

using namespace std::chrono_literals;
using testing::Scratch;
using testing::code_of;
using testing::write_file;

// The fixture itself never creates folder(); that is left to the first load. The tests look at the
// store's files through file() and can so put damaged or foreign ones in their place.
class GrantStoreTest : public ::testing::Test {
 protected:
  std::string folder() const { return dir / "roaming/local-media-grants"; }
  std::string file(const char* name) const { return folder() + "/" + name; }
  // A loaded store holds the lock for as long as it lives, so a test that keeps one in a variable
  // makes its next load fail once the timeout is over. Written as code_of(load()), the store is a
  // temporary and the lock is free again at the end of the statement.
  Result<MediaGrantStore> load(std::chrono::milliseconds timeout = 200ms) {
    return load_media_grant_store(folder(), timeout);
  }
  // Replaces the whole record, not single entries. The store goes out of scope on return, which
  // frees the lock for the caller's next load. A failed ASSERT leaves only this helper, and the
  // calling test runs on.
  void save_record(const MediaGrantRecord& record) {
    auto store = load();
    ASSERT_TRUE(store.ok()) << code_of(store);
    store->record() = record;
    ASSERT_TRUE(save_media_grant_store(*store).ok());
  }
  // Puts any text in place as the data file, correctly sealed but without going through a save.
  // The tests use it to get past unsealing and reach the checks on the content itself.
  void write_protected(const std::string& plain) {
    auto secrets = platform::SecretStore::for_current_user();
    ASSERT_TRUE(secrets.ok());
    // The label must be the store's own. Under another one the load fails at unsealing, and the
    // content under test would never be looked at.
    auto blob = secrets->protect(plain, kGrantStoreLabel);
    ASSERT_TRUE(blob.ok());
    write_file(file("grants.dpapi"), *blob);
  }

  Scratch dir;
};

// One project and one grant that agree with each other: the grant's key joins project, path and
// role with bars, and the binding 1:0:2 stands both under the project and in the grant. Nothing
// creates the named files, since the store tests only compare the record.
MediaGrantRecord sample_record() {
  MediaGrantRecord record;
  record.projects["/home/u/Film.vexlo"] = "1:0:2";
  record.grants["/home/u/Film.vexlo|/home/u/a.png|image"] =
      Grant{"/home/u/Film.vexlo", "1:0:2", "/home/u/a.png", "image", "1:0:3", 10, 1234, std::nullopt};
  return record;
}

TEST_F(GrantStoreTest, FirstLoadCreatesTheFolderAndAnEmptyStore) {
  auto store = load();
  ASSERT_TRUE(store.ok()) << code_of(store);
  EXPECT_EQ(store->folder(), folder());
  EXPECT_EQ(store->record(), MediaGrantRecord{});
  // The load makes the lock file, but only a save makes the data file. A missing data file
  // therefore means an empty record, not an error.
  EXPECT_TRUE(std::filesystem::is_regular_file(file("grants.lock")));
  EXPECT_FALSE(std::filesystem::exists(file("grants.dpapi")));
}

TEST_F(GrantStoreTest, SavedRecordIsProtectedAndLoadsBack) {
  save_record(sample_record());
  std::string blob = testing::read_file(file("grants.dpapi"));
  // The project's name is part of the saved record, so finding it in the file would mean that the
  // text was written unsealed.
  EXPECT_EQ(blob.find("Film.vexlo"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(file("grants.pending")));
  EXPECT_EQ((std::filesystem::status(file("grants.dpapi")).permissions() & std::filesystem::perms::others_read),
            std::filesystem::perms::none);
  // The comparison covers the whole record, including the grant's numbers and its empty optional,
  // so a member lost in writing or reading fails here.
  auto store = load();
  ASSERT_TRUE(store.ok());
  EXPECT_EQ(store->record(), sample_record());
}

TEST_F(GrantStoreTest, DamagedDataFiles) {
  save_record(sample_record());
  std::string blob = testing::read_file(file("grants.dpapi"));
  // Flipping one bit always changes the byte and keeps the length, so only the check made in
  // unsealing can notice it.
  blob[blob.size() / 2] ^= 0x01;
  write_file(file("grants.dpapi"), blob);
  EXPECT_EQ(code_of(load()), "MEDIA_GRANT_CORRUPT");
  write_file(file("grants.dpapi"), "");
  EXPECT_EQ(code_of(load()), "MEDIA_GRANT_CAPACITY");
  testing::make_sized_file(file("grants.dpapi"), 1'004'097);
  EXPECT_EQ(code_of(load()), "MEDIA_GRANT_CORRUPT");

  // Sealed with this user's key but under another label.
  auto secrets = platform::SecretStore::for_current_user();
  // The record inside is a valid one, which leaves the label as the only reason for the refusal.
  write_file(file("grants.dpapi"), *secrets->protect(write_media_grant_record(sample_record()), "another label"));
  EXPECT_EQ(code_of(load()), "MEDIA_GRANT_CORRUPT");

  // These are sealed correctly and fail on their content: a schema number other than 1, a member
  // the format does not know, and text that is no JSON at all.
  for (const char* plain : {R"({"schema":2,"projects":{},"grants":{}})", R"({"schema":1,"projects":{},"grants":{},"x":1})",
                            "not json"}) {
    SCOPED_TRACE(plain);
    write_protected(plain);
    EXPECT_EQ(code_of(load()), "MEDIA_GRANT_CORRUPT");
  }
  MediaGrantRecord crowded;
  // 2049 entries are one more than 2048. The writer turns such a record into text without
  // complaint, so it is the load that has to refuse the count.
  for (int i = 0; i < 2049; ++i) crowded.saved_presentation["k" + std::to_string(i)] = "b";
  write_protected(write_media_grant_record(crowded));
  EXPECT_EQ(code_of(load()), "MEDIA_GRANT_CORRUPT");
  // A record from before the optional members existed.
  write_protected(R"({"schema":1,"projects":{"a":"1:0:1"},"grants":{}})");
  // Each load here is a temporary that is gone by the end of its statement, so the second one
  // finds the lock free.
  ASSERT_TRUE(load().ok());
  EXPECT_EQ(load()->record().projects.at("a"), "1:0:1");
}

TEST_F(GrantStoreTest, PendingFileOfAnUnfinishedSaveIsClearedAndTheCommittedRecordKept) {
  save_record(sample_record());
  // The text is neither sealed nor a record. If the load took the pending file for the newer
  // state, it would fail instead of returning the sample.
  write_file(file("grants.pending"), "half a save");
  auto store = load();
  ASSERT_TRUE(store.ok()) << code_of(store);
  EXPECT_EQ(store->record(), sample_record());
  EXPECT_FALSE(std::filesystem::exists(file("grants.pending")));
}

TEST_F(GrantStoreTest, OversizedRecordIsNotSaved) {
  save_record(sample_record());
  // The bytes are kept rather than the record, so that even a rewrite with equal content would
  // have to match them exactly to pass.
  std::string before = testing::read_file(file("grants.dpapi"));
  auto store = load();
  ASSERT_TRUE(store.ok());
  // This one value is longer than a million bytes, so the record is too large whatever else it
  // holds.
  store->record().projects["big"] = std::string(1'000'001, 'x');
  EXPECT_EQ(code_of(save_media_grant_store(*store)), "MEDIA_GRANT_CAPACITY");
  // The refusal comes before anything is written, so the state on disk is still known. A save that
  // fails while writing sets this flag instead.
  EXPECT_FALSE(store->unknown_write());
  EXPECT_EQ(testing::read_file(file("grants.dpapi")), before);
}

TEST_F(GrantStoreTest, FailedSaveLeavesTheStoreInDoubt) {
  auto store = load();
  ASSERT_TRUE(store.ok());
  ASSERT_EQ(::mkdir(file("grants.pending").c_str(), 0700), 0);  // the pending file cannot be made
  store->record() = sample_record();
  EXPECT_EQ(code_of(save_media_grant_store(*store)), "MEDIA_GRANT_STORAGE");
  EXPECT_TRUE(store->unknown_write());
  ASSERT_EQ(::rmdir(file("grants.pending").c_str()), 0);
  // The obstacle is gone, yet the same store object still refuses. A failed write marks the object
  // for good, because what it last left on disk is not certain.
  EXPECT_EQ(code_of(save_media_grant_store(*store)), "MEDIA_GRANT_UNKNOWN_WRITE");
}

TEST_F(GrantStoreTest, AHeldStoreKeepsOtherLoadsWaitingUntilItIsDropped) {
  // The store is moved out of the load's result and the block ends before the check. Only held
  // then owns the lock, and destroying the emptied source must not release it.
  std::optional<MediaGrantStore> held;
  {
    auto first = load();
    ASSERT_TRUE(first.ok());
    held.emplace(std::move(*first));
  }
  EXPECT_EQ(code_of(load(60ms)), "MEDIA_GRANT_BUSY");
  held.reset();
  EXPECT_TRUE(load(60ms).ok());
}

// Holds that each keep the store locked share one load: the lock lasts
// until the last share goes, each share reads the record, none saves.
TEST_F(GrantStoreTest, SharesOfOneLoadKeepItLockedUntilTheLastGoes) {
  save_record(sample_record());
  std::optional<MediaGrantStore> loaded;
  {
    auto first = load();
    ASSERT_TRUE(first.ok());
    loaded.emplace(std::move(*first));
  }
  // Both shares come from the one load and take no lock of their own. A second load at this point
  // would only run into its timeout.
  auto share = share_media_grant_store(*loaded);
  ASSERT_TRUE(share.ok()) << code_of(share);
  auto again = share_media_grant_store(*loaded);
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(share->record().grants.size(), 1u);
  EXPECT_TRUE(share->shared() && loaded->shared());
  // Once shared, neither side may save, the original included: a save through one would leave the
  // others with an outdated record.
  EXPECT_EQ(code_of(save_media_grant_store(*share)), "MEDIA_GRANT_SHARED");
  EXPECT_EQ(code_of(save_media_grant_store(*loaded)), "MEDIA_GRANT_SHARED");
  // The original goes first on purpose. The lock belongs to all the shares together, not to the
  // store that was loaded.
  loaded.reset();
  EXPECT_EQ(code_of(load(60ms)), "MEDIA_GRANT_BUSY");
  { auto gone = std::move(*share); }
  // One share is gone and one is left, so the store must still be busy.
  EXPECT_EQ(code_of(load(60ms)), "MEDIA_GRANT_BUSY");
  { auto gone = std::move(*again); }
  auto free = load(60ms);
  ASSERT_TRUE(free.ok()) << code_of(free);
  EXPECT_FALSE(free->shared());
  EXPECT_EQ(free->record().grants.size(), 1u);
}

TEST_F(GrantStoreTest, AnotherProcessHoldingTheStoreMakesTheLoadBusy) {
  ASSERT_TRUE(load().ok());  // the folder exists before the child starts
  // The child reports through ready whether it got the lock, and release keeps it alive and
  // holding until the parent closes its end. No sleep is needed to order the two.
  int ready[2], release[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(release), 0);
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // The child closes its own copy of the release pipe's writing end, or its read would never see
  // the end of the pipe. It leaves through _exit, so that it neither returns into the test runner
  // nor runs exit handlers.
  if (child == 0) {
    ::close(ready[0]);
    ::close(release[1]);
    // The load comes after the fork, so the lock is the child's own and not one inherited from the
    // parent.
    auto store = load_media_grant_store(folder(), 2000ms);
    char ok = store.ok() ? '1' : '0';
    (void)!::write(ready[1], &ok, 1);
    char byte;
    (void)!::read(release[0], &byte, 1);  // until the parent closes its end
    ::_exit(store.ok() ? 0 : 1);
  }
  ::close(ready[1]);
  ::close(release[0]);
  char ok = 0;
  // The parent has closed its writing end, so a child that dies early makes this read return 0 and
  // the test fail instead of hang.
  ASSERT_EQ(::read(ready[0], &ok, 1), 1);
  ASSERT_EQ(ok, '1');
  EXPECT_EQ(code_of(load(300ms)), "MEDIA_GRANT_BUSY");
  ::close(release[1]);
  int status = 0;
  // Waiting for the child's end makes sure its lock is gone before the last load.
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_TRUE(load(2000ms).ok());
  ::close(ready[0]);
}

TEST_F(GrantStoreTest, StoreFilesThatAreNotWhatTheyClaim) {
  save_record(sample_record());
  std::filesystem::rename(file("grants.dpapi"), file("moved"));
  ASSERT_EQ(::mkdir(file("grants.dpapi").c_str(), 0700), 0);
  EXPECT_EQ(code_of(load()), "MEDIA_GRANT_NAMESPACE");
  ASSERT_EQ(::rmdir(file("grants.dpapi").c_str()), 0);
  // The link leads to the valid data file, so a load that followed it would succeed. It is refused
  // for being a link.
  ASSERT_EQ(::symlink(file("moved").c_str(), file("grants.dpapi").c_str()), 0);
  EXPECT_EQ(code_of(load()), "MEDIA_GRANT_NAMESPACE");
  ASSERT_EQ(::unlink(file("grants.dpapi").c_str()), 0);
  std::filesystem::rename(file("moved"), file("grants.dpapi"));
  // The same file loads again once it is back under its name, which shows that the refusals came
  // from the kind of file and not from damage.
  ASSERT_TRUE(load().ok());

  std::filesystem::rename(file("grants.lock"), file("lock-target"));
  ASSERT_EQ(::symlink(file("lock-target").c_str(), file("grants.lock").c_str()), 0);
  EXPECT_EQ(code_of(load()), "MEDIA_GRANT_NAMESPACE");
  ASSERT_EQ(::unlink(file("grants.lock").c_str()), 0);
  // A directory in the lock's place gives the storage code, while one in the data file's place
  // gives the namespace code above.
  ASSERT_EQ(::mkdir(file("grants.lock").c_str(), 0700), 0);
  EXPECT_EQ(code_of(load()), "MEDIA_GRANT_STORAGE");
  ASSERT_EQ(::rmdir(file("grants.lock").c_str()), 0);

  // The store folder itself may not be a link either, even one that leads to the real folder.
  std::filesystem::rename(folder(), dir / "real-grants");
  std::filesystem::create_directory_symlink(dir / "real-grants", folder());
  EXPECT_EQ(code_of(load()), "MEDIA_GRANT_NAMESPACE");
  EXPECT_EQ(code_of(load_media_grant_store("relative/grants", 10ms)), "MEDIA_GRANT_NAMESPACE");
}

TEST(GrantRoles, ExtensionsByRole) {
  struct Case {
    std::string role, path;
    bool ok;
  };
  // The extension is compared without regard to case (.JPEG passes) but the role is not (Image
  // fails). Only the last extension counts, so b.mp4.txt is no video, and a name such as .flac has
  // no extension at all.
  for (const Case& c : std::vector<Case>{
           {"image", "/a/b.JPEG", true},        {"image", "/a/b.svg", false},      {"editor-image", "/a/b.svg", true},
           {"editor-image", "/a/b.jpg", false}, {"caption", "/a/b.srt", true},     {"font", "/a/noext", false},
           {"Image", "/a/b.png", false},        {"webcam", "/a/b.webm", true},      {"generated-json", "/a/b.json", true},
           {"audio", "/a/.flac", false},        {"video", "/a/b.mp4.txt", false},
       }) {
    SCOPED_TRACE(c.role + " " + c.path);
    EXPECT_EQ(check_media_grant_role(c.role, c.path).ok(), c.ok);
  }
}

TEST(GrantFiles, PresentationKeysAnchorsAndBindings) {
  Scratch dir;
  write_file(dir / "Talk.vexlo.json", R"({"id":"doc-1"})");
  write_file(dir / "Talk.VEXLO.JSON", "{}");
  EXPECT_EQ(*presentation_grant_key(dir / "Talk.vexlo.json"), dir / "Talk.vexlo.json");
  // This file exists, so it is refused for the case of its suffix; the next one has the right
  // suffix and is refused because it is missing.
  EXPECT_EQ(code_of(presentation_grant_key(dir / "Talk.VEXLO.JSON")), "MEDIA_GRANT_PROJECT");
  EXPECT_EQ(code_of(presentation_grant_key(dir / "missing.vexlo.json")), "MEDIA_GRANT_PROJECT");

  auto leaf = new_presentation_anchor_leaf();
  ASSERT_TRUE(leaf.ok());
  // 13 characters of prefix, 36 in between and 6 of suffix make 55.
  EXPECT_EQ(leaf->size(), std::string("presentation-").size() + 36 + 6);
  EXPECT_EQ(leaf->substr(0, 13), "presentation-");
  EXPECT_EQ(leaf->substr(leaf->size() - 6), ".vexlo");

  // The outer dereference opens the result, the inner one the optional id. A project without an
  // id, as on the next line, is a success with no value, while text that cannot be parsed is an
  // error.
  EXPECT_EQ(**read_project_document_id(dir / "Talk.vexlo.json"), "doc-1");
  EXPECT_FALSE(read_project_document_id(dir / "Talk.VEXLO.JSON")->has_value());
  write_file(dir / "bad.json", "{");
  EXPECT_EQ(code_of(read_project_document_id(dir / "bad.json")), "MEDIA_GRANT_PROJECT_CHANGED");

  auto binding = file_binding(dir / "Talk.vexlo.json");
  ASSERT_TRUE(binding.ok());
  // The binding ends in the SHA-256 of the content: a colon and 64 hex digits are the 65
  // characters compared here.
  EXPECT_EQ(binding->substr(binding->size() - 65), ":" + sha256_hex(R"({"id":"doc-1"})"));
  // One byte over 64 MiB, which is 67108865 bytes.
  testing::make_sized_file(dir / "huge.json", 64ll * 1024 * 1024 + 1);
  EXPECT_EQ(code_of(file_binding(dir / "huge.json")), "MEDIA_GRANT_PROJECT");
  ASSERT_EQ(::symlink((dir / "Talk.vexlo.json").c_str(), (dir / "link.json").c_str()), 0);
  EXPECT_EQ(code_of(file_binding(dir / "link.json")), "MEDIA_GRANT_NAMESPACE");
}

}  // namespace
}  // namespace vexlo::media

// Path rules on text, the content freeze of granted files, and the secret
// store that protects the grant store.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "media_test_support.h"
#include "vexlo/core/digest.h"
#include "vexlo/media/grant_store.h"
#include "vexlo/media/media_files.h"
#include "vexlo/media/media_paths.h"
#include "vexlo/platform/secret_store.h"

namespace vexlo::media {
namespace {

using testing::Scratch;
using testing::code_of;
using testing::write_file;

// Puts the named variables back as they were.
class EnvGuard {
 public:
  // Each value is copied into a string, since the pointer from getenv need not survive a later
  // setenv. A variable that was not set is kept as nullopt, which stays distinct from one set to
  // an empty value.
  explicit EnvGuard(std::vector<std::string> names) {
    for (std::string& name : names) {
      const char* value = std::getenv(name.c_str());
      saved_.emplace_back(std::move(name), value ? std::optional<std::string>(value) : std::nullopt);
    }
  }
  ~EnvGuard() {
    for (const auto& [name, value] : saved_) {
      // The last argument lets setenv replace what the test put there. A variable that did not
      // exist before is removed, not left empty.
      if (value) ::setenv(name.c_str(), value->c_str(), 1);
      else ::unsetenv(name.c_str());
    }
  }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST(MediaPaths, Containment) {
  struct Case {
    std::string path, root;
    bool within;
  };
  // A root matches only at a folder boundary: "/media2/a.png" starts with the letters of "/media"
  // but goes on with "2", so it is outside. Doubled slashes and one at the end of the root make no
  // difference, and a relative path is not within an absolute root.
  for (const Case& c : std::vector<Case>{
           {"/media/a.png", "/media/", true},
           {"/media/a.png", "/media", true},
           {"/media", "/media", true},
           {"/media2/a.png", "/media", false},
           {"/Media/a.png", "/media", false},  // another folder on a case-sensitive file system
           {"//media///a.png", "/media", true},
           {"/media/a.png", "/", true},
           {"media/a.png", "/media", false},
           {"/media/../etc", "/media", true},  // text only: ".." is not resolved here
       }) {
    SCOPED_TRACE(c.path + " in " + c.root);
    EXPECT_EQ(media_path_within(c.path, c.root), c.within);
  }
  // A path overlaps when it is the parent of a listed folder: "/home/u" contains "/home/u/.codex".
  // "/home/u2" only shares its first letters and does not.
  EXPECT_TRUE(media_path_overlaps_any("/home/u", {"/x", "/home/u/.codex"}));
  EXPECT_FALSE(media_path_overlaps_any("/home/u2", {"/home/u/.codex"}));
  EXPECT_EQ(normalized_media_path("//a//b/"), "/a/b");
}

TEST(MediaPaths, PrivateFolders) {
  EXPECT_EQ(code_of(deny_private_media_path("/home/u/.codex/x.png", "/g")), "MEDIA_GRANT_PRIVATE");
  // The folder name is matched by exact case, so ".Codex" is an ordinary folder.
  EXPECT_TRUE(deny_private_media_path("/home/u/.Codex/x.png", "/g").ok());
  EXPECT_EQ(code_of(deny_private_media_path("/g/grants.dpapi", "/g")), "MEDIA_GRANT_PRIVATE");
  // The second argument is the grants folder. What lies inside it is denied, but the folder itself
  // is not, nor is "/gg", which merely begins the same way.
  EXPECT_TRUE(deny_private_media_path("/g", "/g").ok());
  EXPECT_TRUE(deny_private_media_path("/gg/x", "/g").ok());

  // Only text is built from the variables; nothing is created there.
  EnvGuard guard({"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME"});
  ::setenv("HOME", "/nowhere/u", 1);
  ::setenv("XDG_CONFIG_HOME", "/nowhere/u/.config", 1);
  ::setenv("XDG_DATA_HOME", "/nowhere/u/.local/share", 1);
  // Each of the three variables gives two folders, .codex and vexlo/updates, in the order HOME,
  // config, data. Comparing whole vectors fixes the order as well as the six entries.
  EXPECT_EQ(private_media_roots(),
            (std::vector<std::string>{"/nowhere/u/.codex", "/nowhere/u/vexlo/updates", "/nowhere/u/.config/.codex",
                                      "/nowhere/u/.config/vexlo/updates", "/nowhere/u/.local/share/.codex",
                                      "/nowhere/u/.local/share/vexlo/updates"}));
}

TEST(MediaPaths, PackageMediaPathRule) {
  const std::string root = "/u/Film.vexlo";
  struct Case {
    std::string rel, kind;
    std::optional<MediaKind> result;
  };
  // The extension of an owned clip may be in any case, as "clip.MP4" shows, while the clipboard
  // name must match exactly. Files must lie directly in the folder, so "sub/clip.mp4" is refused,
  // and a path with ".." is refused even though it would lead back to the owned folder.
  for (const Case& c : std::vector<Case>{
           {"media/owned/clip.MP4", "webcam", MediaKind::Video},
           {"media/owned/sub/clip.mp4", "video", std::nullopt},
           {"media/owned/a.png", "image", MediaKind::Image},
           {"media/owned/a.wav", "audio", MediaKind::Audio},
           {"assets/clipboard-1.png", "image", MediaKind::Image},
           {"assets/clipboard-1.png", "video", std::nullopt},
           {"assets/Clipboard-1.PNG", "image", std::nullopt},  // names compare as the program writes them
           {"media/owned/captions-1.json", "caption", MediaKind::Text},
           {"media/owned/reels-captions-7.json", "caption", MediaKind::Text},
           {"media/owned/subtitles.json", "caption", std::nullopt},
           {"media/owned/telemetry.json", "telemetry", MediaKind::Text},
           {"media/owned/telemetry.json", "other", std::nullopt},
           {"media/../media/owned/a.png", "image", std::nullopt},
       }) {
    SCOPED_TRACE(c.rel + " " + c.kind);
    EXPECT_EQ(classify_package_media_path(root, root + "/" + c.rel, c.kind), c.result);
  }
  // The layout is right, but it belongs to another package than the root that was given.
  EXPECT_EQ(classify_package_media_path(root, "/u/Other.vexlo/media/owned/a.png", "image"), std::nullopt);
}

TEST(ContentFreeze, HashesExactlyTheExpectedLength) {
  Scratch dir;
  write_file(dir / "a.bin", "abcdef");
  write_file(dir / "empty.bin", "");
  fs::UniqueFd fd(::open((dir / "a.bin").c_str(), O_RDONLY | O_CLOEXEC));
  fs::UniqueFd empty(::open((dir / "empty.bin").c_str(), O_RDONLY | O_CLOEXEC));
  EXPECT_EQ(*hash_granted_file_content(fd.get(), 6), sha256_hex("abcdef"));
  EXPECT_EQ(*hash_granted_file_content(empty.get(), 0), sha256_hex(""));
  // The file has six bytes. Expecting seven finds too few and expecting five finds one too many,
  // and both count as changed content.
  EXPECT_EQ(code_of(hash_granted_file_content(fd.get(), 7)), "MEDIA_GRANT_CONTENT_CHANGED");
  EXPECT_EQ(code_of(hash_granted_file_content(fd.get(), 5)), "MEDIA_GRANT_CONTENT_CHANGED");
  // This is 32 GiB plus one byte. A six-byte file would otherwise be reported as changed, so the
  // limit is tested before the length is compared.
  EXPECT_EQ(code_of(hash_granted_file_content(fd.get(), 34'359'738'369ull)), "MEDIA_GRANT_CONTENT_LIMIT");
  {
    // The block closes the writer again, so that only this one hash meets a file open for writing.
    fs::UniqueFd writer(::open((dir / "a.bin").c_str(), O_WRONLY | O_CLOEXEC));
    EXPECT_EQ(code_of(hash_granted_file_content(fd.get(), 6)), "MEDIA_GRANT_CONTENT_FREEZE");
  }
  // The caller's descriptor keeps its position.
  char byte = 0;
  ASSERT_EQ(::read(fd.get(), &byte, 1), 1);
  EXPECT_EQ(byte, 'a');
  // Renaming keeps the identity, a copy put in its place does not.
  auto before = open_media_file_identity(dir / "a.bin", false);
  std::filesystem::rename(dir / "a.bin", dir / "b.bin");
  EXPECT_EQ(*open_media_file_identity(dir / "b.bin", false), *before);
  write_file(dir / "a.bin", "abcdef");
  // The name and bytes are those of the first file, which still exists as b.bin, so the new file
  // cannot have taken over its inode number.
  EXPECT_NE(*open_media_file_identity(dir / "a.bin", false), *before);
  // The flag says whether a folder is wanted: the same folder is refused with false and accepted
  // with true.
  EXPECT_EQ(code_of(open_media_file_identity(dir.path().string(), false)), "MEDIA_GRANT_SOURCE");
  EXPECT_TRUE(open_media_file_identity(dir.path().string(), true).ok());
}

TEST(SecretStore, KeyFileIsPrivateAndSealsByLabel) {
  auto secrets = platform::SecretStore::for_current_user();
  ASSERT_TRUE(secrets.ok());
  auto blob = secrets->protect("grant record", "label-a");
  ASSERT_TRUE(blob.ok());
  // Sealing adds a fixed number of bytes, so the 12 bytes of "grant record" grow by exactly
  // overhead().
  EXPECT_EQ(blob->size(), std::string("grant record").size() + platform::SecretStore::overhead());
  struct stat st {};
  ASSERT_EQ(::stat(secrets->key_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(*secrets->unprotect(*blob, "label-a"), "grant record");
  // The label is part of the seal. The right key with another label is refused and gives no
  // damaged text back.
  EXPECT_EQ(code_of(secrets->unprotect(*blob, "label-b")), platform::kSecretRefused);
  EXPECT_NE(*secrets->protect("grant record", "label-a"), *blob);  // a fresh nonce each time

  // Another key (another user or machine) cannot open it.
  Scratch dir;
  platform::SecretStore other(dir / "other.key");
  // other.key does not exist yet, and opening a blob does not create it, so the key is reported as
  // unavailable. Only protect() below makes one, after which the same blob is refused because the
  // key is a different one.
  EXPECT_EQ(code_of(other.unprotect(*blob, "label-a")), platform::kSecretKeyUnavailable);
  ASSERT_TRUE(other.protect("x", "label-a").ok());
  EXPECT_EQ(code_of(other.unprotect(*blob, "label-a")), platform::kSecretRefused);
  // A key others could read is not used.
  ASSERT_EQ(::chmod((dir / "other.key").c_str(), 0644), 0);
  // The key itself is unchanged and worked a moment ago; read permission for group and others is
  // enough to rule it out.
  EXPECT_EQ(code_of(other.protect("x", "label-a")), platform::kSecretKeyUnavailable);
}

TEST(GrantStoreLocation, TheUsersRoamingFolder) {
  auto store = resolve_local_media_grants_dir();
  ASSERT_TRUE(store.ok()) << code_of(store);
  // The expected path is made canonical, so a symbolic link in XDG_CONFIG_HOME does not make equal
  // folders look different.
  auto expected = std::filesystem::canonical(std::getenv("XDG_CONFIG_HOME")) / "vexlo/local-media-grants";
  EXPECT_EQ(store->folder(), expected.string());
}

}  // namespace
}  // namespace vexlo::media

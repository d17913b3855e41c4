// Copies of admitted media into a package on real files: never over an
// existing file, free space at its edge, and no partial file after a failure.
#include <fcntl.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "media_test_support.h"
#include "vexlo/media/held_media_child.h"
#include "vexlo/media/media_copy.h"

namespace vexlo::media {
namespace {

using testing::Scratch;
using testing::code_of;
using testing::held;
using testing::read_file;
using testing::write_file;
namespace stdfs = std::filesystem;

// Runs the copy of a media source into a package against a real 200,000-byte file in a scratch
// folder. Every test goes through copy(), which passes the held source, a target name in the owned
// folder, a fingerprint, the registry, the owner token and a free-space probe to
// copy_media_source. SetUp makes the folder, the fingerprint and the token first, because the
// tests then spoil these conditions one by one. Each refusal is judged by its error code and by
// what is left on disk.
class MediaCopyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    stdfs::create_directories(dir / "Film.vexlo/media/owned");
    content = std::string(200000, 'c');
    write_file(dir / "clip.mp4", content);
    fs::UniqueFd fd(::open((dir / "clip.mp4").c_str(), O_RDONLY | O_CLOEXEC));
    fingerprint = *partial_media_fingerprint(fd.get(), content.size());
    token = *registry.begin_media_owner_epoch("nle-editor", dir / "Film.vexlo");
  }
  Result<CopiedMedia> copy(const std::string& name, const std::string& print, FreeSpaceProbe probe = volume_free_bytes) {
    return copy_media_source(held(dir / "clip.mp4", MediaKind::Video), dir / ("Film.vexlo/media/owned/" + name), print,
                             registry, token, probe);
  }

  Scratch dir;
  std::string content, fingerprint;
  LocalMediaRegistry registry;
  MediaOwnerToken token;
};

TEST_F(MediaCopyTest, CopiesExactBytesOnce) {
  auto copied = copy("a.mp4", fingerprint);
  ASSERT_TRUE(copied.ok()) << code_of(copied);
  EXPECT_EQ(read_file(dir / "Film.vexlo/media/owned/a.mp4"), content);
  EXPECT_EQ(copied->content_sha256, sha256_bytes(content));
  EXPECT_EQ(copied->length, content.size());
  // The target exists before the copy starts. Reading "mine" back shows that the refused copy
  // neither truncated the file nor removed it while cleaning up.
  write_file(dir / "Film.vexlo/media/owned/b.mp4", "mine");
  EXPECT_EQ(code_of(copy("b.mp4", fingerprint)), "MEDIA_COPY_CREATE");
  EXPECT_EQ(read_file(dir / "Film.vexlo/media/owned/b.mp4"), "mine");
  // Upper-case fingerprints are the same fingerprint.
  std::string upper = fingerprint;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_TRUE(copy("c.mp4", upper).ok());
}

TEST_F(MediaCopyTest, FreeSpaceAtItsEdge) {
  // The limit is inclusive: a probe that reports exactly content plus margin lets the copy run,
  // and one byte less refuses it before any target is left behind.
  const std::uint64_t needed = content.size() + kMediaCopyFreeMargin;
  EXPECT_TRUE(copy("a.mp4", fingerprint, [&](const std::string&) -> Result<std::uint64_t> { return needed; }).ok());
  EXPECT_EQ(code_of(copy("b.mp4", fingerprint, [&](const std::string&) -> Result<std::uint64_t> { return needed - 1; })),
            "MEDIA_COPY_FREE_SPACE");
  EXPECT_FALSE(stdfs::exists(dir / "Film.vexlo/media/owned/b.mp4"));
}

TEST_F(MediaCopyTest, FailedCopyLeavesNoPartialFile) {
  EXPECT_EQ(code_of(copy("a.mp4", std::string(64, '0'))), "MEDIA_SOURCE_CHANGED");
  EXPECT_FALSE(stdfs::exists(dir / "Film.vexlo/media/owned/a.mp4"));
  // Renewing the epoch makes the fixture's token stale, so the right fingerprint no longer helps.
  ASSERT_TRUE(registry.renew_media_owner_epoch(token).ok());
  EXPECT_EQ(code_of(copy("a.mp4", fingerprint)), "MEDIA_OWNER_REVOKED");
  EXPECT_TRUE(stdfs::is_empty(dir / "Film.vexlo/media/owned"));
}

TEST_F(MediaCopyTest, SourceOpenForWritingIsNotCopied) {
  // The writer has to stay open until the copy has answered, since its open descriptor is what
  // prevents the freeze.
  int writer = ::open((dir / "clip.mp4").c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(writer, 0);
  EXPECT_EQ(code_of(copy("a.mp4", fingerprint)), "MEDIA_SOURCE_FREEZE");
  ::close(writer);
  EXPECT_TRUE(stdfs::is_empty(dir / "Film.vexlo/media/owned"));
}

}  // namespace
}  // namespace vexlo::media

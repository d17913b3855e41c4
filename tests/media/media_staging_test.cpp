// Private copies of job inputs and the output-root checks, on real files:
// quota and free space at their edges, sources that change during the copy,
// owners revoked mid-copy, and no stray copy or reservation after a failure.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "media_test_support.h"
#include "vexlo/media/media_staging.h"

namespace vexlo::media {
namespace {

using testing::Scratch;
using testing::code_of;
using testing::held;
using testing::make_sized_file;
using testing::read_file;
using testing::write_file;
namespace stdfs = std::filesystem;

constexpr std::uint64_t kMiB = 1024 * 1024;

// Gives each test its own folder, package, registry and owner epoch. The reservation is read
// through a free function and is not part of the fixture, so one left behind by a test could show
// up in a later one.
class StagingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root = dir / "Film.vexlo";
    stdfs::create_directories(root);
    token = *registry.begin_media_owner_epoch("nle-editor", root);
  }
  // A cache folder that does not exist sets `ec` and counts as zero files, so this also works
  // after a refusal that came before the folder was made.
  std::size_t staged_files() const {
    std::size_t n = 0;
    std::error_code ec;
    for (auto it = stdfs::directory_iterator(root + "/cache/media-inputs", ec); !ec && it != stdfs::directory_iterator();
         ++it)
      ++n;
    return n;
  }
  // The source is opened and frozen anew on each call, so a change made between two calls is not
  // taken for a change during the copy.
  Result<StagedInputCopy> stage(const std::string& path, const StagingProbes* probes = nullptr) {
    return stage_media_input_copy(root, held(path, MediaKind::Video), registry, token, probes);
  }
  // After a failed staging nothing is left and nothing stays reserved.
  void expect_clean() {
    EXPECT_EQ(staged_files(), 0u);
    EXPECT_EQ(stage_reservation(), 0u);
  }

  Scratch dir;
  std::string root;
  LocalMediaRegistry registry;
  MediaOwnerToken token;
};

TEST_F(StagingTest, CopiesAnUnchangedSourceOnce) {
  // An odd size, so no power-of-two block divides it and the last block is a short one.
  write_file(dir / "in.mp4", std::string(3 * kMiB + 17, 'v'));
  auto copy = stage(dir / "in.mp4");
  ASSERT_TRUE(copy.ok()) << code_of(copy);
  EXPECT_EQ(stdfs::path(copy->path).parent_path(), root + "/cache/media-inputs");
  EXPECT_TRUE(stdfs::path(copy->path).filename().string().starts_with("native-" + std::to_string(::getpid()) + "-"));
  EXPECT_EQ(read_file(copy->path), read_file(dir / "in.mp4"));
  // The reservation covers only the copying: it is back to zero while the finished copy is still
  // on disk.
  EXPECT_EQ(stage_reservation(), 0u);
  // Checking the identity leaves the copy in place, as the cleanup after it still succeeds. Once
  // the file is gone, both calls return an error instead of passing quietly.
  auto reader = stage_identity_cleanup_error(*copy);
  EXPECT_TRUE(reader.ok()) << code_of(reader);
  EXPECT_TRUE(stage_cleanup_error(*copy).ok());
  EXPECT_EQ(code_of(stage_cleanup_error(*copy)), "MEDIA_STAGE_CLEANUP");
  EXPECT_EQ(code_of(stage_identity_cleanup_error(*copy)), "MEDIA_STAGE_CLEANUP");
  expect_clean();
}

TEST_F(StagingTest, QuotaAndFreeSpaceAtTheirEdges) {
  // Sparse files, so the quota's edge is reached without using that much disk.
  make_sized_file(dir / "huge.mp4", static_cast<off_t>(kLargestStageableSource));
  make_sized_file(dir / "over.mp4", static_cast<off_t>(kLargestStageableSource + 1));
  // The free-space query itself fails here, which staging reports as MEDIA_STAGE_SPACE. The code
  // thus shows how far staging came: one byte over the quota gives MEDIA_STAGE_QUOTA, so the quota
  // is tested before space is asked for.
  StagingProbes refuse{[](const std::string&) -> Result<std::uint64_t> { return media_error("TEST_NO_SPACE"); }};
  EXPECT_EQ(code_of(stage(dir / "huge.mp4", &refuse)), "MEDIA_STAGE_SPACE");  // past the quota test
  expect_clean();
  EXPECT_EQ(code_of(stage(dir / "over.mp4", &refuse)), "MEDIA_STAGE_QUOTA");
  expect_clean();

  const std::uint64_t size = 4096;
  write_file(dir / "small.mp4", std::string(size, 's'));
  // With 4096 bytes to copy, 4095 free bytes above the margin are refused and 4096 are enough: the
  // limit itself is allowed.
  for (std::uint64_t free : {size + kStageFreeSpaceMargin - 1, size + kStageFreeSpaceMargin}) {
    StagingProbes probe{[free](const std::string&) -> Result<std::uint64_t> { return free; }};
    auto copy = stage(dir / "small.mp4", &probe);
    if (free < size + kStageFreeSpaceMargin) {
      EXPECT_EQ(code_of(copy), "MEDIA_STAGE_SPACE");
      expect_clean();
    } else {
      ASSERT_TRUE(copy.ok()) << code_of(copy);
      EXPECT_TRUE(stage_cleanup_error(*copy).ok());
    }
  }

  // A copy in progress counts against the next one.
  StagingProbes nested;
  std::string inner_code;
  nested.after_write = [&](std::uint64_t) {
    // The hook may run after more than one write; the inner copy is tried only the first time.
    if (!inner_code.empty()) return;
    EXPECT_EQ(stage_reservation(), size);
    // Alone, the inner copy needs 4096 bytes plus the margin and would fit with 4095 to spare.
    // With the outer copy's 4096 still reserved it needs 8192 plus the margin, one byte more than
    // is reported free.
    StagingProbes tight{
        [](const std::string&) -> Result<std::uint64_t> { return 2 * 4096 + kStageFreeSpaceMargin - 1; }};
    inner_code = code_of(stage(dir / "small.mp4", &tight));
  };
  StagingProbes roomy{[](const std::string&) -> Result<std::uint64_t> { return 1ull << 40; }, nested.after_write};
  auto outer = stage(dir / "small.mp4", &roomy);
  ASSERT_TRUE(outer.ok());
  EXPECT_EQ(inner_code, "MEDIA_STAGE_SPACE");
  EXPECT_TRUE(stage_cleanup_error(*outer).ok());
  expect_clean();
}

TEST_F(StagingTest, SourcesChangingDuringTheCopyAreRefused) {
  write_file(dir / "grow.mp4", std::string(1000, 'g'));
  StagingProbes append;
  // Runs between the copy's writes and its end, so the change falls after staging has accepted the
  // source.
  append.after_write = [&](std::uint64_t) {
    int fd = ::open((dir / "grow.mp4").c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    ASSERT_EQ(::write(fd, "+", 1), 1);
    ::close(fd);
  };
  EXPECT_EQ(code_of(stage(dir / "grow.mp4", &append)), "MEDIA_STAGE_SOURCE_CHANGED");
  expect_clean();

  write_file(dir / "touch.mp4", std::string(1000, 't'));
  StagingProbes touch;
  touch.after_write = [&](std::uint64_t) {
    // Sets the access and modification times to 1000 seconds after 1970. Size and bytes stay the
    // same, so the time alone must give the change away.
    struct timespec times[2] = {{1000, 0}, {1000, 0}};
    ::utimensat(AT_FDCWD, (dir / "touch.mp4").c_str(), times, 0);
  };
  EXPECT_EQ(code_of(stage(dir / "touch.mp4", &touch)), "MEDIA_STAGE_SOURCE_CHANGED");
  expect_clean();

  // Changed between holding and staging.
  write_file(dir / "before.mp4", "abc");
  HeldMediaSource source = held(dir / "before.mp4", MediaKind::Video);
  // Rewrites the same file in place: the descriptor held open now sees four bytes, while three
  // were recorded when it was frozen.
  write_file(dir / "before.mp4", "abcd");
  EXPECT_EQ(code_of(stage_media_input_copy(root, std::move(source), registry, token)), "MEDIA_STAGE_SOURCE_CHANGED");
  expect_clean();
}

TEST_F(StagingTest, RevokedOwnerCancelsTheCopy) {
  make_sized_file(dir / "long.mp4", static_cast<off_t>(600 * kMiB));
  StagingProbes revoke;
  bool revoked = false;
  revoke.after_write = [&](std::uint64_t copied) {
    EXPECT_LE(copied, kStageCancelInterval);  // the check comes before more is copied
    if (!revoked) {
      // Renewing makes the fixture's `token` stale and does not replace it, which is why the
      // second staging below is refused at once.
      ASSERT_TRUE(registry.renew_media_owner_epoch(token).ok());
    }
    revoked = true;
  };
  EXPECT_EQ(code_of(stage(dir / "long.mp4", &revoke)), "MEDIA_STAGE_CANCELLED");
  expect_clean();
  // Already revoked: nothing starts.
  EXPECT_EQ(code_of(stage(dir / "long.mp4")), "MEDIA_STAGE_CANCELLED");
  expect_clean();
}

TEST_F(StagingTest, EmptySourceLeavesNoCopy) {
  write_file(dir / "empty.mp4", "");
  // This refusal has a code without the MEDIA_STAGE prefix, which matters to a caller that sorts
  // errors by prefix.
  EXPECT_EQ(code_of(stage(dir / "empty.mp4")), "RECORDING_OUTPUT_EMPTY");
  expect_clean();
}

TEST_F(StagingTest, CacheFoldersMustStayInsideThePackage) {
  write_file(dir / "in.mp4", "abc");
  stdfs::create_directories(dir / "away");
  // The link is tried at both levels: first `cache` itself, then `media-inputs` inside a real
  // `cache`.
  stdfs::create_directory_symlink(dir / "away", root + "/cache");
  EXPECT_EQ(code_of(stage(dir / "in.mp4")), "MEDIA_STAGE_ESCAPE");
  stdfs::remove(root + "/cache");
  stdfs::create_directories(root + "/cache");
  stdfs::create_directory_symlink(dir / "away", root + "/cache/media-inputs");
  EXPECT_EQ(code_of(stage(dir / "in.mp4")), "MEDIA_STAGE_ESCAPE");
  // The refusal comes before anything is created behind the link, be it a folder or a partial
  // copy.
  EXPECT_TRUE(stdfs::is_empty(dir / "away"));
  EXPECT_EQ(code_of(stage_media_input_copy(dir / "gone.vexlo", held(dir / "in.mp4", MediaKind::Video), registry, token)),
            "MEDIA_STAGE_ROOT");
}

TEST_F(StagingTest, AudioSyncFormAsksTheJobsOwnTest) {
  write_file(dir / "in.wav", "abc");
  // This form takes a callback in place of registry and token: true lets the copy go on, false
  // cancels it.
  auto refused = stage_media_input_copy_for_audio_sync(root, held(dir / "in.wav", MediaKind::Audio), [] { return false; });
  EXPECT_EQ(code_of(refused), "MEDIA_STAGE_CANCELLED");
  auto copy = stage_media_input_copy_for_audio_sync(root, held(dir / "in.wav", MediaKind::Audio), [] { return true; });
  ASSERT_TRUE(copy.ok());
  EXPECT_TRUE(stage_cleanup_error(*copy).ok());
}

TEST(OutputRoots, OutputsStayInsideTheirRoot) {
  Scratch dir;
  stdfs::create_directories(dir / "root/sub");
  stdfs::create_directories(dir / "away");
  write_file(dir / "away/file.json", "{}");
  stdfs::create_directory_symlink(dir / "away", dir / "root/escape");
  stdfs::create_symlink(dir / "away/file.json", dir / "root/link.json");
  write_file(dir / "root/kept.json", "{}");
  // An empty code means the path is accepted. The output itself need not exist, but its folder
  // must, so `sub/new.json` passes and `missing/new.json` does not. A link is judged by where it
  // leads, even as the last part of the path. A bare relative name is refused as having no usable
  // parent.
  struct Case {
    std::string root, output, code;
  } cases[] = {
      {dir / "root", dir / "root/new.json", ""},
      {dir / "root", dir / "root/kept.json", ""},
      {dir / "root", dir / "root/sub/new.json", ""},
      {dir / "root", dir / "root/escape/new.json", "MEDIA_OUTPUT_ESCAPE"},
      {dir / "root", dir / "root/link.json", "MEDIA_OUTPUT_ESCAPE"},
      {dir / "root", dir / "away/new.json", "MEDIA_OUTPUT_ESCAPE"},
      {dir / "root", dir / "root/missing/new.json", "MEDIA_OUTPUT_PARENT"},
      {dir / "root", "new.json", "MEDIA_OUTPUT_PARENT"},
      {dir / "none", dir / "root/new.json", "MEDIA_OUTPUT_ROOT"},
  };
  for (const Case& c : cases) EXPECT_EQ(code_of(media_output_path_under_root(c.root, c.output)), c.code) << c.output;
}

TEST(OutputRoots, TouchedSourceIsChanged) {
  Scratch dir;
  write_file(dir / "a.mp4", "abc");
  HeldMediaSource source = held(dir / "a.mp4", MediaKind::Video);
  EXPECT_TRUE(check_staged_source_unchanged(source).ok());
  struct timespec times[2] = {{1000, 0}, {1000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, (dir / "a.mp4").c_str(), times, 0), 0);
  EXPECT_EQ(code_of(check_staged_source_unchanged(source)), "MEDIA_STAGE_SOURCE_CHANGED");
  // A time before 1970 comes back as an error, not as a negative or wrapped number.
  FileFacts early;
  early.before_1970 = true;
  EXPECT_EQ(code_of(modified_time_nanos(early)), "MEDIA_STAGE_READ");
}

}  // namespace
}  // namespace vexlo::media

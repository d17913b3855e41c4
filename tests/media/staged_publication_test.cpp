// Finished staged outputs published under their final names on real files.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "media_test_support.h"
#include "vexlo/media/staged_publication.h"

namespace vexlo::media {
namespace {

using testing::Scratch;
using testing::code_of;
using testing::read_file;
using testing::write_file;
namespace stdfs = std::filesystem;

FinishedOutput produce(const std::string& path, const std::string& bytes) {
  auto staged = create_staged_output(path);
  EXPECT_TRUE(staged.ok()) << code_of(staged);
  write_file(path, bytes);
  auto finished = finish_staged_output(std::move(*staged));
  EXPECT_TRUE(finished.ok()) << code_of(finished);
  return std::move(*finished);
}

TEST(StagedPublication, ProxyIsMovedByItsOwnDescriptor) {
  Scratch dir;
  auto published = publish_staged_proxy(produce(dir / "proxy.part", "proxy bytes"), dir / "proxy.part", dir / "proxy.mp4");
  ASSERT_TRUE(published.ok()) << code_of(published);
  EXPECT_EQ(published->path, dir / "proxy.mp4");
  EXPECT_EQ(read_file(dir / "proxy.mp4"), "proxy bytes");
  EXPECT_FALSE(stdfs::exists(dir / "proxy.part"));
  EXPECT_EQ(published->digest, sha256_bytes("proxy bytes"));
  EXPECT_EQ(published->length, 11u);
  for (const auto& entry : stdfs::directory_iterator(dir.path()))
    EXPECT_FALSE(entry.path().filename().string().starts_with(".vexlo-rename-"));
}

TEST(StagedPublication, RefusesWritersAndWrongPlaces) {
  Scratch dir;
  stdfs::create_directories(dir / "other");
  struct Case {
    std::string destination, code;
  } cases[] = {
      {dir / "other/p.mp4", "PROXY_OUTPUT_LOCATION"},
      {dir / "p.mkv", "PROXY_OUTPUT_LOCATION"},
      {dir / "p.MP4", "PROXY_OUTPUT_LOCATION"},
      {dir / "missing/p.mp4", "PROXY_OUTPUT_LOCATION"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(code_of(publish_staged_proxy(produce(dir / "p.part", "x"), dir / "p.part", c.destination)), c.code)
        << c.destination;
    EXPECT_TRUE(stdfs::remove(dir / "p.part"));  // left under its staged name
  }

  // A producer that still has its writer open.
  FinishedOutput finished = produce(dir / "w.part", "frames");
  int writer = ::open((dir / "w.part").c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(writer, 0);
  EXPECT_EQ(code_of(publish_staged_proxy(std::move(finished), dir / "w.part", dir / "w.mp4")), "PROXY_OUTPUT_FREEZE");
  ::close(writer);
  EXPECT_TRUE(stdfs::exists(dir / "w.part"));
  EXPECT_FALSE(stdfs::exists(dir / "w.mp4"));
}

TEST(StagedPublication, GeneratedOutputsMayLeaveTheirFolder) {
  Scratch dir;
  stdfs::create_directories(dir / "renders");
  auto published =
      publish_staged_generated(produce(dir / "master.part", "render"), dir / "master.part", dir / "renders/master.mov");
  ASSERT_TRUE(published.ok()) << code_of(published);
  EXPECT_EQ(read_file(dir / "renders/master.mov"), "render");
  EXPECT_EQ(code_of(publish_staged_generated(produce(dir / "x.part", "x"), dir / "x.part", dir / "x.mp4")),
            "GENERATED_OUTPUT_LOCATION");
}

}  // namespace
}  // namespace vexlo::media

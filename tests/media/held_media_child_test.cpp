// Held inputs handed to real FFprobe and FFmpeg through standard input only,
// and the partial fingerprint.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

#include "media_test_support.h"
#include "vexlo/core/digest.h"
#include "vexlo/media/held_media_child.h"
#include "vexlo/platform/process.h"

namespace vexlo::media {
namespace {

using testing::Scratch;
using testing::code_of;
using testing::held;
using testing::write_file;
namespace stdfs = std::filesystem;

// Runs a program to its end; its exit code.
int run(const std::string& name, const std::vector<std::string>& args, int stdin_fd = -1) {
  platform::ChildOptions options;
  options.program = *find_media_program(name);
  options.arguments = args;
  options.stdin_fd = stdin_fd;
  options.capture_stderr = false;
  auto child = platform::ChildProcess::spawn(options);
  if (!child.ok()) return -1;
  for (;;) {
    auto ended = child->main_exit();
    if (!ended.ok()) return -1;
    if (*ended) return (*ended)->by_signal ? -1 : (*ended)->exit_code;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

void make_clip(const std::string& path, const std::string& size) {
  ASSERT_EQ(run("ffmpeg", {"-v", "error", "-nostdin", "-f", "lavfi", "-i", "testsrc=duration=1:size=" + size + ":rate=10",
                           "-c:v", "mpeg4", "-y", path}),
            0);
}

TEST(PartialFingerprint, PrefixAndLength) {
  Scratch dir;
  write_file(dir / "empty", "");
  fs::UniqueFd empty(::open((dir / "empty").c_str(), O_RDONLY | O_CLOEXEC));
  EXPECT_EQ(*partial_media_fingerprint(empty.get(), 0), sha256_hex(std::string(8, '\0')));

  std::string big(kPartialFingerprintPrefix + 100, 'a');
  write_file(dir / "big", big);
  auto print = [&](std::uint64_t length) {
    fs::UniqueFd fd(::open((dir / "big").c_str(), O_RDONLY | O_CLOEXEC));
    return *partial_media_fingerprint(fd.get(), length);
  };
  const std::string first = print(big.size());
  big[kPartialFingerprintPrefix + 5] = 'b';
  write_file(dir / "big", big);
  EXPECT_EQ(print(big.size()), first);
  EXPECT_NE(print(big.size() - 1), first);
  big[10] = 'b';
  write_file(dir / "big", big);
  EXPECT_NE(print(big.size()), first);

  fs::UniqueFd short_fd(::open((dir / "empty").c_str(), O_RDONLY | O_CLOEXEC));
  auto short_read = partial_media_fingerprint(short_fd.get(), 10);
  ASSERT_FALSE(short_read.ok());
  EXPECT_EQ(short_read.error().message, "failed to fill whole buffer");
}

TEST(HeldMediaChild, ChildrenReadTheHeldFileNotItsName) {
  Scratch dir;
  const std::string root = dir / "Film.vexlo";
  stdfs::create_directories(root);
  make_clip(dir / "held.mp4", "64x48");
  make_clip(dir / "other.mp4", "32x24");
  LocalMediaRegistry registry;
  auto token = *registry.begin_media_owner_epoch("nle-editor", root);
  auto safety = update_safety::UpdateSafety::create();
  auto input = hold_immutable_media_input(root, held(dir / "held.mp4", MediaKind::Video), registry, token, safety);
  ASSERT_TRUE(input.ok()) << code_of(input);

  std::vector<std::string> args = {"-v", "error", "-y"};
  fs::UniqueFd stdin_fd;
  ASSERT_TRUE(append_ffmpeg_input_args(&*input, args, stdin_fd).ok());
  EXPECT_EQ(std::vector<std::string>(args.begin() + 3, args.end()),
            (std::vector<std::string>{"-nostdin", "-protocol_whitelist", "file", "-i", "/proc/self/fd/0"}));
  for (const std::string& arg : args) EXPECT_EQ(arg.find("held.mp4"), std::string::npos);

  // Another file put under the held name is never read.
  stdfs::rename(dir / "other.mp4", dir / "held.mp4");
  auto probe = prepare_held_input_for_child(*input);
  ASSERT_TRUE(probe.ok()) << code_of(probe) << probe.error().message;
  EXPECT_EQ((*probe)["width"], 64);
  EXPECT_EQ((*probe)["height"], 48);
  EXPECT_EQ((*probe)["kind"], "video");
  EXPECT_EQ((*probe)["offline"], false);
  EXPECT_EQ((*probe)["path"], dir / "held.mp4");
  EXPECT_EQ((*probe)["byteLength"], input->source.size);
  EXPECT_EQ((*probe)["partialSha256"].get<std::string>().size(), 64u);
  EXPECT_GT((*probe)["durationUs"].get<std::uint64_t>(), 0u);

  args.insert(args.end(), {"-c", "copy", dir / "copy.mkv"});
  ASSERT_EQ(run("ffmpeg", args, stdin_fd.get()), 0);
  auto copied = probe_media_streams(MediaInputPath{dir / "copy.mkv"});
  ASSERT_TRUE(copied.ok());
  EXPECT_EQ((*copied)["width"], 64);

  auto described = describe_media_input(&*input);
  ASSERT_TRUE(described.ok());
  EXPECT_EQ(described->find("held.mp4"), std::string::npos);
  EXPECT_NE(described->find("\"object\":"), std::string::npos);
  auto by_path = describe_media_input(MediaInputPath{dir / "copy.mkv"});
  ASSERT_TRUE(by_path.ok());
  EXPECT_NE(by_path->find("\"path\":"), std::string::npos);
  EXPECT_TRUE(release_held_media_input(std::move(*input), true).ok());
}

}  // namespace
}  // namespace vexlo::media

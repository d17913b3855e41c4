// The stream probe of a held input with real FFprobe: the child reads the
// held bytes on its standard input, never the name, so a file put under the
// held name is not what it probes; a file changed in place is caught.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "../media/media_test_support.h"
#include "vexlo/media/held_media_input.h"
#include "vexlo/media/local_media_registry.h"
#include "vexlo/media_probe/asset_probe.h"

namespace vexlo::nle {

using vexlo::media_probe::StreamFacts;
using vexlo::media_probe::probe_media_streams;
using vexlo::media_probe::run_stream_probe;

namespace {

namespace stdfs = std::filesystem;
using media::testing::code_of;
using media::testing::Scratch;

void make_clip(const std::string& path, const std::string& size) {
  const std::string cmd = "ffmpeg -v error -nostdin -y -f lavfi -i testsrc=duration=1:size=" + size +
                          ":rate=10 -c:v libx264 -pix_fmt yuv420p '" + path + "'";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
}

// A new last-write time, the length kept.
void touch(const std::string& path) {
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  const timespec times[2] = {st.st_atim, {st.st_mtim.tv_sec + 5, st.st_mtim.tv_nsec}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

TEST(HeldProbe, ReadsTheHeldBytesAndCatchesAChangedFile) {
  Scratch dir;
  const std::string root = dir / "Film.vexlo";
  stdfs::create_directories(root);
  const std::string clip = dir / "clip.mp4";
  const std::string other = dir / "other.mp4";

  media::LocalMediaRegistry registry;
  auto token = *registry.begin_media_owner_epoch("nle-editor", root);
  auto safety = update_safety::UpdateSafety::create();

  struct Case {
    const char* change;
    void (*apply)(const std::string& clip, const std::string& other);
    bool source_unchanged;
  };
  const Case cases[] = {
      {"none", [](const std::string&, const std::string&) {}, true},
      // A different clip renamed over the held name.
      {"replaced", [](const std::string& c, const std::string& o) { stdfs::rename(o, c); }, true},
      // The held file itself touched in place.
      {"changed in place", [](const std::string& c, const std::string&) { touch(c); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.change);
    make_clip(clip, "64x48");
    make_clip(other, "32x24");
    auto input = media::hold_immutable_media_input(root, media::testing::held(clip, media::MediaKind::Video), registry,
                                                   token, safety);
    ASSERT_TRUE(input.ok()) << code_of(input);
    c.apply(clip, other);

    EXPECT_EQ(code_of(media::check_media_source_unchanged(*input)), c.source_unchanged ? "" : "MEDIA_SOURCE_CHANGED");
    auto facts = run_stream_probe(clip, &*input);
    // A frozen file changed in place cannot be reopened for a child, and the
    // probe falls back to what the name suggests; a staged copy was taken
    // before the change and still probes.
    const bool readable = c.source_unchanged || input->mode == media::HeldInputMode::Staged;
    if (readable) {
      // Two probes in a row: each child gets a reader of its own.
      for (int run = 0; run < 2; ++run) {
        auto again = run == 0 ? std::move(facts) : run_stream_probe(clip, &*input);
        ASSERT_TRUE(again.ok()) << again.error().code << " " << again.error().message;
        EXPECT_EQ(again->kind, "video");
        EXPECT_EQ(again->width, 64u);
        EXPECT_EQ(again->height, 48u);
        EXPECT_EQ(again->codec, "h264");
        ASSERT_TRUE(again->frame_rate.has_value());
        EXPECT_EQ(again->frame_rate->numerator, 10u);
      }
      if (input->mode == media::HeldInputMode::Frozen) {
        // The holder's own reader was never moved by the children.
        EXPECT_EQ(::lseek(input->frozen.get(), 0, SEEK_CUR), 0);
      }
    } else {
      ASSERT_FALSE(facts.ok());
      EXPECT_EQ(facts.error().code, "MEDIA_INPUT_REOPEN");
      const StreamFacts degraded = probe_media_streams(clip, &*input);
      EXPECT_EQ(degraded.kind, "video");
      EXPECT_FALSE(degraded.width.has_value());
    }
    // The name itself now probes as whatever lies there.
    auto by_name = run_stream_probe(clip, media::MediaInputPath{clip});
    ASSERT_TRUE(by_name.ok());
    EXPECT_EQ(by_name->width, std::string(c.change) == "replaced" ? 32u : 64u);

    EXPECT_TRUE(media::release_held_media_input(std::move(*input), true).ok());
    stdfs::remove(clip);
    stdfs::remove(other);
  }
}

}  // namespace
}  // namespace vexlo::nle

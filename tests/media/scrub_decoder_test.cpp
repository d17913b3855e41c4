// Still pictures for scrubbing, from real FFmpeg files whose frames carry
// their own number in eight black or white columns: every answer is checked
// by reading the number off the picture.
#include "vexlo/media/scrub_decoder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "media_test_support.h"
#include "vexlo/media/preview_pictures.h"

namespace vexlo::media {
namespace {

constexpr int kFrames = 200;  // 30 a second, groups of 60 pictures
constexpr int kBits = 8;

bool run(const std::string& command) { return std::system(command.c_str()) == 0; }

// 320×180 at 30 frames a second; column k is white when bit k of the frame
// number is set. `codec` is FFmpeg's arguments for the video.
std::string make_numbered(const testing::Scratch& dir, const std::string& name, const std::string& codec) {
  std::string boxes = "drawbox=x=0:y=0:w=320:h=180:color=black:t=fill";
  for (int k = 0; k < kBits; ++k)
    boxes += ",drawbox=x=" + std::to_string(k * 40) + ":y=0:w=40:h=180:color=white:t=fill:enable='gt(mod(floor(n/" +
             std::to_string(1 << k) + "),2),0)'";
  const std::string out = dir / name;
  const bool made = run("ffmpeg -v error -y -f lavfi -i testsrc2=size=320x180:rate=30 -frames:v " +
                        std::to_string(kFrames) + " -vf \"" + boxes + "\" " + codec + " '" + out + "'");
  EXPECT_TRUE(made) << out;
  return out;
}

int number_of(const ScrubPicture& p) {
  int n = 0;
  const std::size_t row = p.height / 2;
  for (int k = 0; k < kBits; ++k) {
    const std::size_t x = static_cast<std::size_t>((k * 40 + 20) * static_cast<double>(p.width) / 320.0);
    const std::uint8_t* px = p.rgba.data() + (row * p.width + x) * 4;
    if ((px[0] + px[1] + px[2]) / 3 > 128) n |= 1 << k;
  }
  return n;
}

// Frame k's start as the page names it: floored to the microsecond.
std::int64_t frame_us(int k) { return static_cast<std::int64_t>(k) * 1'000'000 / 30; }

struct Source {
  const char* name;
  const char* codec;
};

class ScrubDecoderTest : public ::testing::TestWithParam<Source> {};

TEST_P(ScrubDecoderTest, EveryAskedTimeShowsTheFrameThere) {
  testing::Scratch dir;
  const std::string path = make_numbered(dir, GetParam().name, GetParam().codec);
  auto opened = ScrubDecoder::open(path);
  ASSERT_TRUE(opened.ok()) << opened.error().message;
  ScrubDecoder& decoder = **opened;
  struct Ask {
    std::int64_t time_us;
    int frame;
  };
  // Jumps far and back, group edges from both sides, the first and last
  // frames, and times inside a frame rather than at its start.
  const std::vector<Ask> asks = {
      {frame_us(150), 150}, {frame_us(0), 0},     {frame_us(59), 59},   {frame_us(60), 60},
      {frame_us(61), 61},   {frame_us(119), 119}, {frame_us(58), 58},   {frame_us(120), 120},
      {frame_us(199), 199}, {frame_us(121), 121}, {frame_us(1), 1},     {frame_us(2), 2},
      {frame_us(180) + 16'000, 180},              {frame_us(7) + 33'000, 7},
      {frame_us(199) + 20'000'000, 199},          {frame_us(62), 62},   {frame_us(100), 100},
  };
  for (const Ask& ask : asks) {
    auto picture = decoder.picture_at(ask.time_us, 0);
    ASSERT_TRUE(picture.ok()) << ask.time_us << ": " << picture.error().message;
    EXPECT_EQ(number_of(*picture), ask.frame) << "at " << ask.time_us << " µs";
    EXPECT_EQ(picture->width, 320u);
    EXPECT_EQ(picture->height, 180u);
    EXPECT_EQ(picture->start_us, (ask.frame * 1'000'000 + 29) / 30) << "at " << ask.time_us << " µs";
  }
}

TEST_P(ScrubDecoderTest, SteppingAroundTheLastPictureNeedsNoSeek) {
  testing::Scratch dir;
  const std::string path = make_numbered(dir, GetParam().name, GetParam().codec);
  auto opened = ScrubDecoder::open(path);
  ASSERT_TRUE(opened.ok()) << opened.error().message;
  ScrubDecoder& decoder = **opened;
  ASSERT_TRUE(decoder.picture_at(frame_us(130), 0).ok());
  const ScrubCounters after_jump = decoder.counters();
  // Back a frame at a time (kept), then forward past the jump (read on).
  for (int k = 129; k >= 120; --k) {
    auto picture = decoder.picture_at(frame_us(k), 160);
    ASSERT_TRUE(picture.ok());
    EXPECT_EQ(number_of(*picture), k);
    EXPECT_EQ(picture->width, 160u);
    EXPECT_EQ(picture->height, 90u);
  }
  for (int k = 131; k <= 150; ++k) {
    auto picture = decoder.picture_at(frame_us(k), 0);
    ASSERT_TRUE(picture.ok());
    EXPECT_EQ(number_of(*picture), k);
  }
  EXPECT_EQ(decoder.counters().seeks, after_jump.seeks);
  EXPECT_GE(decoder.counters().kept_hits, after_jump.kept_hits + 10);
}

INSTANTIATE_TEST_SUITE_P(
    Files, ScrubDecoderTest,
    ::testing::Values(
        // The editor's proxies: H.264 with reordered pictures (an edit list
        // starts the file two frames in) and a key frame every 60.
        Source{"proxy.mp4", "-c:v libx264 -preset veryfast -g 60 -sc_threshold 0 -pix_fmt yuv420p -video_track_timescale 90000 "
                            "-movflags +faststart"},
        // A recording without reordering and with rare key frames.
        Source{"plain.mp4", "-c:v libx264 -preset ultrafast -g 250 -pix_fmt yuv420p"}),
    [](const auto& info) {
      std::string name = info.param.name;
      return name.substr(0, name.find('.'));
    });

// A stream without reordering says where each picture ends, so a jump
// decodes from the key frame up to the asked picture and no further; with
// reordering the next picture out is needed to know.
TEST(ScrubDecoderJump, DecodesUpToTheAskedPictureWhereNothingIsReordered) {
  testing::Scratch dir;
  struct Case {
    const char* name;
    const char* codec;
    int frame;
    std::uint64_t decoded;  // from the key frame at 0, or 60
  };
  const std::vector<Case> cases = {
      {"plain.mp4", "-c:v libx264 -preset ultrafast -g 250 -sc_threshold 0 -pix_fmt yuv420p", 30, 31},
      {"plain.mp4", "-c:v libx264 -preset ultrafast -g 250 -sc_threshold 0 -pix_fmt yuv420p", 0, 1},
      {"light.mp4", "-c:v libx264 -preset ultrafast -g 10 -sc_threshold 0 -bf 0 -pix_fmt yuv420p -video_track_timescale 90000", 57, 8},
  };
  for (const Case& c : cases) {
    const std::string path = make_numbered(dir, c.name, c.codec);
    auto opened = ScrubDecoder::open(path, 1);
    ASSERT_TRUE(opened.ok()) << opened.error().message;
    ScrubDecoder& decoder = **opened;
    // Away from the start first, so the jump back seeks.
    ASSERT_TRUE(decoder.picture_at(frame_us(190), 0).ok());
    const ScrubCounters before = decoder.counters();
    auto picture = decoder.picture_at(frame_us(c.frame), 0);
    ASSERT_TRUE(picture.ok()) << c.name << " " << c.frame;
    EXPECT_EQ(number_of(*picture), c.frame) << c.name;
    EXPECT_EQ(decoder.counters().seeks, before.seeks + 1) << c.name;
    EXPECT_EQ(decoder.counters().decoded - before.decoded, c.decoded) << c.name << " " << c.frame;
  }
}

TEST(ScrubDecoderOpen, RefusesAFileWithoutVideo) {
  testing::Scratch dir;
  const std::string audio = dir / "tone.m4a";
  ASSERT_TRUE(run("ffmpeg -v error -y -f lavfi -i sine=duration=1 -c:a aac '" + audio + "'"));
  testing::write_file(dir / "text.mp4", "not a video");
  for (const std::string& path : {audio, dir / "text.mp4", dir / "missing.mp4"}) {
    auto opened = ScrubDecoder::open(path);
    ASSERT_FALSE(opened.ok()) << path;
    EXPECT_EQ(opened.error().code, "SCRUB_OPEN_FAILED");
  }
}

TEST(PictureQuery, ReadsOnlyWellFormedPictureRequests) {
  struct Case {
    const char* url;
    bool picture;
    std::uint64_t id;
    std::int64_t time;
    std::uint32_t width, slot;
  };
  const std::vector<Case> cases = {
      {"vexlo-media://localhost/7?frame=1000&width=960&slot=1", true, 7, 1000, 960, 1},
      {"http://vexlo-media.localhost/12?frame=0", true, 12, 0, 0, 0},
      {"vexlo-media://localhost/7?width=960&frame=5#x", true, 7, 5, 960, 0},
      {"vexlo-media://localhost/7", false, 0, 0, 0, 0},
      {"vexlo-media://localhost/7?frame=-1", false, 0, 0, 0, 0},
      {"vexlo-media://localhost/7?frame=1&other=2", false, 0, 0, 0, 0},
      {"vexlo-media://localhost/7?width=10", false, 0, 0, 0, 0},
      {"vexlo-media://localhost/x7?frame=1", false, 0, 0, 0, 0},
      {"vexlo-media://localhost/7?frame=1&width=99999", false, 0, 0, 0, 0},
      {"vexlo-media://localhost/7?frame", false, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    auto query = parse_picture_query(c.url);
    ASSERT_EQ(query.has_value(), c.picture) << c.url;
    if (!query) continue;
    EXPECT_EQ(query->id, c.id) << c.url;
    EXPECT_EQ(query->time_us, c.time) << c.url;
    EXPECT_EQ(query->width, c.width) << c.url;
    EXPECT_EQ(query->slot, c.slot) << c.url;
  }
}

// Through the service the page asks: the picture of an admitted file, first
// from the file itself, then from the light copy made meanwhile; each
// answer read back from the reply body.
TEST(PreviewPictures, AnswersTheExactFrameBeforeAndAfterTheLightCopy) {
  testing::Scratch dir;
  const std::string path = make_numbered(dir, "proxy.mp4",
                                         "-c:v libx264 -preset veryfast -g 60 -pix_fmt yuv420p "
                                         "-video_track_timescale 90000 -movflags +faststart");
  LocalMediaRegistry registry;
  auto owner = registry.begin_media_owner_epoch("nle-editor", "preview");
  ASSERT_TRUE(owner.ok());
  auto id = registry.admit_media_file(*owner, path, MediaKind::Video);
  ASSERT_TRUE(id.ok()) << id.error().message;
  PreviewPictures pictures;
  auto ask = [&](const std::string& label, std::int64_t time_us, std::uint32_t width = 160) {
    std::promise<MediaSchemeResponse> answered;
    auto reply = answered.get_future();
    pictures.ask(registry, label, PictureQuery{*id, time_us, width, 0}, {{"Origin", "vexlo://localhost"}},
                 [&answered](MediaSchemeResponse r) { answered.set_value(std::move(r)); });
    return reply.get();
  };
  auto number_in = [](const MediaSchemeResponse& r) {
    EXPECT_EQ(r.status, 200);
    if (r.body.size() < 16) return -1;
    ScrubPicture p;
    std::uint32_t size[2];
    std::memcpy(size, r.body.data(), 8);
    p.width = size[0];
    p.height = size[1];
    EXPECT_EQ(r.body.size(), 16 + std::size_t(p.width) * p.height * 4);
    p.rgba.assign(r.body.begin() + 16, r.body.end());
    return number_of(p);
  };
  EXPECT_EQ(ask("main", frame_us(10)).status, 404);
  const MediaSchemeResponse first = ask("nle-editor", frame_us(75));
  EXPECT_EQ(number_in(first), 75);
  ASSERT_NE(first.header("Access-Control-Allow-Origin"), nullptr);
  // The light copy's maker is a child of this process (once ended it stays
  // a zombie until the next ask looks at it).
  const std::string making =
      "ps --ppid " + std::to_string(::getpid()) + " -o stat=,comm= | grep -v '^Z' | grep -q ffmpeg";
  for (int i = 0; i < 1200 && run(making); ++i) ::usleep(100'000);
  for (int k : {0, 1, 9, 10, 11, 59, 60, 61, 75, 130, 199, 5})
    EXPECT_EQ(number_in(ask("nle-editor", frame_us(k))), k) << k;
  bool light = false;
  for (const auto& e : std::filesystem::recursive_directory_iterator(std::filesystem::temp_directory_path()))
    if (e.path().filename() == "light-1.mp4" && e.file_size() > 0) light = true;
  EXPECT_TRUE(light);

  // Idle, the file's full decoder is let go with its threads; a picture
  // that needs it again (the stored size) opens it anew.
  auto threads = [] {
    std::size_t n = 0;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) n += task.is_directory() ? 1 : 0;
    return n;
  };
  const std::size_t busy = threads();
  bool released = false;
  for (int i = 0; i < 300 && !released; ++i) {
    released = threads() < busy;
    if (!released) ::usleep(100'000);
  }
  EXPECT_TRUE(released) << busy << " threads";
  EXPECT_EQ(number_in(ask("nle-editor", frame_us(130), 0)), 130);
}

// The store both readers of a proxy share: the scrubbing renderer asks by
// the proxy's path, the still pictures by the descriptor admitted for it;
// the file is the same, so is its one copy, and the second ask starts no
// second maker.
TEST(PreviewPictures, AFileAskedForByPathAndByDescriptorHasOneLightCopy) {
  testing::Scratch dir;
  const std::string path = make_numbered(dir, "shared.mp4", "-c:v libx264 -preset veryfast -g 60 -pix_fmt yuv420p");
  auto copies = std::make_shared<LightCopies>();
  std::optional<std::string> by_path;
  for (int i = 0; i < 1200 && !(by_path = copies->copy_of(path)); ++i) ::usleep(100'000);
  ASSERT_TRUE(by_path) << "the light copy was never whole";
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(copies->copy_of_file(fd), by_path);
  ::close(fd);
  std::size_t made = 0;
  for (const auto& e : std::filesystem::directory_iterator(std::filesystem::path(*by_path).parent_path()))
    made += e.path().filename().string().starts_with("light-") ? 1 : 0;
  EXPECT_EQ(made, 1u);

  // The picture server given the store reads the copy already whole.
  LocalMediaRegistry registry;
  auto owner = registry.begin_media_owner_epoch("nle-editor", "preview");
  ASSERT_TRUE(owner.ok());
  auto id = registry.admit_media_file(*owner, path, MediaKind::Video);
  ASSERT_TRUE(id.ok()) << id.error().message;
  PreviewPictures pictures(copies);
  std::promise<MediaSchemeResponse> answered;
  auto reply = answered.get_future();
  pictures.ask(registry, "nle-editor", PictureQuery{*id, frame_us(75), 160, 0}, {},
               [&answered](MediaSchemeResponse r) { answered.set_value(std::move(r)); });
  EXPECT_EQ(reply.get().status, 200);
  const std::string making =
      "ps --ppid " + std::to_string(::getpid()) + " -o stat=,comm= | grep -v '^Z' | grep -q ffmpeg";
  EXPECT_FALSE(run(making)) << "a second light copy was started";
}

// A transparent overlay (a ProRes 4444 file, as a motion template's master
// is): its pictures keep their clear pixels clear from its light copy too,
// which keeps the alpha (the one the scrubbing renderer reads as well).
TEST(PreviewPictures, ATransparentOverlaysPicturesKeepTheirAlphaFromItsLightCopy) {
  testing::Scratch dir;
  const std::string path = dir / "overlay-4444.mov";
  ASSERT_TRUE(run("ffmpeg -v error -y -f lavfi -i \"color=c=yellow:s=320x180:r=30:d=1,format=yuva444p,"
                  "geq=lum='lum(X,Y)':cb='cb(X,Y)':cr='cr(X,Y)':a='255*between(X,100,219)'\" "
                  "-c:v prores_ks -profile:v 4444 -pix_fmt yuva444p10le '" + path + "'"));
  LocalMediaRegistry registry;
  auto owner = registry.begin_media_owner_epoch("nle-editor", "preview");
  ASSERT_TRUE(owner.ok());
  auto id = registry.admit_media_file(*owner, path, MediaKind::Video);
  ASSERT_TRUE(id.ok()) << id.error().message;
  auto copies = std::make_shared<LightCopies>();
  PreviewPictures pictures(copies);
  // Alpha of the picture's pixel at (x, 90), 160 pixels wide.
  auto alpha_at = [&](std::uint32_t x) {
    std::promise<MediaSchemeResponse> answered;
    auto reply = answered.get_future();
    pictures.ask(registry, "nle-editor", PictureQuery{*id, frame_us(10), 160, 0}, {},
                 [&answered](MediaSchemeResponse r) { answered.set_value(std::move(r)); });
    const MediaSchemeResponse r = reply.get();
    EXPECT_EQ(r.status, 200);
    std::uint32_t size[2] = {0, 0};
    if (r.body.size() >= 16) std::memcpy(size, r.body.data(), 8);
    const std::size_t at = 16 + (std::size_t(size[1] / 2) * size[0] + x) * 4 + 3;
    return at < r.body.size() ? static_cast<int>(static_cast<std::uint8_t>(r.body[at])) : -1;
  };
  EXPECT_LT(alpha_at(10), 16);
  EXPECT_GT(alpha_at(80), 240);
  const std::string making =
      "ps --ppid " + std::to_string(::getpid()) + " -o stat=,comm= | grep -v '^Z' | grep -q ffmpeg";
  for (int i = 0; i < 1200 && run(making); ++i) ::usleep(100'000);
  // The next ask looks in on the maker and reads the copy from then on.
  (void)alpha_at(10);
  EXPECT_LT(alpha_at(10), 16) << "the light copy's pictures hide what lies under the overlay";
  EXPECT_GT(alpha_at(80), 240);
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  EXPECT_TRUE(copies->copy_of_file(fd, LightPictures::WithAlpha)) << "no light copy with the overlay's alpha was made";
  ::close(fd);
}

}  // namespace
}  // namespace vexlo::media

namespace vexlo::media {
namespace {

// Light copies left by a killed program go at the next start; those of a
// running program, of this one, and anything that is not such a folder stay.
TEST(PreviewPictures, RemovesOnlyTheLightFoldersOfProgramsGone) {
  testing::Scratch dir;
  const pid_t gone = ::fork();
  if (gone == 0) ::_exit(0);
  ASSERT_GT(gone, 0);
  ASSERT_EQ(::waitpid(gone, nullptr, 0), gone);
  const std::filesystem::path base = dir.path();
  const std::filesystem::path elsewhere = base / "elsewhere";
  std::filesystem::create_directories(elsewhere);
  std::FILE* kept = std::fopen((elsewhere / "kept.mp4").c_str(), "w");
  ASSERT_NE(kept, nullptr);
  std::fclose(kept);
  const std::string dead = "vexlo-scrub-" + std::to_string(gone) + "-";
  const std::string running = "vexlo-scrub-" + std::to_string(::getppid()) + "-cccccc";
  const std::string own = "vexlo-scrub-" + std::to_string(::getpid()) + "-bbbbbb";
  const std::vector<std::string> stay{own, running, "vexlo-scrub-dddddd", "vexlo-scrub--eeeeee"};
  std::filesystem::create_directories(base / (dead + "aaaaaa"));
  for (const std::string& name : stay) std::filesystem::create_directories(base / name);
  std::FILE* light = std::fopen((base / (dead + "aaaaaa") / "light-1.mp4").c_str(), "w");
  ASSERT_NE(light, nullptr);
  std::fclose(light);
  // A link under a gone program's name is not a folder of ours to empty.
  std::filesystem::create_directory_symlink(elsewhere, base / (dead + "ffffff"));

  remove_orphaned_light_folders(base);

  EXPECT_FALSE(std::filesystem::exists(base / (dead + "aaaaaa")));
  for (const std::string& name : stay)
    EXPECT_TRUE(std::filesystem::exists(base / name)) << name;
  EXPECT_TRUE(std::filesystem::exists(std::filesystem::symlink_status(base / (dead + "ffffff"))));
  EXPECT_TRUE(std::filesystem::exists(elsewhere / "kept.mp4"));
}

}  // namespace
}  // namespace vexlo::media

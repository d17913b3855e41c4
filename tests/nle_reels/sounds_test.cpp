// The built-in image appearance sounds and bleep signals: their exact WAV
// layouts, and the two store commands over a reels package.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <functional>

#include "command_fixture.h"
#include "vexlo/nle/audio/sound_recipes.h"
#include "vexlo/nle/reels/stored_sounds.h"
#include "vexlo/nle/reels/bleep_tone.h"

namespace vexlo::nle::reels {


namespace {

namespace stdfs = std::filesystem;
using json::Value;
using testing::reels_project;
using Fixture = testing::ReelsCommandFixture;

void write_text(const stdfs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// Reads n bytes, at most four, as a little-endian number by starting at the last byte and
// shifting. Bytes 80 BB 00 00 give 0xBB80, which is 48000. The cast to unsigned char stops a byte
// such as 0xBB from being sign-extended and filling the upper bits.
std::uint32_t le(std::string_view b, std::size_t at, int n) {
  std::uint32_t v = 0;
  for (int i = n - 1; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(b[at + static_cast<std::size_t>(i)]);
  return v;
}

// Fields stay zero when their chunk is absent, so a list_size of zero goes with a file that has no
// LIST chunk.
struct Layout {
  std::vector<std::string> chunks;
  std::uint32_t channels = 0, rate = 0, bits = 0, frames = 0, list_size = 0;
};
// Walks the RIFF chunks in file order and records their ids, so a test can check both which chunks
// exist and their sequence. It uses EXPECT because a fatal assertion cannot be used in a function
// that returns a value.
Layout layout_of(std::string_view b) {
  Layout l;
  EXPECT_EQ(b.substr(0, 4), "RIFF");
  // The RIFF size leaves out its own eight-byte header.
  EXPECT_EQ(le(b, 4, 4), b.size() - 8);
  EXPECT_EQ(b.substr(8, 4), "WAVE");
  // The first chunk follows the twelve-byte RIFF/WAVE header; the bound guarantees that a full id
  // and size can be read.
  for (std::size_t at = 12; at + 8 <= b.size();) {
    const std::string id(b.substr(at, 4));
    const std::uint32_t size = le(b, at + 4, 4);
    l.chunks.push_back(id);
    if (id == "fmt ") {
      EXPECT_EQ(le(b, at + 8, 2), 1u);
      l.channels = le(b, at + 10, 2);
      l.rate = le(b, at + 12, 4);
      l.bits = le(b, at + 22, 2);
    } else if (id == "data") {
      // Two bytes per sample times the channel count is one frame. "fmt " must come before "data",
      // since channels is still zero until then and the division would fail.
      l.frames = size / (l.channels * 2);
    } else if (id == "LIST") {
      l.list_size = size;
    }
    // Chunks start on even offsets, so an odd size is followed by one padding byte that the size
    // does not count.
    at += 8 + size + (size & 1);
  }
  return l;
}

TEST(ReelsSounds, ExactFormats) {
  // Sizes and frames agree: "pop" is 44 header bytes plus 11,264 stereo frames of 4 bytes, 45,100
  // in all. A LIST chunk adds 8 + 26 bytes, so "meow" is 78 plus 30,240 mono frames of 2 bytes,
  // 60,558.
  const struct {
    std::string name;
    bool image;
    std::size_t bytes;
    std::uint32_t frames;
    bool list;
  } rows[] = {
      {"pop", true, 45'100, 11'264, false},   {"click", true, 95'374, 23'824, true},
      {"pop-2", true, 57'388, 14'336, false}, {"click-2", true, 43'116, 10'768, false},
      {"meow", false, 60'558, 30'240, true},  {"quack", false, 60'344, 30'133, true},
      {"coin", false, 56'492, 28'207, true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const auto bytes = row.image ? audio::image_appearance_sound_wav(row.name) : audio::bleep_signal_wav(row.name);
    ASSERT_TRUE(bytes);
    EXPECT_EQ(bytes->size(), row.bytes);
    const Layout l = layout_of(*bytes);
    EXPECT_EQ(l.channels, row.image ? 2u : 1u);
    EXPECT_EQ(l.rate, 48000u);
    EXPECT_EQ(l.bits, 16u);
    EXPECT_EQ(l.frames, row.frames);
    const std::vector<std::string> chunks =
        row.list ? std::vector<std::string>{"fmt ", "LIST", "data"} : std::vector<std::string>{"fmt ", "data"};
    EXPECT_EQ(l.chunks, chunks);
    if (row.list) {
      EXPECT_EQ(l.list_size, 26u);
    }
    // A second call must give identical bytes, because a repeated store compares against the file
    // already on disk.
    EXPECT_EQ(*bytes, *(row.image ? audio::image_appearance_sound_wav(row.name) : audio::bleep_signal_wav(row.name)));
  }
  // Names are case-sensitive, and "builtin" is no recipe here: the store command answers it with
  // the synthesised tone instead.
  EXPECT_FALSE(audio::image_appearance_sound_wav("Pop"));
  EXPECT_FALSE(audio::bleep_signal_wav("builtin"));
}

struct ReelsSoundStore : Fixture {
  std::string image(const std::string& package, const std::string& sound) {
    return call("nle_store_reels_image_sound", {{"projectPath", (dir / package).string()}, {"sound", sound}});
  }
  std::string bleep(const std::string& package, const Value& signal) {
    Value args{{"projectPath", (dir / package).string()}};
    // A discarded value stands for an absent key, which lets the tests tell it apart from an
    // explicit null.
    if (!signal.is_discarded()) args["signal"] = signal;
    return call("nle_store_reels_bleep_signal", args);
  }
  // The commands are given the package path without its extension, while the files land in the
  // ".vexlo" folder.
  stdfs::path owned(const std::string& name) { return dir / "A.vexlo" / "media" / "owned" / name; }
};

TEST_F(ReelsSoundStore, StoresEachSoundOnceUnderItsName) {
  // The sound is looked up before anything else, even for no package.
  EXPECT_EQ(image("Nowhere", "Pop"), "ERR Unknown image appearance sound");
  ASSERT_FALSE(create(reels_project("A")).starts_with("ERR"));
  // No project.json (or a folder of that name): the signal is checked only
  // after the package.
  const stdfs::path project = dir / "A.vexlo" / "project.json";
  // The project file is moved aside and an empty folder takes its name, so a check for mere
  // existence would pass wrongly. The folder must stay empty for the remove below to work.
  stdfs::rename(project, dir / "kept.json");
  stdfs::create_directory(project);
  EXPECT_EQ(bleep("A", "trumpet"), "ERR Signal storage requires an existing project");
  EXPECT_EQ(image("A", "pop"), "ERR Image sound storage requires an existing project");
  stdfs::remove(project);
  stdfs::rename(dir / "kept.json", project);
  // A window that is no media owner of the package stores no bleep; an
  // image sound makes it the owner.
  ReelsServices fresh = reels_services(app, states, states, states, states);
  // An empty registry knows no owner for the window. The order of the next calls matters: the
  // bleep fails first, the image sound then registers the owner in this same registry, and the
  // repeated bleep succeeds.
  fresh.registry = std::make_shared<media::LocalMediaRegistry>();
  EXPECT_EQ(store_reels_bleep_signal(fresh, "nle-editor", (dir / "A").string(), std::nullopt).error().code,
            "MEDIA_OWNER_UNAVAILABLE");
  EXPECT_FALSE(stdfs::exists(owned("reels-bleep-1000hz-v1.wav")));
  EXPECT_TRUE(store_reels_image_sound(fresh, "nle-editor", (dir / "A").string(), "pop").ok());
  EXPECT_TRUE(store_reels_bleep_signal(fresh, "nle-editor", (dir / "A").string(), std::nullopt).ok());

  // "pop" is already on disk from the call above, so its turn covers reuse while the other three
  // are written for the first time.
  for (const std::string sound : {"pop", "click", "pop-2", "click-2"}) {
    const std::string reply = image("A", sound);
    ASSERT_TRUE(reply.starts_with("{\"probe\":")) << reply;
    const Value v = Value::parse(reply);
    const stdfs::path file = owned("reels-image-sound-" + sound + "-v1.wav");
    EXPECT_EQ(v["mediaResources"][0]["path"], stdfs::canonical(file).string());
    EXPECT_TRUE(v["mediaResources"][0]["resourceUrl"].is_string());
    EXPECT_EQ(testing::slurp(file), *audio::image_appearance_sound_wav(sound));
  }
  // Absent, null and "builtin" give the one synthesised tone.
  for (const Value& signal : {Value(Value::value_t::discarded), Value(nullptr), Value("builtin")}) {
    const std::string reply = bleep("A", signal);
    ASSERT_TRUE(reply.starts_with("{\"probe\":")) << reply;
  }
  EXPECT_EQ(stdfs::file_size(owned("reels-bleep-1000hz-v1.wav")), 48'044u);
  EXPECT_EQ(testing::slurp(owned("reels-bleep-1000hz-v1.wav")), synthesize_bleep_tone());
  for (const std::string signal : {"meow", "quack", "coin"}) {
    ASSERT_TRUE(bleep("A", signal).starts_with("{")) << signal;
    EXPECT_EQ(testing::slurp(owned("reels-bleep-" + signal + "-v1.wav")), *audio::bleep_signal_wav(signal));
  }
  // With the project back in place, the same unknown name now gets past the package check and is
  // refused for itself.
  EXPECT_EQ(bleep("A", "trumpet"), "ERR Unknown bleep signal");

  // A second store writes nothing: the same file, untouched.
  struct stat before {}, after {};
  ASSERT_EQ(::stat(owned("reels-image-sound-pop-v1.wav").c_str(), &before), 0);
  const Value first = Value::parse(image("A", "pop"));
  ASSERT_EQ(::stat(owned("reels-image-sound-pop-v1.wav").c_str(), &after), 0);
  // A replacement file moved over the name would change the inode; a rewrite in place would change
  // the modification time.
  EXPECT_EQ(before.st_ino, after.st_ino);
  EXPECT_EQ(before.st_mtim.tv_nsec, after.st_mtim.tv_nsec);
  EXPECT_EQ(first["mediaResources"][0]["path"], stdfs::canonical(owned("reels-image-sound-pop-v1.wav")).string());

  // Other content under the name is refused and left as it is.
  write_text(owned("reels-image-sound-click-2-v1.wav"), "not the sound");
  EXPECT_EQ(image("A", "click-2"), "ERR PUBLICATION_EXISTING_ASSET_MISMATCH");
  EXPECT_EQ(testing::slurp(owned("reels-image-sound-click-2-v1.wav")), "not the sound");
  // Refused stores must give their leases back as well, so both counts are zero after the
  // successes and refusals above.
  EXPECT_EQ(safety->counts()->leases, 0u);
  EXPECT_EQ(safety->counts()->abandoned_leases, 0u);
}

// A refusal after the publication lease began first completes the lease;
// when that completion fails, the reply is "PUBLICATION_" and its code.
TEST_F(ReelsSoundStore, FailedLeaseCompletionNamesItsCode) {
  ASSERT_FALSE(create(reels_project("A")).starts_with("ERR"));
  // The counters are shared pointers because the clock captures them by value while the test keeps
  // resetting them.
  auto reads = std::make_shared<std::atomic<int>>(0);
  auto fail_at = std::make_shared<std::atomic<int>>(-1);
  auto failing = std::make_shared<update_safety::UpdateSafety>(
      update_safety::UpdateSafety::create_with_clock([reads, fail_at]() -> std::optional<std::uint64_t> {
        // Counting starts at 1, so a fail_at of -1 never matches and the clock always answers
        // 1000.
        if (++*reads == fail_at->load()) return std::nullopt;
        return 1000;
      }));
  ReelsServices services = reels_services(app, states, states, states, states);
  services.saving.safety = failing;
  const std::string package = (dir / "A").string();
  // A folder in place of project.json is refused after the lease began.
  const stdfs::path project = dir / "A.vexlo" / "project.json";
  stdfs::rename(project, dir / "kept.json");
  stdfs::create_directory(project);
  // The bleep row uses an unknown signal, yet expects the project refusal, since the package is
  // checked first.
  const struct {
    const char* name;
    std::function<Result<std::string>()> store;
    std::string refusal;
  } rows[] = {
      {"image sound", [&] { return store_reels_image_sound(services, "nle-editor", package, "pop"); },
       "Image sound storage requires an existing project"},
      {"bleep", [&] { return store_reels_bleep_signal(services, "nle-editor", package, "trumpet"); },
       "Signal storage requires an existing project"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // The lease's completion is the last clock read of a refused store.
    reads->store(0);
    // The previous row left its own read number here; without this reset the measuring run could
    // fail too.
    fail_at->store(-1);
    auto refused = row.store();
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().code, row.refusal);
    // The first run measures how many clock reads a refusal takes; the second repeats it with
    // exactly the last read failing. This relies on both runs reading the clock equally often.
    const int completion = reads->load();
    reads->store(0);
    fail_at->store(completion);
    auto failed = row.store();
    ASSERT_FALSE(failed.ok());
    // The completion's failure replaces the refusal text of the first run.
    EXPECT_EQ(failed.error().code, "PUBLICATION_ClockOverflow");
  }
}

}  // namespace
}  // namespace vexlo::nle::reels

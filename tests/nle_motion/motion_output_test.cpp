// A render's files on their way out: the encoders' command lines and
// partial names, the publication that holds, checks, hashes and renames
// each file (all or nothing, keeping what an earlier render left), and the
// render hash that names what a render produces.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "../../src/nle/motion/src/html_render.h"
#include "vexlo/core/digest.h"
#include "vexlo/media/staged_publication.h"
#include "vexlo/nle/motion/motion_encoder.h"
#include "vexlo/nle/motion/motion_publication.h"

namespace vexlo::nle::motion {
namespace {

namespace stdfs = std::filesystem;

// The temporary stream closes at the end of the statement, so the bytes are written out before the
// next step. Opening an existing file truncates it in place: the content changes but the inode
// stays, which the tests on changed files rely on.
void write(const stdfs::path& p, const std::string& bytes) { std::ofstream(p, std::ios::binary) << bytes; }
std::string read(const stdfs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}
std::vector<std::string> names_in(const stdfs::path& folder) {
  std::vector<std::string> names;
  for (const auto& e : stdfs::directory_iterator(folder)) names.push_back(e.path().filename().string());
  // A directory iterator gives no fixed order, so the names are sorted before they are compared.
  // Dot files are listed too, which is how leftover partials are noticed.
  std::sort(names.begin(), names.end());
  return names;
}

// Clears the folder at both ends: at the start in case an earlier process with the same id left
// one, and at the end so that nothing remains after a test.
struct Folder {
  stdfs::path path;
  explicit Folder(const std::string& name)
      : path(stdfs::temp_directory_path() / ("vexlo-" + name + "-" + std::to_string(::getpid()))) {
    stdfs::remove_all(path);
    stdfs::create_directories(path);
  }
  ~Folder() { stdfs::remove_all(path); }
};

TEST(MotionEncoderCommand, TwoByTwoAtThirtyIsExact) {
  const stdfs::path partial = "/out/.master.mov.42-0.partial";
  // The whole list is compared in order because FFmpeg applies an option to the next file named
  // after it. The first -pix_fmt, -s and -framerate describe the raw frames on the pipe, and the
  // second -pix_fmt belongs to the output. Dropping the metadata and asking for bitexact keep
  // varying data out of the file.
  const std::vector<std::string> master = {
      "-hide_banner", "-loglevel", "error", "-nostats", "-y", "-f", "rawvideo", "-pix_fmt", "rgba", "-s", "2x2",
      "-framerate", "30/1", "-i", "pipe:0", "-an", "-map_metadata", "-1", "-fflags", "+bitexact", "-vf",
      "scale=out_color_matrix=bt709:out_range=tv:flags=accurate_rnd+full_chroma_int,format=yuva444p10le", "-c:v",
      "prores_ks", "-profile:v", "4444", "-pix_fmt", "yuva444p10le", "-alpha_bits", "16", "-vendor", "apl0", "-f",
      "mov", "-color_primaries", "bt709", "-color_trc", "bt709", "-colorspace", "bt709", "-color_range", "tv",
      "/out/.master.mov.42-0.partial"};
  EXPECT_EQ(motion_encoder_arguments(MotionEncodeProfile::Master, 2, 2, 30, 1, partial), master);
  // The yuva420p format carries the alpha. -auto-alt-ref 0 goes with it, as libvpx does not encode
  // transparency with alternate reference frames on. -b:v 0 makes -crf 30 a constant quality
  // setting without a bitrate limit.
  const std::vector<std::string> preview = {
      "-hide_banner", "-loglevel", "error", "-nostats", "-y", "-f", "rawvideo", "-pix_fmt", "rgba", "-s", "2x2",
      "-framerate", "30/1", "-i", "pipe:0", "-an", "-map_metadata", "-1", "-fflags", "+bitexact", "-vf",
      "scale=out_color_matrix=bt709:out_range=tv:flags=accurate_rnd+full_chroma_int,format=yuva420p", "-c:v",
      "libvpx-vp9", "-pix_fmt", "yuva420p", "-b:v", "0", "-crf", "30", "-deadline", "good", "-cpu-used", "4",
      "-row-mt", "1", "-auto-alt-ref", "0", "-f", "webm", "-color_primaries", "bt709", "-color_trc", "bt709",
      "-colorspace", "bt709", "-color_range", "tv", "/out/p.partial"};
  EXPECT_EQ(motion_encoder_arguments(MotionEncodeProfile::Preview, 2, 2, 30, 1, "/out/p.partial"), preview);
  EXPECT_EQ(motion_profile_label(MotionEncodeProfile::Master), "prores-4444");
  EXPECT_EQ(motion_profile_label(MotionEncodeProfile::Preview), "vp9-alpha");
}

TEST(MotionEncoderCommand, PartialNamesSitBesideTheOutput) {
  const std::string pid = std::to_string(::getpid());
  // The name is a dot, the output's name, the process id and a number. The process id keeps two
  // programs apart, and the number keeps apart the encoders of one program.
  EXPECT_EQ(motion_partial_path("/pkg/cache/master.mov", 0), stdfs::path("/pkg/cache/.master.mov." + pid + "-0.partial"));
  EXPECT_EQ(motion_partial_path("/pkg/cache/master.mov", 7), stdfs::path("/pkg/cache/.master.mov." + pid + "-7.partial"));
}

struct Publication : ::testing::Test {
  Folder folder{"motion-publication"};
  stdfs::path at(const std::string& name) { return folder.path / name; }

  // A partial as an encoder leaves it: staged, written by name, finished.
  media::FinishedOutput stage(const std::string& name, const std::string& bytes) {
    // The order matters: the file is created as staged, then filled under its name, and finished
    // last. A write after the finish counts as a change and makes the publication refuse the file.
    auto staged = media::create_staged_output(at(name).string());
    EXPECT_TRUE(staged.ok()) << staged.error().code;
    if (!staged.ok()) return {};
    write(at(name), bytes);
    auto finished = media::finish_staged_output(std::move(*staged));
    EXPECT_TRUE(finished.ok()) << finished.error().code;
    return finished.ok() ? std::move(*finished) : media::FinishedOutput{};
  }
  MotionOutputPair pair(const std::string& partial, const std::string& final, const std::string& bytes) {
    // Members are given in the order partial, final, finished output. Nothing is created at the
    // final path here, so a test can first put an earlier file or a folder there.
    return {at(partial), at(final), stage(partial, bytes)};
  }
  // The master and the preview of a render, staged with these bytes.
  std::vector<MotionOutputPair> both(const std::string& master, const std::string& preview) {
    std::vector<MotionOutputPair> pairs;
    // The master goes first and the preview second. The tests of a failing second file depend on
    // this order, and so do the indexes into the published list.
    pairs.push_back(pair(".m.partial", "master.mov", master));
    pairs.push_back(pair(".p.partial", "preview.webm", preview));
    return pairs;
  }
  std::vector<MotionOutputPair> one(MotionOutputPair p) {
    std::vector<MotionOutputPair> pairs;
    // The pair is moved in, because building the vector from a braced list would copy its
    // elements.
    pairs.push_back(std::move(p));
    return pairs;
  }
};

std::string sha_hex(const std::string& bytes) { return sha256_hex(bytes); }

TEST_F(Publication, PublishesBothFilesWithTheirIdentityDigestAndSize) {
  auto published = publish_outputs(both("master bytes", "preview bytes"));
  ASSERT_TRUE(published.ok()) << published.error().message;
  ASSERT_EQ(published->size(), 2u);
  EXPECT_EQ(names_in(folder.path), (std::vector<std::string>{"master.mov", "preview.webm"}));
  struct stat st {};
  ASSERT_EQ(::stat(at("master.mov").c_str(), &st), 0);
  const auto ino = static_cast<std::uint64_t>(st.st_ino);
  // The identity is the device number, then the high and the low 32 bits of the inode, joined by
  // colons. Inode 5 on device 7 gives "7:0:5", and inode 4294967301, which is 2^32 + 5, gives
  // "7:1:5".
  EXPECT_EQ((*published)[0].identity, std::to_string(static_cast<std::uint64_t>(st.st_dev)) + ":" +
                                          std::to_string(ino >> 32) + ":" + std::to_string(ino & 0xffffffffu));
  EXPECT_EQ((*published)[0].sha256, sha_hex("master bytes"));
  EXPECT_EQ((*published)[0].size, 12u);
  EXPECT_EQ((*published)[1].sha256, sha_hex("preview bytes"));
  // What the render keeps of each file takes it back as the very file.
  for (std::size_t i = 0; i < 2; ++i) {
    const MotionOutputIdentity& out = (*published)[i];
    // Identity, digest and size are passed on exactly as the publication returned them, so this
    // also checks that both sides write the identity in the same form.
    auto reopened = media::reopen_generated_output(at(i == 0 ? "master.mov" : "preview.webm").string(),
                                                   {out.identity, out.sha256, out.size});
    EXPECT_TRUE(reopened.ok()) << reopened.error().code;
  }
  // The new text is 12 bytes long like the old one and is written into the same inode. Identity
  // and size still match, and the digest is what gives the change away.
  write(at("master.mov"), "master bytez");
  const MotionOutputIdentity& master = (*published)[0];
  EXPECT_EQ(media::reopen_generated_output(at("master.mov").string(), {master.identity, master.sha256, master.size})
                .error()
                .code,
            "GENERATED_OUTPUT_CHANGED");
}

TEST_F(Publication, AFileAlreadyAtTheFinalPathIsReplaced) {
  write(at("master.mov"), "old master");
  auto published = publish_outputs(one(pair(".m.partial", "master.mov", "new master")));
  ASSERT_TRUE(published.ok()) << published.error().message;
  EXPECT_EQ(read(at("master.mov")), "new master");
  EXPECT_EQ(names_in(folder.path), std::vector<std::string>{"master.mov"});  // nothing set aside is left
}

TEST_F(Publication, ASecondHardLinkFailsTheBatchAndLeavesNoFile) {
  auto pairs = both("master", "preview");
  // The link is made after staging, so the partial was finished with one name and has two when the
  // publication looks at it. A second name would let the content be changed from elsewhere after
  // the file was published.
  ASSERT_EQ(::link(at(".m.partial").c_str(), at("elsewhere").c_str()), 0);
  auto published = publish_outputs(std::move(pairs));
  ASSERT_FALSE(published.ok());
  EXPECT_EQ(motion_error_kind(published.error()), MotionErrorKind::Io);
  EXPECT_EQ(printed_motion_error(published.error()), "MOTION_IO: " + at(".m.partial").string() + " has 2 hard links");
  // Both partials are gone, the preview's too, although the fault was in the master. The extra
  // link stays, as the batch removes only names of its own.
  EXPECT_EQ(names_in(folder.path), std::vector<std::string>{"elsewhere"});
}

// The fault mended: a batch that fails after it renamed a new master over
// an earlier one puts the earlier one back instead of deleting it.
TEST_F(Publication, AFailingBatchRestoresTheFilesItHadReplaced) {
  write(at("master.mov"), "earlier master");
  write(at("preview.webm"), "earlier preview");
  auto pairs = both("new master", "new preview");
  // The link is on the second file of the batch, so the master has already taken its final name
  // when the fault is found.
  ASSERT_EQ(::link(at(".p.partial").c_str(), at("second-name").c_str()), 0);
  auto published = publish_outputs(std::move(pairs));
  ASSERT_FALSE(published.ok());
  // The message alone has no "MOTION_IO: " in front; printed_motion_error() adds that prefix, as
  // the test of the master's link shows.
  EXPECT_EQ(published.error().message, at(".p.partial").string() + " has 2 hard links");
  EXPECT_EQ(read(at("master.mov")), "earlier master");
  EXPECT_EQ(read(at("preview.webm")), "earlier preview");
  EXPECT_EQ(names_in(folder.path), (std::vector<std::string>{"master.mov", "preview.webm", "second-name"}));
}

TEST_F(Publication, APreviewThatCannotBeRenamedTakesTheMasterWithIt) {
  auto pairs = both("new master", "new preview");
  stdfs::create_directories(at("preview.webm") / "occupied");  // a folder no file can replace
  auto published = publish_outputs(std::move(pairs));
  ASSERT_FALSE(published.ok());
  EXPECT_EQ(published.error().message, "publish " + at("preview.webm").string() + ": PROXY_OUTPUT_PUBLICATION_UNCONFIRMED");
  // The master had its final name before the preview's rename failed, and it was withdrawn again.
  // The remaining name is the folder the test made itself.
  EXPECT_EQ(names_in(folder.path), std::vector<std::string>{"preview.webm"});
}

// The checked publication refuses a staged file that is no longer as its
// encoder finished it, and a final name a render may not have; the batch
// leaves no file behind.
TEST_F(Publication, TheCheckedPublicationRefusesWhatItCannotProve) {
  struct Case {
    const char* name;
    const char* final;
    std::function<void(Publication&)> tamper;
    const char* code;
  };
  const std::vector<Case> cases = {
      {"staged file rewritten after its encoder finished", "master.mov",
       [](Publication& t) { write(t.at(".m.partial"), "master bytez"); }, "PROXY_OUTPUT_CHANGED"},
      {"a final name of another kind", "master.mp4", [](Publication&) {}, "GENERATED_OUTPUT_LOCATION"},
      {"a final folder that does not exist", "gone/master.mov", [](Publication&) {}, "GENERATED_OUTPUT_LOCATION"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every round stages under the same partial name. That works because the check at the end of
    // the round before requires an empty folder.
    auto pairs = one(pair(".m.partial", c.final, "master bytes"));
    // The change has to fall between staging and publishing; any earlier and it would be part of
    // what the encoder finished.
    c.tamper(*this);
    auto published = publish_outputs(std::move(pairs));
    ASSERT_FALSE(published.ok());
    EXPECT_EQ(published.error().message, "publish " + at(c.final).string() + ": " + c.code);
    EXPECT_TRUE(names_in(folder.path).empty());
  }
}

// Another process keeps the partial open for writing for a while; the
// publication waits for it a little (about 1.85 s of retries) and no more.
struct WriterHold {
  FILE* pipe = nullptr;
  WriterHold(const stdfs::path& file, const std::string& seconds) {
    // The path reaches the shell as $0. Descriptor 3 is opened for appending, so the file's bytes
    // stay as they are, and it stays open in the sleep that replaces the shell.
    const std::string command = "exec sh -c 'exec 3>>\"$0\"; echo open; exec sleep " + seconds + "' '" +
                                file.string() + "'";
    pipe = ::popen(command.c_str(), "r");
    char line[16] = {};
    // Reading the line "open" blocks until the descriptor is held. Without this wait the
    // publication could run before there was a writer, and the tests would prove nothing.
    if (pipe == nullptr || std::fgets(line, sizeof line, pipe) == nullptr) ADD_FAILURE() << "no writer";
  }
  ~WriterHold() {
    // pclose() waits for the sleep to end, so leaving the scope can take the rest of the holding
    // time.
    if (pipe) ::pclose(pipe);
  }
};

TEST_F(Publication, AWriterHeldForHalfASecondIsWaitedFor) {
  auto pairs = both("master", "preview");
  // Half a second is well within the retries, so the hold succeeds once the writer has gone.
  WriterHold writer(at(".m.partial"), "0.5");
  auto published = publish_outputs(std::move(pairs));
  ASSERT_TRUE(published.ok()) << published.error().message;
  EXPECT_EQ(names_in(folder.path), (std::vector<std::string>{"master.mov", "preview.webm"}));
}

TEST_F(Publication, AWriterHeldForThreeSecondsFailsTheBatch) {
  auto pairs = both("master", "preview");
  // Three seconds outlast the retries, so the batch gives up while the writer still has the file
  // open.
  WriterHold writer(at(".m.partial"), "3");
  auto published = publish_outputs(std::move(pairs));
  ASSERT_FALSE(published.ok());
  EXPECT_TRUE(published.error().message.starts_with("hold output " + at(".m.partial").string() + ": "))
      << published.error().message;
  // The partials are removed even though the writer still holds one: on Linux a name can be
  // unlinked while the file is open.
  EXPECT_TRUE(names_in(folder.path).empty());
}

TEST_F(Publication, AMissingPartialIsAHoldFailure) {
  auto pairs = one(pair(".gone.partial", "master.mov", "master"));
  // The partial goes missing after it was finished. The first step of the publication, holding the
  // file by its path, then fails with the system's error 2, and the message passes that on.
  stdfs::remove(at(".gone.partial"));
  auto published = publish_outputs(std::move(pairs));
  ASSERT_FALSE(published.ok());
  EXPECT_EQ(published.error().message,
            "hold output " + at(".gone.partial").string() + ": No such file or directory (os error 2)");
}

// ---- Render hash -----------------------------------------------------------

MotionAssetFile asset(const std::string& name, const std::string& content, const std::string& source = "/a") {
  // The digest is taken from the given content and not from the source path, so the paths used in
  // these tests need not exist.
  return {name, source, sha256_bytes(content)};
}

MotionRenderAssets base_assets() {
  // The smallest input: one template file and no fonts, runtime files or media. The tests below
  // change one thing at a time from here.
  MotionRenderAssets a;
  a.template_files = {asset("index.html", "a")};
  a.params_json = "{}";
  return a;
}

std::string hash_of(const MotionRenderAssets& a, std::uint32_t w = 1920, std::uint32_t h = 1080,
                    std::uint32_t num = 30, std::uint32_t den = 1, std::optional<std::uint32_t> frames = 90) {
  return compute_render_hash(a, w, h, num, den, frames);
}

TEST(RenderHash, MatchesTheDigestWorkedOutByHand) {
  // SHA-256 over the prefix, the listing digest ("template", index.html and
  // the digest of "a", then the bare "fonts" label), "{}", the size line
  // and the 156-byte encode recipe, worked out apart from this code.
  EXPECT_EQ(hash_of(base_assets()), "bbb4ab0d1dcc51f47293d94253ddbd1f868debd64ac7517e975343a7089c444e");
}

TEST(RenderHash, EachInputThatChangesTheOutputChangesTheHash) {
  const std::string base = hash_of(base_assets());
  struct Case {
    const char* what;
    std::string hash;
    bool same;
  };
  MotionRenderAssets moved = base_assets();
  // Only the place the file is read from differs. The hash covers name and content, so a package
  // that has moved keeps its hashes.
  moved.template_files[0].source = "/somewhere/else/index.html";
  MotionRenderAssets renamed = base_assets();
  renamed.template_files[0].name = "main.html";
  MotionRenderAssets edited = base_assets();
  edited.template_files[0] = asset("index.html", "b");
  MotionRenderAssets with_font = base_assets();
  with_font.font_files = {asset("Sans.ttf", "font")};
  MotionRenderAssets font_as_media = base_assets();
  // This is the same name and digest as the font above. The label in front of each list is what
  // separates the two hashes.
  font_as_media.media_files = {asset("Sans.ttf", "font")};
  MotionRenderAssets other_params = base_assets();
  other_params.params_json = R"({"title":"x"})";
  // The third value says whether the hash must equal the base. 60/2 is the same rate as 30/1 but
  // counts as another input, as numerator and denominator are hashed as given, without reducing
  // them.
  const Case cases[] = {
      {"files read from elsewhere", hash_of(moved), true},
      {"a file renamed", hash_of(renamed), false},
      {"one byte of a file changed", hash_of(edited), false},
      {"a font added", hash_of(with_font), false},
      {"the same file as media rather than a font", hash_of(font_as_media), false},
      {"another parameter text", hash_of(other_params), false},
      {"no frame count", hash_of(base_assets(), 1920, 1080, 30, 1, std::nullopt), false},
      {"portrait", hash_of(base_assets(), 1080, 1920), false},
      {"60/2 rather than 30/1", hash_of(base_assets(), 1920, 1080, 60, 2), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.hash == base, c.same) << c.what;
    EXPECT_EQ(c.hash.size(), 64u) << c.what;
    EXPECT_EQ(c.hash.find_first_not_of("0123456789abcdef"), std::string::npos) << c.what;
  }
  EXPECT_NE(with_font.font_files.empty(), true);
  EXPECT_NE(hash_of(with_font), hash_of(font_as_media));
}

TEST(RenderHash, EmptyRuntimeAndMediaAddNothingButEmptyFontsAddTheirLabel) {
  // The hash over a listing built by hand: with empty runtime and media
  // lists the listing digest is over "template" and "fonts" only.
  MotionRenderAssets a = base_assets();
  Hasher listing(DigestKind::Sha256);
  // The lengths are written out because the text contains zero bytes, and a view built from the
  // pointer alone would end at the first one. Here 8 + 1 + 10 + 1 = 20.
  listing.update(std::string_view("template\0index.html\0", 20));
  const auto digest = sha256_bytes("a");
  // The file's digest goes in as its 32 raw bytes, while the digest of the whole listing is added
  // further down as 64 hex characters.
  listing.update(digest.data(), digest.size());
  // The label is hashed although no font follows it; the runtime and media lists leave no trace
  // when they are empty.
  listing.update(std::string_view("fonts\0", 6));
  Hasher whole(DigestKind::Sha256);
  whole.update(std::string_view("vexlo-motion-render/1\0", 22));
  whole.update(listing.finish_hex());
  // The literal is split after the second zero byte because "\01" would be read as one octal
  // escape and swallow the 1 of 1920. The length is 4 + 30 + 1 = 35. Without a frame count the
  // line says "template" in its place.
  whole.update(std::string_view("\0{}\0" "1920x1080@30/1 frames=template\0", 35));
  // The recipe text comes last and has no zero byte after it. It repeats settings from the
  // encoders' command lines, such as crf 30, so that the encoding is part of what the hash names.
  whole.update(
      "rgba->scale(bt709,tv,accurate_rnd+full_chroma_int);master=prores_ks:4444:yuva444p10le:alpha16;preview="
      "libvpx-vp9:yuva420p:crf30:good:cpu4:aar0;tags=bt709/tv");
  EXPECT_EQ(hash_of(a, 1920, 1080, 30, 1, std::nullopt), whole.finish_hex());
}

}  // namespace
}  // namespace vexlo::nle::motion

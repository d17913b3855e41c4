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
#include "vexlo/media/job_media_inputs.h"
#include "vexlo/media/media_grants.h"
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
  // -1 stands for a failed start, a failed wait and an end by signal alike, so none of them can be
  // taken for exit code 0.
  if (!child.ok()) return -1;
  for (;;) {
    // An empty value means that the program is still running, so the loop asks again every 10 ms.
    auto ended = child->main_exit();
    if (!ended.ok()) return -1;
    if (*ended) return (*ended)->by_signal ? -1 : (*ended)->exit_code;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// Generates one second of test picture at 10 frames a second, so no media file has to be kept with
// the tests. The size is what tells one clip from another when they are probed later.
void make_clip(const std::string& path, const std::string& size) {
  ASSERT_EQ(run("ffmpeg", {"-v", "error", "-nostdin", "-f", "lavfi", "-i", "testsrc=duration=1:size=" + size + ":rate=10",
                           "-c:v", "mpeg4", "-y", path}),
            0);
}

TEST(PartialFingerprint, PrefixAndLength) {
  Scratch dir;
  write_file(dir / "empty", "");
  fs::UniqueFd empty(::open((dir / "empty").c_str(), O_RDONLY | O_CLOEXEC));
  // The digest covers the file's first bytes and then its length as eight bytes. An empty file has
  // no first bytes, so what is hashed is just the length 0, eight zero bytes.
  EXPECT_EQ(*partial_media_fingerprint(empty.get(), 0), sha256_hex(std::string(8, '\0')));

  // 100 bytes longer than the part that is hashed, so there is a tail whose changes must go
  // unnoticed.
  std::string big(kPartialFingerprintPrefix + 100, 'a');
  write_file(dir / "big", big);
  // Opens the file anew for each print, so that no call starts at the offset where the one before
  // stopped.
  auto print = [&](std::uint64_t length) {
    fs::UniqueFd fd(::open((dir / "big").c_str(), O_RDONLY | O_CLOEXEC));
    return *partial_media_fingerprint(fd.get(), length);
  };
  const std::string first = print(big.size());
  // This byte lies past the prefix and the length stays the same, so the fingerprint cannot tell
  // the two files apart.
  big[kPartialFingerprintPrefix + 5] = 'b';
  write_file(dir / "big", big);
  EXPECT_EQ(print(big.size()), first);
  // One byte less is still longer than the prefix. The hashed content is the same and only the
  // length makes the difference.
  EXPECT_NE(print(big.size() - 1), first);
  // Now a byte within the prefix changes, and the length does not.
  big[10] = 'b';
  write_file(dir / "big", big);
  EXPECT_NE(print(big.size()), first);

  // The caller claims 10 bytes where the file has none. That must be an error, not the fingerprint
  // of whatever could be read.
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
  // The helper appends its arguments after the three already there and opens the descriptor that
  // the child will get as standard input. The caller must keep that descriptor open until the
  // child has been started.
  ASSERT_TRUE(append_ffmpeg_input_args(&*input, args, stdin_fd).ok());
  // The child opens its own standard input by this path, so the file's name does not show in its
  // arguments. The whitelist leaves FFmpeg only the file protocol, so a media file cannot make it
  // open a network address.
  EXPECT_EQ(std::vector<std::string>(args.begin() + 3, args.end()),
            (std::vector<std::string>{"-nostdin", "-protocol_whitelist", "file", "-i", "/proc/self/fd/0"}));
  for (const std::string& arg : args) EXPECT_EQ(arg.find("held.mp4"), std::string::npos);

  // Another file put under the held name is never read.
  stdfs::rename(dir / "other.mp4", dir / "held.mp4");
  // The name now leads to the 32x24 clip. A probe that opened the input by its path would report
  // that size instead of 64x48.
  auto probe = prepare_held_input_for_child(*input);
  ASSERT_TRUE(probe.ok()) << code_of(probe) << probe.error().message;
  EXPECT_EQ((*probe)["width"], 64);
  EXPECT_EQ((*probe)["height"], 48);
  EXPECT_EQ((*probe)["kind"], "video");
  EXPECT_EQ((*probe)["offline"], false);
  // The path is reported as it was admitted, although another file stands there by now. It is a
  // label and not what was read.
  EXPECT_EQ((*probe)["path"], dir / "held.mp4");
  EXPECT_EQ((*probe)["byteLength"], input->source.size);
  EXPECT_EQ((*probe)["partialSha256"].get<std::string>().size(), 64u);
  EXPECT_GT((*probe)["durationUs"].get<std::uint64_t>(), 0u);

  args.insert(args.end(), {"-c", "copy", dir / "copy.mkv"});
  // The arguments and the descriptor date from before the rename, and copying the stream keeps the
  // picture size. The width of the copy therefore shows which file FFmpeg really read.
  ASSERT_EQ(run("ffmpeg", args, stdin_fd.get()), 0);
  auto copied = probe_media_streams(MediaInputPath{dir / "copy.mkv"});
  ASSERT_TRUE(copied.ok());
  EXPECT_EQ((*copied)["width"], 64);

  auto described = describe_media_input(&*input);
  ASSERT_TRUE(described.ok());
  // A held input is described by the file object and must not give away its name; an input given
  // by path is described by that path.
  EXPECT_EQ(described->find("held.mp4"), std::string::npos);
  EXPECT_NE(described->find("\"object\":"), std::string::npos);
  auto by_path = describe_media_input(MediaInputPath{dir / "copy.mkv"});
  ASSERT_TRUE(by_path.ok());
  EXPECT_NE(by_path->find("\"path\":"), std::string::npos);
  // True states that no child uses the input any more. It holds here because run waits for each
  // program to end.
  EXPECT_TRUE(release_held_media_input(std::move(*input), true).ok());
}

// FFprobe's decimal texts are read with a point whatever the locale (the
// suite runs under ru_RU.UTF-8 too): a sound of 12.345 s (592560 samples at
// 48 kHz) is 12345000 µs, a picture at 30000/1001 frames a second 29.97...
TEST(HeldMediaChild, ProbedDurationsAndRatesAreDecimalTexts) {
  Scratch dir;
  ASSERT_EQ(run("ffmpeg", {"-v", "error", "-nostdin", "-f", "lavfi", "-i", "sine=frequency=220:sample_rate=48000", "-t",
                           "12.345", "-y", dir / "tone.wav"}),
            0);
  auto tone = probe_media_streams(MediaInputPath{dir / "tone.wav"});
  ASSERT_TRUE(tone.ok()) << tone.error().message;
  EXPECT_EQ((*tone)["kind"], "audio");
  // A reader that expects a decimal comma would stop at the point and give 12 s, which is
  // 12000000.
  EXPECT_EQ((*tone)["durationUs"], 12'345'000u);

  ASSERT_EQ(run("ffmpeg", {"-v", "error", "-nostdin", "-f", "lavfi", "-i", "testsrc=duration=1:size=64x48:rate=30000/1001",
                           "-c:v", "mpeg4", "-y", dir / "ntsc.mp4"}),
            0);
  auto ntsc = probe_media_streams(MediaInputPath{dir / "ntsc.mp4"});
  ASSERT_TRUE(ntsc.ok()) << ntsc.error().message;
  // Checked first because get throws on a value that is not a number, which would hide what the
  // probe returned.
  ASSERT_TRUE((*ntsc)["frameRate"].is_number()) << ntsc->dump();
  // The tolerance is tight enough to refuse a rounded rate: 29.97 is about 0.00003 away from
  // 30000/1001.
  EXPECT_NEAR((*ntsc)["frameRate"].get<double>(), 30000.0 / 1001, 1e-9);
}

// The proxy and analysis jobs reuse an earlier result only when it is
// trusted and still passes the job's check; otherwise every URL published
// for the attempt is dropped and the input is held.
class JobInputs : public ::testing::Test {
 protected:
  void SetUp() override {
    root = dir / "Film.vexlo";
    stdfs::create_directories(root + "/cache/proxies");
    stdfs::create_directories(root + "/cache/waveforms");
    make_clip(dir / "source.mp4", "64x48");
    auto store = load();
    ASSERT_TRUE(store.ok());
    // The project has to be known to the store before produce can grant files in it. The store is
    // a local, so the lock is free again when the test body starts.
    ASSERT_TRUE(register_grant_project(*store, root).ok());
    token = *registry.begin_media_owner_epoch("nle-editor", root);
  }
  Result<MediaGrantStore> load() { return load_media_grant_store(dir / "grants", std::chrono::milliseconds(1000)); }
  // Writes a file and records it in the store together with the digest of its bytes. This is what
  // makes it trusted; a file merely written to the same path is not.
  void produce(const std::string& path, const std::string& bytes, MediaKind kind) {
    write_file(path, bytes);
    auto store = load();
    ASSERT_TRUE(grant_produced_media(*store, root, held(path, kind), sha256_bytes(bytes)).ok());
  }
  // The verdict stands in for the check of the encoded output, so a test can choose its result and
  // the proxy need not be a playable video.
  Result<ProxyInput> proxy(const std::string& proxy_path, Status verdict) {
    return hold_proxy_input(registry, token, root, held(dir / "source.mp4", MediaKind::Video), proxy_path,
                            [this] { return load(); }, safety, [verdict](std::string_view) { return verdict; });
  }
  // Both checks are replaced: valid is the answer about the cached analysis, and image is the
  // outcome of publishing the thumbnail. The store is loaded through a callback, so the lock is
  // not taken before the job asks for it.
  Result<AnalysisInput> analysis(bool valid, bool want_thumbnail, Result<std::string> image) {
    AnalysisRequest request{root + "/thumb.png", root + "/cache/waveforms/a1.json", "a1", "print", want_thumbnail};
    AnalysisChecks checks{[valid](std::string_view, std::string_view, std::string_view) { return valid; },
                          [image](LocalMediaRegistry&, const MediaOwnerToken&, std::string_view, const MediaGrantStore&) { return image; }};
    ResolvedPackageSource source{root, held(dir / "source.mp4", MediaKind::Video), token};
    return hold_analysis_input(registry, std::move(source), request, [this] { return load(); }, safety, checks);
  }

  Scratch dir;
  std::string root;
  LocalMediaRegistry registry;
  MediaOwnerToken token;
  update_safety::UpdateSafety safety = update_safety::UpdateSafety::create();
};

TEST_F(JobInputs, ProxyReusedOnlyWhenTrustedAndStillGood) {
  const std::string proxy_path = root + "/cache/proxies/source.mp4";
  // No proxy yet: the source is held and probed.
  auto fresh = proxy(proxy_path, {});
  ASSERT_TRUE(fresh.ok()) << code_of(fresh);
  ASSERT_TRUE(std::holds_alternative<ProxyHeld>(*fresh));
  EXPECT_EQ(std::get<ProxyHeld>(*fresh).probe["width"], 64);
  // Each held input is given back before the next attempt, so no attempt depends on what an
  // earlier one still holds.
  EXPECT_TRUE(release_held_media_input(std::move(std::get<ProxyHeld>(*fresh).input), true).ok());

  // A proxy the store does not record as produced is not trusted.
  write_file(proxy_path, "not granted");
  auto untrusted = proxy(proxy_path, {});
  ASSERT_TRUE(untrusted.ok()) << code_of(untrusted);
  EXPECT_TRUE(std::holds_alternative<ProxyHeld>(*untrusted));
  EXPECT_TRUE(release_held_media_input(std::move(std::get<ProxyHeld>(*untrusted).input), true).ok());
  stdfs::remove(proxy_path);

  produce(proxy_path, "encoded proxy", MediaKind::Video);
  auto reused = proxy(proxy_path, {});
  ASSERT_TRUE(reused.ok()) << code_of(reused);
  ASSERT_TRUE(std::holds_alternative<ProxyReuse>(*reused));
  const std::size_t entries = registry.entry_count();
  // The reused proxy is the only URL so far, since the two attempts that held the source published
  // nothing that stayed.
  EXPECT_EQ(entries, 1u);

  // One that fails the encoded-output check is made again; its URL goes.
  auto redo = proxy(proxy_path, media_error("PROXY_OUTPUT_INVALID"));
  ASSERT_TRUE(redo.ok()) << code_of(redo);
  ASSERT_TRUE(std::holds_alternative<ProxyHeld>(*redo));
  // The count is back at its earlier value. Only the URL of the failed attempt was taken away, and
  // the one handed out for the reuse above is still there.
  EXPECT_EQ(registry.entry_count(), entries);
  EXPECT_TRUE(release_held_media_input(std::move(std::get<ProxyHeld>(*redo).input), true).ok());

  // A source that changed since it was admitted is refused before anything.
  HeldMediaSource source = held(dir / "source.mp4", MediaKind::Video);
  write_file(dir / "source.mp4", "changed");
  bool verified = false;
  auto changed = hold_proxy_input(registry, token, root, std::move(source), proxy_path, [this] { return load(); },
                                  safety, [&verified](std::string_view) { verified = true; return Status{}; });
  EXPECT_EQ(code_of(changed), "MEDIA_STAGE_SOURCE_CHANGED");
  // The flag is set only inside the output check, so it shows that the refusal came before the old
  // proxy was judged.
  EXPECT_FALSE(verified);
}

TEST_F(JobInputs, AnalysisCacheReusedOnlyWhenValidAndPublished) {
  produce(root + "/cache/waveforms/a1.json", "{}", MediaKind::Text);
  // No thumbnail is wanted here, so the error passed for it must not matter.
  auto cached = analysis(true, false, media_error("unused"));
  ASSERT_TRUE(cached.ok()) << code_of(cached);
  ASSERT_TRUE(std::holds_alternative<AnalysisCached>(*cached));
  const std::string url = std::get<AnalysisCached>(*cached).url;
  // The number after the URL's last slash is the entry's id. Serving it to the same owner shows
  // that the URL works and leads to the cached bytes.
  auto served = registry.serve_media_request("nle-editor", std::stoull(url.substr(url.rfind('/') + 1)), std::nullopt,
                                             false);
  ASSERT_TRUE(served.ok()) << code_of(served);
  EXPECT_EQ(served->body, "{}");
  const std::size_t entries = registry.entry_count();

  struct Case {
    const char* name;
    bool valid, want_thumbnail;
    Result<std::string> image;
  };
  // In the second case the cached analysis is good and only the thumbnail is refused. The two are
  // used together or not at all, so the analysis URL has to go as well.
  const std::vector<Case> cases = {
      {"invalid cache", false, false, media_error("unused")},
      {"thumbnail refused", true, true, media_error("MEDIA_OWNER_PROJECT_MISMATCH")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto result = analysis(c.valid, c.want_thumbnail, c.image);
    ASSERT_TRUE(result.ok()) << code_of(result);
    ASSERT_TRUE(std::holds_alternative<PackageHeldInput>(*result));
    EXPECT_EQ(registry.entry_count(), entries);  // nothing left published
    EXPECT_TRUE(release_package_media_input(std::move(std::get<PackageHeldInput>(*result)), true).ok());
  }

  // A store that cannot be loaded is an error for the caller. It is not treated as a cache miss,
  // which would hold the input and run the job.
  auto broken = hold_analysis_input(
      registry, ResolvedPackageSource{root, held(dir / "source.mp4", MediaKind::Video), token},
      AnalysisRequest{"", root + "/cache/waveforms/a1.json", "a1", "print", false},
      [] { return Result<MediaGrantStore>(media_error("MEDIA_GRANT_BUSY")); }, safety,
      AnalysisChecks{[](auto, auto, auto) { return true; }, nullptr});
  EXPECT_EQ(code_of(broken), "MEDIA_GRANT_BUSY");
}

TEST(MediaUrlEntries, ReleasedOnlyForTheirOwnerAndWellFormedIds) {
  Scratch dir;
  write_file(dir / "a.png", "png");
  LocalMediaRegistry registry;
  auto token = *registry.begin_media_owner_epoch("main", "k");
  // Both owners use the same key and differ only in the name, so a match on the key alone would
  // let the second one release the entry.
  auto other = *registry.begin_media_owner_epoch("other", "k");
  auto id = registry.admit_media_file(token, dir / "a.png", MediaKind::Image);
  ASSERT_TRUE(id.ok()) << code_of(id);
  const std::string text = std::to_string(*id);
  // Text after the number, a minus sign and a missing number are each refused as a whole. Reading
  // just the leading digits of the first would release the entry.
  for (const std::string& url : {"vexlo-media://x/" + text + "x", "vexlo-media://x/-" + text, std::string("vexlo-media://x/")}) {
    release_media_url_entry(registry, token, url);
    EXPECT_EQ(registry.entry_count(), 1u) << url;
  }
  // The id is right and the owner is not, so the entry stays.
  release_media_url_entry(registry, other, "vexlo-media://x/" + text);
  EXPECT_EQ(registry.entry_count(), 1u);
  // A leading plus sign is accepted as part of the number.
  release_media_url_entry(registry, token, "vexlo-media://x/+" + text);
  EXPECT_EQ(registry.entry_count(), 0u);
}

}  // namespace
}  // namespace vexlo::media

// Generated JSON, proxies and motion masters inside a package: published, trusted only as
// produced media, and only in the folder their role names.
#include <gtest/gtest.h>

#include <filesystem>

#include "media_test_support.h"
#include "vexlo/media/generated_media.h"
#include "vexlo/media/media_grants.h"
#include "vexlo/media/media_scheme.h"

namespace vexlo::media {
namespace {

using namespace std::chrono_literals;
using testing::Scratch;
using testing::code_of;
using testing::write_file;
namespace stdfs = std::filesystem;

// Checks where generated media may lie, what it may be called and which grant it needs before it
// is published, served or opened. Each test writes files into a fresh package, records produced
// grants for some of them and compares error codes. The path checks look at folder and name, and
// the calls that return a URL or an open file also need a produced grant in the store. Those calls
// take the package from the owner token, so SetUp makes and registers the package folder before it
// begins the epoch.
class GeneratedTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root = dir / "Film.vexlo";
    stdfs::create_directories(root + "/media/owned");
    stdfs::create_directories(root + "/cache/proxies");
    stdfs::create_directories(root + "/cache/waveforms");
    store.emplace(std::move(*load_media_grant_store(dir / "grants", 1000ms)));
    ASSERT_TRUE(register_grant_project(*store, root).ok());
    // The epoch's scope is the package path itself. The publishing and URL calls get no separate
    // root argument, so a token with another scope would have them look in another package.
    token = *registry.begin_media_owner_epoch("nle-editor", root);
  }
  // Reads the number after the last slash, so a URL ending in /12 gives 12. Text without digits
  // there makes stoull throw, which fails the test.
  std::uint64_t id_of(const std::string& url) { return std::stoull(url.substr(url.rfind('/') + 1)); }

  Scratch dir;
  std::string root;
  std::optional<MediaGrantStore> store;
  LocalMediaRegistry registry;
  MediaOwnerToken token;
};

TEST_F(GeneratedTest, JsonUpToTheLimitIsPublishedAndServed) {
  std::string largest(kGeneratedJsonLimit, 'a');
  // The two quotes replace the first and last letter, so the text is a valid JSON string of
  // exactly the limit, quotes included.
  largest.front() = largest.back() = '"';
  auto url = publish_generated_output(registry, token, root + "/media/owned/captions-1.json", GeneratedRole::Caption,
                                      largest, *store);
  ASSERT_TRUE(url.ok()) << code_of(url);
  auto served = registry.serve_media_request("nle-editor", id_of(*url), std::nullopt, false);
  ASSERT_TRUE(served.ok()) << code_of(served);
  EXPECT_EQ(served->body.size(), kGeneratedJsonLimit);
  // Publishing also records the grant, under the role generated-json. That is why the same path
  // can be turned into a URL afterwards without being published again.
  EXPECT_TRUE(is_produced_media_grant(*store, root, root + "/media/owned/captions-1.json", "generated-json"));
  // Trusted afterwards by its produced grant.
  EXPECT_TRUE(generated_json_media_url(registry, token, root + "/media/owned/captions-1.json", GeneratedRole::Caption,
                                       *store)
                  .ok());

  // A trailing space keeps the JSON valid, so the single byte above the limit is the sole reason
  // for the refusal.
  std::string over = largest + " ";
  EXPECT_EQ(code_of(publish_generated_output(registry, token, root + "/media/owned/captions-2.json",
                                             GeneratedRole::Caption, over, *store)),
            "MEDIA_GENERATED_JSON_INVALID");
  // This text is far below the limit but its object is unfinished, so the syntax is checked as
  // well. Both faults share one code.
  EXPECT_EQ(code_of(publish_generated_output(registry, token, root + "/media/owned/captions-3.json",
                                             GeneratedRole::Caption, "{\"a\":", *store)),
            "MEDIA_GENERATED_JSON_INVALID");
  // The text is judged before anything is written, so a refused publication leaves no file at its
  // target.
  EXPECT_FALSE(stdfs::exists(root + "/media/owned/captions-2.json"));
}

TEST_F(GeneratedTest, OnlyTheRolesFolderAndNames) {
  struct Case {
    std::string file;
    GeneratedRole role;
    // An empty code stands for success, which lets accepted and refused paths share one table.
    std::string code;
  } cases[] = {
      {root + "/media/owned/captions-1.JSON", GeneratedRole::Caption, "MEDIA_GENERATED_ROLE"},
      {root + "/media/owned/subtitles.json", GeneratedRole::Caption, "MEDIA_GENERATED_ROLE"},
      {root + "/cache/waveforms/w.json", GeneratedRole::Caption, "MEDIA_GENERATED_ROLE"},
      {root + "/cache/waveforms/w.json", GeneratedRole::Waveform, ""},
      {root + "/media/owned/reels-captions-1.json", GeneratedRole::Caption, ""},
      {root + "/missing/captions-1.json", GeneratedRole::Caption, "MEDIA_GENERATED_PATH"},
  };
  // None of these files exists, yet two rows pass: the check needs the folder, not the file. The
  // missing folder gives a path error, while a wrong folder, prefix or letter case gives a role
  // error. The file w.json shows the dependence on the role, being refused as a caption and
  // accepted as a waveform.
  for (const Case& c : cases) EXPECT_EQ(code_of(check_generated_media_path(root, c.file, c.role)), c.code) << c.file;
  write_file(root + "/media/owned/captions-9.json", "{}");
  // The name and folder suit the role and the content is valid JSON, but the file was written
  // directly and has no produced grant.
  EXPECT_EQ(code_of(generated_json_media_url(registry, token, root + "/media/owned/captions-9.json",
                                             GeneratedRole::Caption, *store)),
            "MEDIA_GENERATED_UNTRUSTED");
}

TEST_F(GeneratedTest, ProxiesNeedTheirProducedGrant) {
  write_file(root + "/cache/proxies/a.mp4", "proxy");
  EXPECT_EQ(code_of(proxy_media_url(registry, token, root + "/cache/proxies/a.mp4", *store)), "MEDIA_PROXY_UNTRUSTED");
  write_file(root + "/cache/proxies/a.MP4", "proxy");
  // The extension is compared with its letter case, so a.MP4 is refused where a.mp4 is accepted.
  EXPECT_EQ(code_of(check_proxy_media_path(root, root + "/cache/proxies/a.MP4")), "MEDIA_GENERATED_ROLE");
  EXPECT_EQ(code_of(check_proxy_media_path(root, root + "/media/owned/a.mp4")), "MEDIA_GENERATED_ROLE");
  // The file has been there since the first refusal. Only the grant is added, with the hash of its
  // bytes, and the same call then succeeds.
  ASSERT_TRUE(grant_produced_media(*store, root, testing::held(root + "/cache/proxies/a.mp4", MediaKind::Video),
                                   sha256_bytes("proxy"))
                  .ok());
  EXPECT_TRUE(proxy_media_url(registry, token, root + "/cache/proxies/a.mp4", *store).ok());
}

// A motion master is reused only as the produced video granted to the
// package, directly in media/owned under its own name.
TEST_F(GeneratedTest, MotionMastersNeedTheirNameFolderAndProducedGrant) {
  const std::string owned = root + "/media/owned/";
  for (const char* name : {"motion-a.mov", "motion-b.mov", "clip.mov", "motion-c.webm"})
    write_file(owned + name, "master");
  write_file(root + "/cache/proxies/motion-d.mov", "master");
  // clip.mov and motion-c.webm get grants on purpose, so their refusal below must come from the
  // name and not from a missing grant. motion-b.mov is left out to show the opposite case, a right
  // name without a grant.
  for (const char* name : {"motion-a.mov", "clip.mov", "motion-c.webm"})
    ASSERT_TRUE(
        grant_produced_media(*store, root, testing::held(owned + name, MediaKind::Video), sha256_bytes("master")).ok());
  struct Case {
    std::string file;
    std::string code;
  } cases[] = {
      {owned + "motion-a.mov", ""},
      {owned + "motion-b.mov", "MEDIA_GENERATED_UNTRUSTED"},
      {owned + "clip.mov", "MEDIA_GENERATED_ROLE"},
      {owned + "motion-c.webm", "MEDIA_GENERATED_ROLE"},
      {root + "/cache/proxies/motion-d.mov", "MEDIA_GENERATED_ROLE"},
      {root + "/missing/motion-e.mov", "MEDIA_GENERATED_PATH"},
  };
  for (const Case& c : cases) {
    auto url = motion_master_media_url(registry, token, c.file, *store);
    EXPECT_EQ(code_of(url), c.code) << c.file;
    if (url.ok()) {
      // A URL counts as good only if the registry also serves the entry behind it.
      EXPECT_TRUE(registry.serve_media_request("nle-editor", id_of(*url), std::nullopt, true).ok());
    }
  }
  // The granted master rewritten since: the grant no longer covers it.
  write_file(owned + "motion-a.mov", "MASTER");
  // MASTER is as long as master, so the size cannot give the change away. The code also differs
  // from the one for a file without a grant: here a grant is found but no longer fits.
  EXPECT_EQ(code_of(motion_master_media_url(registry, token, owned + "motion-a.mov", *store)), "MEDIA_GRANT_CHANGED");
  // The new token's scope is a package folder that was never created, so the call fails on the
  // root before it considers the file.
  MediaOwnerToken elsewhere = *registry.begin_media_owner_epoch("nle-editor", dir / "Gone.vexlo");
  EXPECT_EQ(code_of(motion_master_media_url(registry, elsewhere, owned + "motion-a.mov", *store)),
            "MEDIA_GENERATED_ROOT");
}

// A motion preview is read only as the produced video granted to the
// package, directly in cache/motion; the entry that proved it does not stay.
TEST_F(GeneratedTest, MotionPreviewsAreReadOnlyAsProducedVideo) {
  const std::string motion = root + "/cache/motion/";
  // SetUp does not make cache/motion, so this test creates it before writing into it.
  stdfs::create_directories(motion);
  for (const char* name : {"a.preview.webm", "b.preview.webm", "a.webm"}) write_file(motion + name, "preview");
  // a.webm is granted so that only its name, which lacks .preview, can be the reason it is
  // refused.
  for (const char* name : {"a.preview.webm", "a.webm"})
    ASSERT_TRUE(
        grant_produced_media(*store, root, testing::held(motion + name, MediaKind::Video), sha256_bytes("preview"))
            .ok());
  // Taken before the first open, because the count must be the same after a successful open and
  // after refused ones. An entry left behind would keep the preview servable through the registry.
  const std::size_t entries = registry.entry_count();
  auto held = open_cached_motion_preview(registry, token, motion + "a.preview.webm", *store);
  ASSERT_TRUE(held.ok()) << code_of(held);
  // The word preview, which is the whole content, has 7 bytes.
  EXPECT_EQ(held->size, 7u);
  EXPECT_EQ(registry.entry_count(), entries);
  EXPECT_EQ(code_of(open_cached_motion_preview(registry, token, motion + "b.preview.webm", *store)),
            "MEDIA_GENERATED_UNTRUSTED");
  EXPECT_EQ(code_of(open_cached_motion_preview(registry, token, motion + "a.webm", *store)), "MEDIA_GENERATED_ROLE");
  EXPECT_EQ(registry.entry_count(), entries);
}

// A staged motion render is published only from a job folder of
// cache/motion/staging into its kind's folder under its kind's name.
TEST_F(GeneratedTest, MotionStagingPathsTable) {
  const std::string staging = root + "/cache/motion/staging";
  stdfs::create_directories(staging + "/job-1");
  // This file is never written, and still the first three rows pass: the check judges paths and
  // leaves the existence of the render to others.
  const std::string staged = staging + "/job-1/master.mov";
  const std::string owned = root + "/media/owned/", proxies = root + "/cache/proxies/", motion = root + "/cache/motion/";
  struct Case {
    std::string staged, target;
    MotionTargetKind kind;
    std::string code;
  } cases[] = {
      {staged, owned + "motion-a.mov", MotionTargetKind::Master, ""},
      {staged, proxies + "a-compatibility.webm", MotionTargetKind::Proxy, ""},
      {staged, motion + "a.preview.webm", MotionTargetKind::Preview, ""},
      {staging + "/master.mov", owned + "motion-a.mov", MotionTargetKind::Master, "MEDIA_GENERATED_ROLE"},
      {staged, owned + "clip.mov", MotionTargetKind::Master, "MEDIA_GENERATED_ROLE"},
      {staged, motion + "a.preview.webm", MotionTargetKind::Proxy, "MEDIA_GENERATED_ROLE"},
      {staged, proxies + "a.mp4", MotionTargetKind::Proxy, "MEDIA_GENERATED_ROLE"},
      {staged, owned + "a.preview.webm", MotionTargetKind::Preview, "MEDIA_GENERATED_ROLE"},
      {staged, root + "/missing/motion-a.mov", MotionTargetKind::Master, "MEDIA_GENERATED_PATH"},
  };
  // The refused rows each break one thing: a render lying directly in staging without a job
  // folder, a name without its kind's prefix or ending, or a folder belonging to another kind. The
  // name a.mp4 in cache/proxies can be served as a proxy but is no target for a staged one, which
  // has to end in -compatibility.webm.
  for (const Case& c : cases)
    EXPECT_EQ(code_of(check_motion_staging_paths(root, c.staged, c.target, c.kind)), c.code) << c.staged << " " << c.target;
  // The staged and target paths are good ones from the table, so the root that does not exist is
  // what fails.
  EXPECT_EQ(code_of(check_motion_staging_paths(dir / "Gone.vexlo", staged, owned + "motion-a.mov",
                                               MotionTargetKind::Master)),
            "MEDIA_GENERATED_ROOT");
}

}  // namespace
}  // namespace vexlo::media

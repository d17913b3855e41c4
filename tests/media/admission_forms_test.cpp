// The specialised admissions and owner-scoped grant actions: each form's
// validator and freeze, and that grants are recorded only for a current owner.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "media_test_support.h"
#include "vexlo/media/admission_forms.h"

namespace vexlo::media {
namespace {

using namespace std::chrono_literals;
using testing::Scratch;
using testing::code_of;
using testing::held;
using testing::write_file;

// Writes small files into a scratch folder, hands them to one admission or grant action after
// another, and compares the resulting error code, so each refusal is pinned to its cause. The
// fixture supplies the shared state: a registry, a token for one owner epoch, a package folder and
// a grant store in which that package is registered. SetUp has to run in its order, since the
// package folder must exist and the store must be loaded before the registration. The last test
// begins a second epoch, which turns the fixture's token stale.
class FormsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The owner is the pair of a label and a scope, nle-editor and package here. Beginning another
    // epoch for the same pair revokes this token, so a test that does so must fetch the new one.
    token = *registry.begin_media_owner_epoch("nle-editor", "package");
    std::filesystem::create_directories(dir / "Film.vexlo/media/owned");
    std::filesystem::create_directories(dir / "Film.vexlo/assets");
    package = dir / "Film.vexlo";
    auto loaded = load_media_grant_store(dir / "grants", 1000ms);
    // A fatal failure in SetUp makes GoogleTest skip the test body, so the tests can dereference
    // the store without checking it.
    ASSERT_TRUE(loaded.ok());
    store.emplace(std::move(*loaded));
    ASSERT_TRUE(register_grant_project(*store, package).ok());
  }

  // Members are destroyed in reverse order, so the store and the registry are gone before the
  // scratch folder whose paths they were given.
  Scratch dir;
  LocalMediaRegistry registry;
  MediaOwnerToken token;
  std::string package;
  // Optional because a store comes out of a load that can fail, and SetUp fills it only after that
  // load has succeeded.
  std::optional<MediaGrantStore> store;
};

// The admission is told the folder, size and modification time under which the screenshot was
// listed, and the file must still agree with all three.
TEST_F(FormsTest, RecentScreenshotMustBeAsListed) {
  write_file(dir / "shot.png", "png");
  // The temporary descriptor lives until the end of the full expression, so it is still open while
  // the facts are read through it.
  auto facts = *read_file_facts(fs::UniqueFd(::open((dir / "shot.png").c_str(), O_RDONLY)).get());
  EXPECT_TRUE(admit_media_file_recent(registry, token, dir / "shot.png", dir.path().string(), 3, facts.modified_ms, false).ok());
  // From here each call alters one argument of the accepted call: size 4 for a file of 3 bytes,
  // then a time one millisecond later, then a folder that does not hold the file. All three share
  // one code, so a caller cannot tell which fact differed.
  EXPECT_EQ(code_of(admit_media_file_recent(registry, token, dir / "shot.png", dir.path().string(), 4,
                                            facts.modified_ms, false)),
            "RECENT_MEDIA_CHANGED");
  EXPECT_EQ(code_of(admit_media_file_recent(registry, token, dir / "shot.png", dir.path().string(), 3,
                                            facts.modified_ms + 1, false)),
            "RECENT_MEDIA_CHANGED");
  EXPECT_EQ(code_of(admit_media_file_recent(registry, token, dir / "shot.png", package, 3, facts.modified_ms, false)),
            "RECENT_MEDIA_CHANGED");
}

TEST_F(FormsTest, CaptionSizeAndPresentationGrants) {
  // The caption limit is inclusive: 4 * 1024 * 1024 = 4194304 bytes are admitted and 4194305 are
  // refused.
  testing::make_sized_file(dir / "exact.srt", 4 * 1024 * 1024);
  testing::make_sized_file(dir / "over.srt", 4 * 1024 * 1024 + 1);
  write_file(dir / "small.srt", "1");
  EXPECT_TRUE(admit_media_file_presentation_media(registry, token, dir / "exact.srt", MediaKind::Text).ok());
  EXPECT_EQ(code_of(admit_media_file_presentation_media(registry, token, dir / "over.srt", MediaKind::Text)),
            "MEDIA_CAPTION_SIZE");
  // The size is reported before any grant is looked at.
  EXPECT_EQ(code_of(admit_media_file_presentation_asset(registry, token, dir / "over.srt", MediaKind::Text, *store,
                                                        package, "caption")),
            "MEDIA_CAPTION_SIZE");
  // With a size within the limit the same call gets as far as the grant, and none was recorded for
  // this file. The oversized file has no grant either, so its size code above shows which check
  // comes first.
  EXPECT_EQ(code_of(admit_media_file_presentation_asset(registry, token, dir / "small.srt", MediaKind::Text, *store,
                                                        package, "caption")),
            "MEDIA_GRANT_REQUIRED");
}

TEST_F(FormsTest, RootsAndPackages) {
  std::filesystem::create_directories(dir / "sounds");
  write_file(dir / "sounds/click.wav", "RIFF");
  write_file(dir / "click.wav", "RIFF");
  // Both click.wav files hold the same bytes, so the folder alone decides between this admission
  // and the refusal that follows.
  EXPECT_TRUE(admit_media_file_under_root(registry, token, dir / "sounds/click.wav", dir / "sounds").ok());
  EXPECT_EQ(code_of(admit_media_file_under_root(registry, token, dir / "click.wav", dir / "sounds")),
            "SOUND_LIBRARY_PATH_INVALID");

  write_file(package + "/assets/clipboard-1.png", "JFIF");
  write_file(package + "/media/owned/a.png", "png");
  EXPECT_EQ(code_of(admit_media_file_approved_package(registry, token, dir / "click.wav", MediaKind::Audio, package)),
            "MEDIA_OWNER_PROJECT_MISMATCH");
  // Lying inside the approved package is not enough: this file passes the ownership question that
  // stopped click.wav and is then refused for its type.
  EXPECT_EQ(code_of(admit_media_file_approved_package(registry, token, package + "/assets/clipboard-1.png",
                                                      MediaKind::Image, package)),
            "MEDIA_TYPE_DENIED");
  EXPECT_TRUE(admit_media_file_approved_package(registry, token, package + "/media/owned/a.png", MediaKind::Image,
                                                package)
                  .ok());
  // The context points into the fixture's store instead of owning one, so it must not be used
  // after the store is gone.
  MediaGrantContext context{package, &*store, "image"};
  // No media grant has been recorded in this test. A file in the package's own media folder is
  // admitted without one, while the file outside the package needs it.
  EXPECT_TRUE(admit_media_file_package_asset(registry, token, package + "/media/owned/a.png", MediaKind::Image, false,
                                             context)
                  .ok());
  write_file(dir / "outside.png", "png");
  EXPECT_EQ(code_of(admit_media_file_package_asset(registry, token, dir / "outside.png", MediaKind::Image, false,
                                                   context)),
            "MEDIA_GRANT_REQUIRED");
}

TEST_F(FormsTest, CompiledSoundsAreExactlyTheExpectedBytes) {
  const std::string sounds = package + "/media/owned";
  write_file(sounds + "/pop.wav", "RIFF-pop");
  write_file(dir / "pop.wav", "RIFF-pop");
  // The bytes match the expected ones here, so the refusal comes from the location alone.
  EXPECT_EQ(code_of(admit_media_file_compiled_sound(registry, token, dir / "pop.wav", sounds, "RIFF-pop")),
            "MEDIA_COMPILED_SOUND_LOCATION");
  // RIFF-poP has the same 8 bytes of length and differs in its last letter, so comparing sizes
  // would miss it. The next call expects one byte more than the file has, so a matching beginning
  // does not pass either.
  EXPECT_EQ(code_of(admit_media_file_compiled_sound(registry, token, sounds + "/pop.wav", sounds, "RIFF-poP")),
            "MEDIA_COMPILED_SOUND_CHANGED");
  EXPECT_EQ(code_of(admit_media_file_compiled_sound(registry, token, sounds + "/pop.wav", sounds, "RIFF-pop!")),
            "MEDIA_COMPILED_SOUND_CHANGED");
  {
    // Merely holding a descriptor open for writing blocks the freeze, although nothing is written
    // through it. The block's end closes the descriptor, which the final admission depends on.
    fs::UniqueFd writer(::open((sounds + "/pop.wav").c_str(), O_WRONLY | O_CLOEXEC));
    EXPECT_EQ(code_of(admit_media_file_compiled_sound(registry, token, sounds + "/pop.wav", sounds, "RIFF-pop")),
              "MEDIA_OUTPUT_FREEZE");
  }
  // The arguments are those refused inside the block, so a failed freeze leaves nothing behind
  // that would hinder a later attempt.
  EXPECT_TRUE(admit_media_file_compiled_sound(registry, token, sounds + "/pop.wav", sounds, "RIFF-pop").ok());
}

TEST_F(FormsTest, ProducedFilesByReceiptAndByGrant) {
  const std::string out = package + "/media/owned/captions-1.json";
  write_file(out, "{}");
  // The receipt ties the path to the file's binding as it is now, with the content {}. Rewriting
  // the file further down makes this receipt outdated while the path stays the same.
  OutputReceipt receipt{out, *file_binding(out)};
  EXPECT_TRUE(admit_media_file_generated_output(registry, token, out, receipt).ok());
  // An absent receipt gives the same code as one that no longer matches, so there is no separate
  // answer for output that nobody vouched for.
  EXPECT_EQ(code_of(admit_media_file_generated_output(registry, token, out, std::nullopt)),
            "MEDIA_GENERATED_OUTPUT_CHANGED");
  write_file(out, "{\"x\":1}");
  EXPECT_EQ(code_of(admit_media_file_generated_output(registry, token, out, receipt)), "MEDIA_GENERATED_OUTPUT_CHANGED");
  write_file(package + "/media/owned/thumb.png", "png");
  // The receipt names captions-1.json, so it cannot vouch for a different file in the same folder.
  EXPECT_EQ(code_of(admit_media_file_analysis_output(registry, token, package + "/media/owned/thumb.png", receipt)),
            "MEDIA_ANALYSIS_OUTPUT_CHANGED");

  const std::string proxy = package + "/media/owned/proxy.mp4";
  write_file(proxy, "proxy");
  EXPECT_EQ(code_of(admit_media_file_cached_video(registry, token, proxy, *store, package)), "MEDIA_GRANT_REQUIRED");
  // The produced grant carries the hash of the file's bytes. Nothing else changes between the
  // refusal above and the admission below, so this grant is what makes the difference.
  ASSERT_TRUE(with_media_owner_grant_check_output(registry, token, *store, package, held(proxy, MediaKind::Video),
                                                  sha256_bytes("proxy"))
                  .ok());
  auto id = admit_media_file_cached_video(registry, token, proxy, *store, package);
  ASSERT_TRUE(id.ok()) << code_of(id);
  EXPECT_EQ(registry.serve_media_request("nle-editor", *id, std::nullopt, false)->body, "proxy");

  write_file(dir / "copy.png", "png");
  fs::UniqueFd fd(::open((dir / "copy.png").c_str(), O_RDONLY | O_CLOEXEC));
  // The identity is taken from the open descriptor, so it belongs to the file that was written and
  // not to whatever the name leads to later.
  auto written = read_file_facts(fd.get())->identity;
  EXPECT_TRUE(admit_media_file_editor_asset(registry, token, dir / "copy.png", MediaKind::Image, written).ok());
  write_file(dir / "other.png", "png");
  // The rename puts another file with equal bytes under the old name. Both files existed at once,
  // so their identities differ, and identity is the one thing that can reveal the swap.
  std::filesystem::rename(dir / "other.png", dir / "copy.png");
  EXPECT_EQ(code_of(admit_media_file_editor_asset(registry, token, dir / "copy.png", MediaKind::Image, written)),
            "EDITOR_ASSET_REPLACED");
}

TEST_F(FormsTest, GrantActionsRunOnlyForACurrentOwner) {
  write_file(dir / "a.png", "a");
  write_file(dir / "b.png", "b");
  write_file(dir / "c.png", "c");
  PackageMediaBinding binding{token, package};
  std::vector<HeldMediaSource> sources;
  sources.push_back(held(dir / "a.png", MediaKind::Image));
  sources.push_back(held(dir / "b.png", MediaKind::Text));  // refused: text has no source role
  sources.push_back(held(dir / "c.png", MediaKind::Image));
  // A drop is not all or nothing. Sources are taken in order and the first refusal ends it: a.png
  // before the refused b.png keeps its grant, and c.png after it gets none.
  EXPECT_EQ(code_of(with_media_owner_grant_check_drop(registry, &*store, binding, sources)), "MEDIA_GRANT_ROLE");
  EXPECT_TRUE(has_media_grant(*store, package, dir / "a.png", "image"));
  EXPECT_FALSE(has_media_grant(*store, package, dir / "c.png", "image"));

  // Without a package in the binding there is no project to record a grant for, so the action
  // succeeds and the store stays as it was.
  EXPECT_TRUE(with_media_owner_grant_check_sources(registry, &*store, PackageMediaBinding{token, std::nullopt},
                                                   sources[2])
                  .ok());
  EXPECT_FALSE(has_media_grant(*store, package, dir / "c.png", "image"));
  // With a package but no store the grant cannot be recorded, and that is an error instead of a
  // silent success.
  EXPECT_EQ(code_of(with_media_owner_grant_check_package(registry, nullptr, binding, sources[2])),
            "MEDIA_GRANT_REQUIRED");

  // The copy keeps the first epoch's token under a telling name; the next line begins a new epoch
  // for the same label and scope.
  auto stale = token;
  ASSERT_TRUE(registry.begin_media_owner_epoch("nle-editor", "package").ok());
  EXPECT_EQ(code_of(with_media_owner_grant_check_sources(registry, &*store, PackageMediaBinding{stale, package},
                                                         sources[2])),
            "MEDIA_OWNER_REVOKED");
  // The owner is checked before the store is touched, so a revoked token leaves no grant behind.
  EXPECT_FALSE(has_media_grant(*store, package, dir / "c.png", "image"));

  // The call sets started, the callback sets ran. Together they show that a stale owner is turned
  // away before the setup begins at all.
  bool started = false, ran = false;
  auto setup = std::function<Result<int>()>([&]() -> Result<int> {
    ran = true;
    return 7;
  });
  EXPECT_EQ(code_of(with_media_owner_for_export_parent<int>(registry, stale, started, setup)), "MEDIA_OWNER_REVOKED");
  EXPECT_FALSE(started);
  EXPECT_FALSE(ran);
  auto current = *registry.current_media_owner("nle-editor", "package");
  EXPECT_EQ(*with_media_owner_for_export_parent<int>(registry, current, started, setup), 7);
  EXPECT_TRUE(started);
  // The setup's own code, EXPORT_PARENT, does not reach the caller. Once the setup has started,
  // its failure is reported as unconfirmed.
  auto failing = std::function<Result<int>()>([]() -> Result<int> { return media_error("EXPORT_PARENT"); });
  EXPECT_EQ(code_of(with_media_owner_for_export_parent<int>(registry, current, started, failing)),
            "PRESENTATION_EXPORT_SETUP_UNCONFIRMED");
}

}  // namespace
}  // namespace vexlo::media

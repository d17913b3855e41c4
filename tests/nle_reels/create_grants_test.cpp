// A Reels project created in an editor window that still holds the media of
// the recording it had open: the new package is granted the files its
// timeline uses and nothing else, so an entry the window holds from before
// (a file since replaced on disk, as a publish replaces it) does not refuse
// the creation; and a creation that is refused takes its package back.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "command_fixture.h"
#include "vexlo/media/package_approvals.h"

namespace vexlo::nle::reels {
namespace {

namespace stdfs = std::filesystem;
using json::Value;
using testing::reels_project;
using Fixture = testing::ReelsCommandFixture;

// A real one-second clip made by ffmpeg.
void make_clip(const stdfs::path& file) {
  stdfs::create_directories(file.parent_path());
  const std::string line = "ffmpeg -v error -y -f lavfi -i testsrc2=size=320x180:rate=30:duration=1 "
                           "-c:v libx264 -preset ultrafast -pix_fmt yuv420p '" + file.string() + "' 2>&1";
  ASSERT_EQ(std::system(line.c_str()), 0) << line;
}

// The same bytes put back under the name: another file on disk.
void replace_with_copy(const stdfs::path& file) {
  const stdfs::path copy = file.string() + ".new";
  stdfs::copy_file(file, copy);
  stdfs::rename(copy, file);
}

struct CreateGrants : Fixture {
  // The window's admission of a file, as the editor's choosers and opened
  // projects make it.
  void admit(const stdfs::path& file) {
    auto owner = media::bind_package_media_owner(*states.package_approvals, *states.media_registry, "nle-editor");
    ASSERT_TRUE(owner.ok()) << owner.error().code;
    auto id = states.media_registry->admit_media_file(owner->token, file.string(), media::MediaKind::Video);
    ASSERT_TRUE(id.ok()) << id.error().code;
  }
  Value reel_of(const std::string& name, const stdfs::path& clip) {
    Value project = reels_project(name);
    project["working"]["assets"]["a1"]["location"] = {{"ownership", "external"}, {"path", clip.string()}};
    return project;
  }
  // The clip's admission for the package's window, as opening it again (or
  // exporting a moment of it) asks for it.
  std::string read(const stdfs::path& package) { return call("nle_reels_read", {{"projectPath", package.string()}}); }
};

TEST_F(CreateGrants, AnEntryLeftFromTheOpenRecordingDoesNotRefuseTheReel) {
  // The recording the editor had open, in its own package, and the file
  // the reel is made from.
  const stdfs::path held = dir / "Talk.vexlo" / "media" / "owned" / "recording.mp4";
  const stdfs::path clip = dir / "Videos" / "Vexlo_1.mp4";
  ASSERT_NO_FATAL_FAILURE(make_clip(held));
  ASSERT_NO_FATAL_FAILURE(make_clip(clip));
  ASSERT_NO_FATAL_FAILURE(admit(held));
  ASSERT_NO_FATAL_FAILURE(admit(clip));
  replace_with_copy(held);

  const stdfs::path package = dir / "Reel.vexlo";
  ASSERT_EQ(create(reel_of("Reel", clip)), json::quote(package.string()));
  const std::string opened = read(package);
  ASSERT_FALSE(opened.starts_with("ERR")) << opened;
  const Value reply = Value::parse(opened);
  ASSERT_TRUE(reply.contains("mediaResources")) << opened;
  ASSERT_EQ(reply["mediaResources"].size(), 1u) << opened;
  EXPECT_EQ(reply["mediaResources"][0]["path"], stdfs::canonical(clip).string());
}

TEST_F(CreateGrants, ARefusedCreationLeavesNoPackageAndARepeatedOneKeepsIt) {
  const stdfs::path clip = dir / "Videos" / "Vexlo_2.mp4";
  ASSERT_NO_FATAL_FAILURE(make_clip(clip));
  ASSERT_NO_FATAL_FAILURE(admit(clip));
  // The reel's own file replaced after it was chosen: the package could
  // not vouch for it, so there is no package.
  replace_with_copy(clip);
  const std::string refused = create(reel_of("Stale", clip));
  EXPECT_EQ(refused, "ERR MEDIA_GRANT_CHANGED");
  EXPECT_FALSE(stdfs::exists(dir / "Stale.vexlo"));

  // Chosen again, it is made; the same creation repeated while a file it
  // uses has changed again is refused, and the package made before stays.
  ASSERT_NO_FATAL_FAILURE(admit(clip));
  const Value project = reel_of("Kept", clip);
  const stdfs::path package = dir / "Kept.vexlo";
  ASSERT_EQ(create(project), json::quote(package.string()));
  replace_with_copy(clip);
  EXPECT_TRUE(create(project).starts_with("ERR"));
  EXPECT_TRUE(stdfs::exists(package / "reels.json"));
  EXPECT_EQ(safety->counts()->leases, 0u);
}

}  // namespace
}  // namespace vexlo::nle::reels

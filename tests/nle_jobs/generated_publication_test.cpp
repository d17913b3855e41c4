// A job's generated file published under the job's media owner: refused
// without an owner, its URL kept as the job's `resourceUrl`, and an
// unconfirmed publication marking the job's clean-up unconfirmed.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "vexlo/media/grant_store.h"
#include "vexlo/media/media_grants.h"
#include "vexlo/jobs/generated_publication.h"

namespace vexlo::nle {

using vexlo::jobs::MediaOwner;
using vexlo::jobs::BackgroundJob;
using vexlo::jobs::JobProgress;
using vexlo::jobs::publish_generated_media;

namespace {

namespace stdfs = std::filesystem;

struct GeneratedPublication : ::testing::Test {
  GeneratedPublication() {
    // The process id keeps test processes that run at the same time out of each other's folders; a
    // folder left by an earlier process with the same id is removed first.
    base = stdfs::path(::testing::TempDir()) / ("generated-publication-" + std::to_string(::getpid()));
    stdfs::remove_all(base);
    stdfs::create_directories(base / "config");
    ::setenv("XDG_CONFIG_HOME", (base / "config").c_str(), 1);
    root = (base / "Film.vexlo").string();
    stdfs::create_directories(root + "/media/owned");
    // The epoch begun here is the one that `owned_job` copies into its jobs, so root and registry
    // have to be ready by now.
    token = *registry.begin_media_owner_epoch("nle-editor", root);
  }
  ~GeneratedPublication() override { stdfs::remove_all(base); }
  std::shared_ptr<BackgroundJob> owned_job() {
    auto job = std::make_shared<BackgroundJob>(JobProgress{}, 1);
    job->set_media_owner(MediaOwner{token.window_label, token.owner_key, token.epoch});
    return job;
  }
  // Resolves the grants folder after the constructor has pointed XDG_CONFIG_HOME into `base`,
  // which keeps the user's own configuration out of the test. A failed ASSERT leaves only this
  // helper, not the test that called it.
  void register_project() {
    auto store = media::resolve_local_media_grants_dir();
    ASSERT_TRUE(store.ok()) << store.error().code;
    ASSERT_TRUE(media::register_grant_project(*store, root).ok());
  }
  stdfs::path base;
  std::string root;
  media::LocalMediaRegistry registry;
  media::MediaOwnerToken token;
};

TEST_F(GeneratedPublication, OwnerUrlAndUnconfirmedPublication) {
  struct Case {
    const char* name;
    bool owner;
    bool folder_in_the_way;  // a folder holding a file where the output goes
    const char* code;  // "" = published
    // True only where a write was attempted and its result is in doubt; a refusal for want of an
    // owner leaves nothing to clean up.
    bool unconfirmed;
  } cases[] = {
      {"no media owner", false, false, "MEDIA_OWNER_UNAVAILABLE", false},
      {"the write cannot be confirmed", true, true, "MEDIA_GENERATED_PUBLICATION_UNCONFIRMED", true},
      {"published", true, false, "", false},
  };
  register_project();
  int n = 0;
  for (const Case& c : cases) {
    auto job = c.owner ? owned_job() : std::make_shared<BackgroundJob>(JobProgress{}, 1);
    // Each case gets a file name of its own, so the folder put at captions-2.json cannot get in
    // the way of captions-3.json.
    const std::string file = root + "/media/owned/captions-" + std::to_string(++n) + ".json";
    if (c.folder_in_the_way) {
      stdfs::create_directories(file);
      // The temporary stream is closed at the end of the statement, so the folder is already
      // non-empty when the publication starts.
      std::ofstream(file + "/kept") << "x";
    }
    auto url = publish_generated_media(registry, *job, file, media::GeneratedRole::Caption, R"({"cues":[]})");
    // Success is mapped to the empty string, so one comparison covers both the published case and
    // the exact error code.
    EXPECT_EQ(url.ok() ? std::string() : url.error().code, c.code) << c.name;
    EXPECT_EQ(job->cleanup_unconfirmed.load(), c.unconfirmed) << c.name;
    EXPECT_EQ(job->snapshot().resource_url.has_value(), url.ok()) << c.name;
    if (url.ok()) {
      EXPECT_EQ(*job->snapshot().resource_url, *url) << c.name;
    }
    // Checked for this case alone: in the unconfirmed one the folder made above exists under the
    // same name.
    if (!c.owner) {
      EXPECT_FALSE(stdfs::exists(file)) << "nothing written without an owner";
    }
  }
}

TEST_F(GeneratedPublication, ASecondPublicationReplacesTheUrl) {
  register_project();
  auto job = owned_job();
  auto first = publish_generated_media(registry, *job, root + "/media/owned/captions-1.json",
                                       media::GeneratedRole::Caption, R"({"cues":[]})");
  auto second = publish_generated_media(registry, *job, root + "/media/owned/captions-2.json",
                                        media::GeneratedRole::Caption, R"({"cues":[1]})");
  ASSERT_TRUE(first.ok() && second.ok());
  // Without this the next check would prove little, since equal URLs could not show which of the
  // two the job kept.
  EXPECT_NE(*first, *second);
  EXPECT_EQ(job->snapshot().resource_url, *second);
}

}  // namespace
}  // namespace vexlo::nle

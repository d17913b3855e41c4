// Presentation layers reach the page only as media URLs of the presentation's
// own owner, and only for files granted to its anchor.
#include <gtest/gtest.h>

#include <filesystem>

#include "media_test_support.h"
#include "vexlo/media/media_grants.h"
#include "vexlo/media/presentation_assets.h"

namespace vexlo::media {
namespace {

using namespace std::chrono_literals;
using testing::code_of;
using testing::write_file;
namespace stdfs = std::filesystem;

// Takes presentation files through grant, admission and serving, with an on-disk grant store and
// one registry as the shared state. The canonical path of the presentation gives the owner key,
// the key and a window label give an owner token, and admitting a file under that token gives a
// URL for that window alone. id_of reads the number after the last slash, which is what the
// registry serves by. Order matters: a new epoch for the owner ends the tokens and URLs made
// before it.
std::uint64_t id_of(const std::string& url) { return std::stoull(url.substr(url.rfind('/') + 1)); }

class PresentationAssets : public ::testing::Test {
 protected:
  void SetUp() override {
    talk = dir / "Talk.vexlo.json";
    write_file(talk, R"({"id":"t"})");
    store.emplace(std::move(*load_media_grant_store(dir / "grants", 1000ms)));
  }
  // Asks the registry for the entry under the given window label, so a valid id still fails when
  // another window presents it.
  bool served(const std::string& label, const std::string& url) {
    return registry.serve_media_request(label, id_of(url), std::nullopt, true).ok();
  }

  testing::Scratch dir;
  std::string talk;
  // An optional, because the store is loaded from the scratch folder during SetUp and cannot be
  // built together with the fixture.
  std::optional<MediaGrantStore> store;
  LocalMediaRegistry registry;
};

TEST_F(PresentationAssets, OwnerKeyIsTheExactCanonicalPath) {
  write_file(dir / "talk.VEXLO.json", "{}");
  auto upper = presentation_project_key(talk);
  auto lower = presentation_project_key(dir / "talk.VEXLO.json");
  ASSERT_TRUE(upper.ok() && lower.ok());
  // The letter case of the path is kept in the key, which is what separates Talk.vexlo.json from
  // talk.VEXLO.json.
  EXPECT_EQ(*upper, "presentation:" + talk);
  EXPECT_NE(*upper, *lower);  // two files, two owners
  stdfs::create_symlink(talk, dir / "link.vexlo.json");
  // The link is resolved before the key is made, so opening through a link reaches the same owner
  // as opening the file.
  EXPECT_EQ(*presentation_project_key(dir / "link.vexlo.json"), *upper);
  EXPECT_EQ(code_of(presentation_project_key(dir / "missing.vexlo.json")), "PRESENTATION_PROJECT_UNAVAILABLE");

  for (const char* kind : {"Captions", "background", "webcam "})
    EXPECT_EQ(code_of(presentation_asset_kind(kind)), "PRESENTATION_ASSET_KIND_UNSUPPORTED") << kind;
  // The kind a layer is given and the role it is granted under can differ: webcam has the role
  // video.
  EXPECT_EQ(presentation_asset_kind("webcam")->role, "video");
  EXPECT_EQ(presentation_asset_kind("captions")->kind, MediaKind::Text);
}

TEST_F(PresentationAssets, ChosenFilesAreGrantedAndLayersAdmitted) {
  write_file(dir / "bg.png", "png");
  write_file(dir / "captions.vtt", "[]");
  // 4 * 1024 * 1024 + 1 is 4194305 bytes, one more than 4 MiB, which is enough to be refused as
  // captions.
  write_file(dir / "huge.vtt", std::string(4 * 1024 * 1024 + 1, ' '));

  // No anchor yet: no layer is shown.
  auto none = admit_presentation_assets(registry, "presentation", talk, *store,
                                        {{dir / "bg.png", "background_image"}}, true);
  ASSERT_TRUE(none.ok()) << code_of(none);
  EXPECT_TRUE(none->empty());

  // The token stands for the owner's present epoch. It serves the three calls that follow, until
  // the layers are admitted again below.
  auto token = *registry.current_media_owner("presentation", *presentation_project_key(talk));
  // Choosing a file also grants it to the presentation, so bg.png, left out of the layers above,
  // is among them in the next call.
  auto chosen = admit_presentation_media(registry, token, talk, *store, dir / "bg.png", "background_image");
  ASSERT_TRUE(chosen.ok()) << code_of(chosen);
  EXPECT_EQ(chosen->path, dir / "bg.png");
  EXPECT_TRUE(served("presentation", chosen->url));
  auto captions = admit_presentation_media(registry, token, talk, *store, dir / "captions.vtt", "captions");
  EXPECT_TRUE(captions.ok()) << code_of(captions);
  EXPECT_EQ(code_of(admit_presentation_media(registry, token, talk, *store, dir / "huge.vtt", "captions")),
            "MEDIA_CAPTION_SIZE");

  auto layers = admit_presentation_assets(registry, "presentation", talk, *store,
                                          {{dir / "bg.png", "background_image"},
                                           {"", "webcam"},
                                           {dir / "captions.vtt", "captions"},
                                           {dir / "huge.vtt", "captions"}},
                                          true);
  ASSERT_TRUE(layers.ok()) << code_of(layers);
  // Four layers go in and two come out. The empty webcam path and the oversized captions are left
  // out without failing the call.
  EXPECT_EQ(layers->size(), 2u);
  EXPECT_TRUE(layers->count(dir / "bg.png") && layers->count(dir / "captions.vtt"));
  EXPECT_TRUE(served("presentation", layers->at(dir / "bg.png")));
  EXPECT_FALSE(served("presentation", chosen->url));  // the new epoch revoked it
  EXPECT_FALSE(served("other-window", layers->at(dir / "bg.png")));
  // The file is still granted, but the token belongs to the ended epoch, so a caller must fetch
  // the current one first.
  EXPECT_EQ(code_of(admit_presentation_media(registry, token, talk, *store, dir / "bg.png", "background_image")),
            "MEDIA_OWNER_REVOKED");
  // Unlike a file that cannot be shown, a kind that is not known fails the whole call.
  EXPECT_EQ(code_of(admit_presentation_assets(registry, "presentation", talk, *store, {{dir / "bg.png", "Captions"}},
                                              false)),
            "PRESENTATION_ASSET_KIND_UNSUPPORTED");
}

TEST_F(PresentationAssets, RefusedGrantLeavesNoUrl) {
  write_file(dir / "bg.png", "png");
  auto token = *registry.begin_media_owner_epoch("presentation", *presentation_project_key(talk));
  // The anchor is made before the store is filled, so the refusal below can only come from the
  // full grant map.
  ASSERT_TRUE(resolve_presentation_anchor(*store, talk, true).ok());
  // The loop watches the size of the map and not the counter, so it stops exactly at the limit
  // whatever grants were there before.
  for (int i = 0; store->record().grants.size() < kGrantMapLimit; ++i)
    store->record().grants["filler-" + std::to_string(i)] = Grant{};
  EXPECT_EQ(code_of(admit_presentation_media(registry, token, talk, *store, dir / "bg.png", "background_image")),
            "MEDIA_GRANT_CAPACITY");
  EXPECT_EQ(registry.entry_count(), 0u);
  // The failed grant costs more than the file: the owner token is revoked too and cannot be used
  // for another try.
  EXPECT_EQ(code_of(registry.with_current_media_owner(token)), "MEDIA_OWNER_REVOKED");
}

}  // namespace
}  // namespace vexlo::media

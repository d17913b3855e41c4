// Publication under update safety on real folders: an update being prepared
// refuses new writes, a destination another write holds is busy, and every
// way the caller's step ends settles both leases.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "../runtime/publication_folder.h"
#include "fixtures.h"
#include "vexlo/update_safety/native_publication.h"

namespace vexlo::update_safety {
namespace {

namespace stdfs = std::filesystem;

using Folder = vexlo::testing::PublicationFolder;


TEST(Publication, UpdatePreparationRefusesNewWrites) {
  Folder dir;
  testing::Populated p;
  auto lease = publish_native_image(p.safety);
  ASSERT_TRUE(lease.ok());
  EXPECT_TRUE(prepare_native_image_destination(std::move(*lease), p.safety, dir / "a.png", "png").ok());
  EXPECT_EQ(vexlo::testing::read_published(dir / "a.png"), "png");
  EXPECT_EQ(p.safety.counts()->leases, 0u);

  auto held = publish_native_image(p.safety);
  ASSERT_TRUE(held.ok());
  auto existing = prepare_native_image_destination(std::move(*held), p.safety, dir / "a.png", "other");
  EXPECT_EQ(existing.error().code, "PUBLICATION_CREATE: File exists (os error 17)");
  EXPECT_EQ(p.safety.counts()->leases, 0u);

  // A destination another write holds is busy; nothing is written.
  auto other = p.safety.begin_witnessed_update_lease(std::nullopt, OwnedResource(dir / "b.png", 0),
                                                     "other writer");
  ASSERT_TRUE(other.ok());
  auto busy = publish_native_image(p.safety);
  ASSERT_TRUE(busy.ok());
  EXPECT_EQ(prepare_native_image_destination(std::move(*busy), p.safety, dir / "b.png", "png").error().code,
            "PUBLICATION_ResourceBusy");
  EXPECT_FALSE(stdfs::exists(dir / "b.png"));
  ASSERT_TRUE(release_update_lease(std::move(*other)).ok());

  // An update being prepared refuses the publication lease itself.
  testing::Populated q;
  ASSERT_TRUE(q.begin().ok());
  auto refused = publish_native_image(q.safety);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().code, "PUBLICATION_ResourceBusy");
  auto checked = begin_checked_destination_lease(q.safety, dir / "b.png");
  ASSERT_FALSE(checked.ok());
  EXPECT_EQ(checked.error().code, "PUBLICATION_ResourceBusy");
  EXPECT_FALSE(stdfs::exists(dir / "b.png"));
}

// The caller's own step under the two leases: every way it ends settles
// each lease once, completed or abandoned, and the step's text comes back
// unchanged.
TEST(Publication, CheckedDestinationSettlesBothLeases) {
  Folder dir;
  struct Case {
    std::string destination;
    bool step_fails;
    std::string result;  // "ok", or the error's text
    std::size_t abandoned;
    bool step_ran;
  };
  const Case cases[] = {
      {dir / "a.json", false, "ok", 0, true},
      {dir / "b.json", true, "ADOPTION_FAILED", 2, true},
      {dir / "missing/c.json", false, "PUBLICATION_IO_NOT_FOUND(No such file or directory (os error 2))", 1, false},
  };
  for (const Case& c : cases) {
    testing::Populated p;
    auto lease = publish_native_image(p.safety);
    ASSERT_TRUE(lease.ok());
    bool ran = false;
    Result<std::string> out = publish_to_checked_destination(
        std::move(*lease), p.safety, c.destination, [&]() -> Result<std::string> {
          ran = true;
          if (runtime::PublicationResult r = runtime::publish_bytes_exclusive(c.destination, "{}"))
            return Error{r->message, r->message};
          if (c.step_fails) return Error{"ADOPTION_FAILED", "ADOPTION_FAILED"};
          return std::string("adopted");
        });
    EXPECT_EQ(out.ok() ? std::string("ok") : out.error().message, c.result) << c.destination;
    EXPECT_EQ(ran, c.step_ran) << c.destination;
    EXPECT_EQ(p.safety.counts()->abandoned_leases, c.abandoned) << c.destination;
    // What the step wrote stays, a failure after it included.
    if (c.step_ran) {
      EXPECT_EQ(vexlo::testing::read_published(c.destination), "{}") << c.destination;
    }
  }

  // A destination another write holds: the step never runs.
  testing::Populated p;
  auto other = p.safety.begin_witnessed_update_lease(std::nullopt, OwnedResource(dir / "d.json", 0),
                                                     "other writer");
  ASSERT_TRUE(other.ok());
  auto lease = publish_native_image(p.safety);
  ASSERT_TRUE(lease.ok());
  bool ran = false;
  auto busy = publish_to_checked_destination(std::move(*lease), p.safety, dir / "d.json", [&]() -> Result<int> {
    ran = true;
    return 1;
  });
  ASSERT_FALSE(busy.ok());
  EXPECT_EQ(busy.error().message, "PUBLICATION_ResourceBusy");
  EXPECT_FALSE(ran);
  ASSERT_TRUE(release_update_lease(std::move(*other)).ok());
}

TEST(Publication, RegistrationOfAnExistingPublication) {
  for (const bool fails : {false, true}) {
    testing::Populated p;
    auto lease = publish_native_image(p.safety);
    ASSERT_TRUE(lease.ok());
    auto out = register_under_native_publication(std::move(*lease), [&]() -> Result<int> {
      if (fails) return Error{"MEDIA_REGISTRY_FULL", "MEDIA_REGISTRY_FULL"};
      return 7;
    });
    EXPECT_EQ(out.ok(), !fails);
    if (fails) {
      EXPECT_EQ(out.error().message, "MEDIA_REGISTRY_FULL");
    }
    EXPECT_EQ(p.safety.counts()->abandoned_leases, fails ? 1u : 0u);
    EXPECT_EQ(p.safety.counts()->leases, fails ? 1u : 0u);
  }
}

}  // namespace
}  // namespace vexlo::update_safety

// The webcam section held for an update: frozen only while the preparation
// has saved everything and no camera work runs, is open, reserved or left
// unknown; checked again before installing; lifted when the hold goes.
#include <gtest/gtest.h>

#include <limits>

#include "../update_safety/fixtures.h"
#include "vexlo/nle/webcam/webcam_update_hold.h"

namespace vexlo::nle {

using vexlo::nle::webcam::WebcamAdmission;
using vexlo::nle::webcam::WebcamAttachmentSession;
using vexlo::nle::webcam::WebcamSection;
using vexlo::nle::webcam::WebcamUpdateHold;
using vexlo::nle::webcam::nle_webcam_inventory_step;
using vexlo::nle::webcam::prepare_update_webcam_inventory;

namespace {

namespace us = update_safety;

struct WebcamHold : ::testing::Test {
  // A freeze is accepted only for an operation that has begun and whose boundaries have all
  // acknowledged, so the constructor brings the safety state to that point before each test.
  WebcamHold() {
    p.register_all_boundaries();
    operation = us::testing::take(p.begin()).operation;
    EXPECT_EQ(us::testing::text_of(p.ack_all(operation)), "ok");
  }
  // The hold is local, so a successful call lifts its freeze again on return. Use this for
  // refusals; tests that need the section to stay frozen keep the hold themselves.
  std::string prepare(std::uint64_t op) {
    auto hold = prepare_update_webcam_inventory(section, p.safety, op);
    return hold.ok() ? "ok" : text_of_error(hold.error());
  }

  us::testing::Populated p;
  std::uint64_t operation = 0;
  std::shared_ptr<WebcamSection> section = std::make_shared<WebcamSection>();
};

TEST_F(WebcamHold, OnlyTheSavedOperationFreezesAQuietSection) {
  EXPECT_EQ(prepare(operation + 1), "NLE_UPDATE_WEBCAM_OPERATION");
  EXPECT_FALSE(section->frozen());

  const std::filesystem::path destination = "/p/Talk.vexlo/media/owned/webcam-1-1.webm";
  const struct {
    const char* name;
    std::function<std::function<void()>()> busy;  // makes the section busy; returns the undo
  } rows[] = {
      {"an operation in flight",
       [&] {
         // std::function needs a callable that can be copied, and a shared pointer stays copyable
         // whatever the admission allows. Resetting it drops the last reference and ends the
         // admission.
         auto admitted = std::make_shared<Result<WebcamAdmission>>(section->admit());
         return [admitted]() mutable { admitted.reset(); };
       }},
      {"an open session",
       [&] {
         {
           // The lock is released at the end of the inner block, before prepare() looks at the
           // sessions.
           std::lock_guard l(section->sessions_lock);
           section->sessions.emplace(7, WebcamAttachmentSession{});
         }
         return [&] {
           std::lock_guard l(section->sessions_lock);
           section->sessions.clear();
         };
       }},
      {"a reserved destination",
       [&] {
         section->reserve_destination(destination);
         return [&] { section->release_destination(destination); };
       }},
  };
  for (const auto& row : rows) {
    auto undo = row.busy();
    EXPECT_EQ(prepare(operation), "NLE_UPDATE_WEBCAM_BUSY") << row.name;
    // A refused freeze must not leave the section partly frozen, or camera work would be turned
    // away with no hold to lift it.
    EXPECT_FALSE(section->frozen()) << row.name;
    undo();
  }

  auto hold = prepare_update_webcam_inventory(section, p.safety, operation);
  ASSERT_TRUE(hold.ok()) << text_of_error(hold.error());
  // The wrong operation and the three busy attempts before this used up no generation, so the
  // first real freeze gets number 1.
  EXPECT_EQ((*hold)->generation(), 1u);
  EXPECT_EQ(section->admit().error().code, "NLE_UPDATE_WEBCAM_FROZEN");
  EXPECT_EQ(prepare(operation), "NLE_UPDATE_WEBCAM_ALREADY_FROZEN");
  EXPECT_TRUE((*hold)->check_before_install().ok());
  // Work that appears behind the freeze fails the check before installing.
  section->reserve_destination(destination);
  EXPECT_EQ(text_of_error((*hold)->check_before_install().error()), "NLE_UPDATE_WEBCAM_CHANGED");
  section->release_destination(destination);
  // The check looks at the section as it is now. An earlier failure is not remembered once the
  // reservation is gone.
  EXPECT_TRUE((*hold)->check_before_install().ok());

  // This destroys the hold inside the result, and its destructor lifts the freeze.
  hold->reset();
  EXPECT_FALSE(section->frozen());
  EXPECT_TRUE(section->admit().ok());
  auto next = prepare_update_webcam_inventory(section, p.safety, operation);
  ASSERT_TRUE(next.ok()) << text_of_error(next.error());
  EXPECT_EQ((*next)->generation(), 2u) << "every freeze a new generation";
  next->reset();

  // At the largest 64-bit value the next generation would wrap round to 0, so the freeze is
  // refused instead of giving out a number again.
  section->set_generation_counter_for_test(std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(prepare(operation), "NLE_UPDATE_WEBCAM_GENERATION_EXHAUSTED");
  EXPECT_FALSE(section->cleanup_unconfirmed());
}

TEST_F(WebcamHold, UnknownStateRefusesEveryLaterFreeze) {
  // A hold released after its freeze was no longer its own leaves the
  // section unknown, as an unconfirmed clean-up of a camera upload does.
  { WebcamUpdateHold stray(section, p.safety, operation, 41); }
  // The section never gave out generation 41, so the stray hold finds no freeze of its own to lift
  // when it is destroyed at the closing brace, and marks the section unknown.
  EXPECT_TRUE(section->cleanup_unconfirmed());
  EXPECT_EQ(prepare(operation), "NLE_UPDATE_WEBCAM_BUSY");
  EXPECT_TRUE(section->admit().ok()) << "uploads still run";
}

TEST_F(WebcamHold, TheInstallPreflightHoldsItUntilTheUpdateMovesOn) {
  auto held = us::run_install_preflight({nle_webcam_inventory_step(section, p.safety, operation)});
  ASSERT_TRUE(held.ok()) << text_of_error(held.error());
  EXPECT_TRUE(section->frozen());
  EXPECT_TRUE(held->check_before_install().ok());
  ASSERT_TRUE(p.safety.cancel_update_preparation(operation).ok());
  // Cancelling the operation fails the check but does not lift the freeze; that takes the release
  // below, which still works cleanly after the cancel.
  EXPECT_EQ(text_of_error(held->check_before_install().error()), "NLE_UPDATE_WEBCAM_OPERATION");
  held->release();
  EXPECT_FALSE(section->frozen());
  EXPECT_FALSE(section->cleanup_unconfirmed());
  EXPECT_EQ(text_of_error(us::run_install_preflight({nle_webcam_inventory_step(section, p.safety, operation)}).error()),
            "NLE_UPDATE_WEBCAM_OPERATION");
}

}  // namespace
}  // namespace vexlo::nle

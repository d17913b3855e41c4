// The preparation command bodies against a populated registry.
#include <gtest/gtest.h>

#include "fixtures.h"
#include "vexlo/update_safety/preparation_commands.h"

namespace vexlo::update_safety {
namespace {

using testing::Populated;
using testing::take;

struct Harness {
  Populated p;
  std::vector<std::string> events;
  PreparationCommands commands{p.safety,
                               [this] { return std::vector<std::pair<std::string, WindowIdentity>>{{"main", p.main}}; },
                               [this](std::string_view label, std::string_view event, const json::Value& payload) {
                                 events.push_back(std::string(label) + " " + std::string(event) + " " +
                                                  json::to_compact(payload));
                                 return true;
                               }};
};

std::string text(const CommandOutcome& o) { return o.ok() ? o->text : "ERR " + o.error(); }

TEST(PreparationCommands, OnlyMainDrivesThePreparation) {
  Harness h;
  EXPECT_EQ(text(h.commands.update_preparation_begin("nle-editor")), "ERR UPDATE_PREPARATION_WRONG_CALLER");
  EXPECT_EQ(text(h.commands.update_preparation_status("overlay-0")), "ERR UPDATE_PREPARATION_WRONG_CALLER");
  EXPECT_EQ(text(h.commands.update_preparation_cancel("quick-overlay", {"1"})), "ERR UPDATE_PREPARATION_WRONG_CALLER");
}

TEST(PreparationCommands, StatusWhileIdle) {
  Harness h;
  h.p.register_all_boundaries();
  EXPECT_EQ(text(h.commands.update_preparation_status("main")),
            "{\"phase\":\"idle\",\"operationId\":null,\"missingBoundaries\":[],\"installationAvailable\":false}");
}

TEST(PreparationCommands, BeginAsksEachWindowToSaveItsDocuments) {
  Harness h;
  h.p.register_all_boundaries();
  ASSERT_EQ(text(h.commands.update_preparation_begin("main")), "\"1\"");
  // Only the window's document: the native owners save themselves.
  ASSERT_EQ(h.events.size(), 1u);
  EXPECT_EQ(h.events[0], "main vexlo:update-prepare {\"operationId\":\"1\",\"participants\":[{\"id\":\"" +
                             std::to_string(h.p.editor.id) + "\",\"revision\":1}]}");
}

TEST(PreparationCommands, BeginStatusAckAndSaved) {
  Harness h;
  h.p.register_all_boundaries();
  ASSERT_EQ(text(h.commands.update_preparation_begin("main")), "\"1\"");
  EXPECT_EQ(text(h.commands.update_preparation_begin("main")), "ERR UPDATE_PREPARATION_Core(Gated)");
  EXPECT_EQ(text(h.commands.update_preparation_status("main")),
            "{\"phase\":\"preparing\",\"operationId\":\"1\",\"missingBoundaries\":[],\"installationAvailable\":false,"
            "\"waitingFor\":[\"settings_save\",\"library_save\",\"editor_save\"]}");

  // The native owners save and acknowledge themselves.
  ASSERT_TRUE(h.p.save_and_ack(h.p.prefs_caller, h.p.preferences, 1, 1, {"/cfg/settings.json", "/cfg/usage.json"}).ok());
  ASSERT_TRUE(h.p.save_and_ack(h.p.library_caller, h.p.library, 1, 1, {"/data/library.json"}).ok());

  const std::string editor_id = std::to_string(h.p.editor.id);
  // A participant of another window, a wrong operation, an unknown window.
  EXPECT_EQ(text(h.commands.update_preparation_ack("main", {"1", std::to_string(h.p.library.id), 1, true})),
            "ERR UPDATE_PREPARATION_WrongCaller");
  EXPECT_EQ(text(h.commands.update_preparation_ack("main", {"01", editor_id, 1, true})),
            "ERR UPDATE_PREPARATION_StaleOwner");
  EXPECT_EQ(text(h.commands.update_preparation_ack("overlay-4", {"1", editor_id, 1, true})),
            "ERR UPDATE_PREPARATION_StaleWindow");
  // Ready before the strict save.
  EXPECT_EQ(text(h.commands.update_preparation_ack("main", {"1", editor_id, 1, true})),
            "ERR UPDATE_PREPARATION_MissingNativeSave");

  auto lease = take(h.p.safety.begin_strict_preparation_save(*h.p.main_caller, {h.p.editor, 1, 1},
                                                             OwnedResource("/docs/editor.vxproj", 0)));
  ASSERT_TRUE(run_under_update_lease(lease).ok());
  ASSERT_TRUE(complete_update_lease(std::move(lease), false).ok());
  EXPECT_EQ(text(h.commands.update_preparation_ack("main", {"1", editor_id, 1, true})), "null");
  EXPECT_EQ(text(h.commands.update_preparation_status("main")),
            "{\"phase\":\"saved\",\"operationId\":\"1\",\"missingBoundaries\":[],\"installationAvailable\":true,"
            "\"waitingFor\":[]}");
}

TEST(PreparationCommands, FailedAckAbortsAndTellsThePages) {
  Harness h;
  ASSERT_EQ(text(h.commands.update_preparation_begin("main")), "\"1\"");
  const std::string editor_id = std::to_string(h.p.editor.id);
  EXPECT_EQ(text(h.commands.update_preparation_ack("main", {"1", editor_id, 1, false})),
            "ERR UPDATE_PREPARATION_Core(Aborted(SaveFailed(\"" + editor_id + "\")))");
  ASSERT_EQ(h.events.size(), 2u);  // the request to save, then the cancel
  EXPECT_EQ(h.events[1], "nle-editor vexlo:nle-update-cancel {\"operationId\":\"1\"}");
  // Status names every missing boundary and the aborted phase.
  const std::string status = text(h.commands.update_preparation_status("main"));
  EXPECT_EQ(status.find("{\"phase\":\"aborted\",\"operationId\":\"1\",\"missingBoundaries\":[\"WindowCreateDestroyInventory\""), 0u)
      << status;
  EXPECT_EQ(status.find("waitingFor"), std::string::npos);
}

TEST(PreparationCommands, CancelAndDeadline) {
  Harness h;
  ASSERT_EQ(text(h.commands.update_preparation_begin("main")), "\"1\"");
  EXPECT_EQ(text(h.commands.update_preparation_cancel("main", {"2"})), "ERR UPDATE_PREPARATION_StaleOwner");
  EXPECT_EQ(text(h.commands.update_preparation_cancel("main", {"1"})), "null");
  EXPECT_EQ(h.events.size(), 2u);  // the request to save, then the cancel

  ASSERT_EQ(text(h.commands.update_preparation_begin("main")), "\"2\"");
  h.p.clock.advance(30000);
  const std::string status = text(h.commands.update_preparation_status("main"));
  EXPECT_EQ(status.find("{\"phase\":\"aborted\",\"operationId\":\"2\""), 0u) << status;
  // Cancelling a preparation that its deadline already ended finishes it.
  EXPECT_EQ(text(h.commands.update_preparation_cancel("main", {"2"})), "null");
}

TEST(PreparationCommands, ChallengeAcknowledgementsWithoutChallenges) {
  Harness h;
  ASSERT_EQ(text(h.commands.update_preparation_begin("main")), "\"1\"");
  EXPECT_EQ(text(h.commands.nle_renderer_update_ack("nle-editor", {"1", "3", 1, "x"})),
            "ERR UPDATE_PREPARATION_StaleWindow");
  EXPECT_EQ(text(h.commands.nle_renderer_update_ack("main", {"1", "3", 1, "x"})), "ERR UPDATE_PREPARATION_StaleOwner");
  EXPECT_EQ(text(h.commands.sticker_database_update_ack("nle-editor", {"1", "1", "c"})),
            "ERR UPDATE_PREPARATION_STICKER_WRONG_CALLER");
  EXPECT_EQ(text(h.commands.sticker_database_update_ack("main", {"1", "07", "c"})),
            "ERR UPDATE_PREPARATION_STICKER_STALE_GENERATION");
}

}  // namespace
}  // namespace vexlo::update_safety

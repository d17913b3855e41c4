// The shared web data folder check and its hold, over real child processes
// named as the web engine names its own.
#include "udf_fixture.h"

namespace vexlo::update_safety {
namespace {

using SharedUdf = testing::UdfFixture;
using testing::proc_start_time;

TEST_F(SharedUdf, EngineProcessesAreTheProgramsOwnChildren) {
  auto engine = platform::list_web_engine_processes();
  ASSERT_TRUE(engine.ok());
  std::vector<std::uint32_t> expected = {std::uint32_t(network.pid()), std::uint32_t(web[0].pid()),
                                         std::uint32_t(web[1].pid())};
  // Process ids need not rise in start order, and the list is expected in ascending order, so the
  // expected one is sorted too. The network process appears in it along with the web processes.
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(engine->pids, expected);
  EXPECT_EQ(engine->network, std::uint32_t(network.pid()));
}

TEST_F(SharedUdf, IdentitiesNameEveryHeldProcessTwiceAlike) {
  auto held = hold();
  ASSERT_TRUE(held);
  auto first = held->guardian_process_identities(7);
  auto second = held->guardian_process_identities(7);
  ASSERT_TRUE(first.ok()) << text_of_error(first.error());
  ASSERT_TRUE(second.ok()) << text_of_error(second.error());
  EXPECT_EQ(*first, *second);
  ASSERT_EQ(first->size(), 3u);
  for (std::size_t i = 0; i < first->size(); ++i) {
    const ProcessIdentity& identity = (*first)[i];
    if (i > 0) {
      // Strictly rising ids also rule out a process listed twice.
      EXPECT_LT((*first)[i - 1].pid, identity.pid);
    }
    // The start time belongs to the identity because the system can give the same pid to a later
    // process.
    EXPECT_EQ(identity.created, proc_start_time(int(identity.pid)));
  }
  // The hold was taken for operation 7, so a question for 8 is stale. After the release even the
  // right operation gets HOLD_LOST, and a second release fails.
  EXPECT_EQ(text_of_error(held->guardian_process_identities(8).error()), "UPDATE_UDF_HOLD_STALE");
  EXPECT_TRUE(held->release().ok());
  EXPECT_EQ(text_of_error(held->check_hold().error()), "UPDATE_UDF_HOLD_LOST");
  EXPECT_EQ(text_of_error(held->guardian_process_identities(7).error()), "UPDATE_UDF_HOLD_LOST");
  EXPECT_EQ(text_of_error(held->release().error()), "UPDATE_UDF_HOLD_RELEASE_FAILED");
}

TEST_F(SharedUdf, AProcessThatEndsOrStartsChangesTheScope) {
  auto held = hold();
  ASSERT_TRUE(held);
  ASSERT_TRUE(web[1].kill_group().ok());
  while (true) {  // until the kernel has ended it (it stays unreaped)
    auto ended = web[1].main_exit();
    ASSERT_TRUE(ended.ok());
    if (*ended) break;
    usleep(1000);
  }
  // The killed process is unreaped, so its pid still exists. The hold must see it as ended all the
  // same, and can still be released.
  EXPECT_EQ(text_of_error(held->guardian_process_identities(7).error()), "UPDATE_UDF_PROCESS_SCOPE_CHANGED");
  EXPECT_TRUE(held->release().ok());

  // A new hold starts from the processes that are left, so the earlier death no longer counts
  // against it.
  auto again = hold(9);
  ASSERT_TRUE(again);
  web.push_back(start("WebKitWebProcess"));
  EXPECT_EQ(text_of_error(again->guardian_process_identities(9).error()), "UPDATE_UDF_PROCESS_SCOPE_CHANGED");
  desktop.extra = {std::int64_t(web[0].pid())};  // listed twice
  // The newly started process is still there, so the scope has changed as well, but a list with a
  // repeated pid is rejected before the scopes are compared.
  EXPECT_EQ(text_of_error(again->guardian_process_identities(9).error()), "UPDATE_UDF_PROCESS_INVENTORY_INVALID");
  EXPECT_TRUE(again->release().ok());
}

TEST_F(SharedUdf, EnvironmentChecks) {
  auto check = [&](const UdfScope& scope, std::string_view id = "app.vexlo.desktop") {
    auto checked = check_shared_udf_environment(desktop, id, folder, scope);
    return checked.ok() ? std::string("ok") : text_of_error(checked.error());
  };
  EXPECT_EQ(check(desktop.windows), "ok");
  EXPECT_EQ(check({{"nle-editor", 12}}), "UPDATE_UDF_SCOPE_CHANGED");  // no main
  EXPECT_EQ(check(desktop.windows, "app.vexlo.other"), "UPDATE_UDF_SCOPE_CHANGED");
  EXPECT_EQ(check({{"main", 11}}), "UPDATE_UDF_SCOPE_CHANGED");  // a live window outside it
  EXPECT_EQ(text_of_error(
                check_shared_udf_environment(desktop, "app.vexlo.desktop", (root / "gone").string(), desktop.windows)
                    .error()),
            "UPDATE_UDF_EXPECTED_PATH_MISSING");
  // Another written form of the same folder matches.
  EXPECT_TRUE(check_shared_udf_environment(desktop, "app.vexlo.desktop", folder + "/./", desktop.windows).ok());

  // Windows sharing one data folder must report the same browser process, so a difference of one
  // in a single window is enough to fail.
  desktop.environments["nle-editor"].browser_pid += 1;
  EXPECT_EQ(check(desktop.windows), "UPDATE_UDF_ENVIRONMENT_MISMATCH");
  // The whole environment is copied back from main first, so the folder is the only difference
  // left to cause the mismatch.
  desktop.environments["nle-editor"] = desktop.environments["main"];
  desktop.environments["nle-editor"].data_folder = root.string();
  EXPECT_EQ(check(desktop.windows), "UPDATE_UDF_ENVIRONMENT_MISMATCH");
  desktop.environments.erase("nle-editor");
  EXPECT_EQ(check(desktop.windows), "PROBE_FAILED");
}

TEST_F(SharedUdf, HoldRefusals) {
  desktop.environments["main"].browser_pid = 1;  // not one of ours
  // Both windows get the same wrong pid. If they differed, the environment check would fail first
  // and the missing browser would never be reached.
  desktop.environments["nle-editor"].browser_pid = 1;
  EXPECT_EQ(text_of_error(take_shared_udf_hold(desktop, 7, "app.vexlo.desktop", folder, desktop.windows).error()),
            "UPDATE_UDF_HOLD_BROWSER_MISSING");
  desktop.environments["main"].browser_pid = desktop.environments["nle-editor"].browser_pid = network.pid();
  desktop.extra = {0};
  EXPECT_EQ(text_of_error(take_shared_udf_hold(desktop, 7, "app.vexlo.desktop", folder, desktop.windows).error()),
            "UPDATE_UDF_HOLD_INVALID_PROCESS");
  desktop.extra.clear();
  // Everything else is valid again here, so the refusal comes from operation 0.
  EXPECT_EQ(text_of_error(take_shared_udf_hold(desktop, 0, "app.vexlo.desktop", folder, desktop.windows).error()),
            "UPDATE_UDF_HOLD_STALE_OBSERVATION");
}

// The interface thread answers the observations, then stalls: the hold
// step times out, and when the thread comes back the step never runs, so
// no hold is left that nobody would release.
TEST_F(SharedUdf, AHoldItsCallerGaveUpOnIsNeverStored) {
  desktop.limit = std::chrono::milliseconds(20);
  // Two windows observed twice make four answered calls, so the fifth, the hold step, is the first
  // to be left in the queue.
  desktop.loop.stall_from = 5;  // two observations of two windows answered
  EXPECT_EQ(text_of_error(take_shared_udf_hold(desktop, 7, "app.vexlo.desktop", folder, desktop.windows).error()),
            "UPDATE_UDF_HOLD_CALLBACK_MISSING");
  ASSERT_EQ(desktop.loop.queued.size(), 1u);
  const int inventories = desktop.inventories;
  // Running the queued job plays the thread coming back late. An unchanged inventory count shows
  // that the job gave up before it looked at any process.
  for (auto& job : desktop.loop.queued) job();
  EXPECT_EQ(desktop.inventories, inventories);
}

}  // namespace
}  // namespace vexlo::update_safety

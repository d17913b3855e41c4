// The media probe command through the dispatcher, and the export log
// written by the job registry's publications.
#include <gtest/gtest.h>

#include <cstdlib>

#include "command_bench.h"
#include "vexlo/nle/jobs/job_registry.h"
#include "vexlo/nle/jobs/probe_commands.h"
#include "vexlo/update_safety/editor_update_gates.h"

namespace vexlo::nle {
namespace {

namespace stdfs = std::filesystem;

struct ProbeCommands : testing::CommandBench {
  ProbeCommands() {
    register_nle_probe_commands(table);
    app.states().standalone_gate = std::make_shared<update_safety::StandaloneGate>();
  }
};

TEST_F(ProbeCommands, ProbeAnswersOfflineAndWaitsForUpdates) {
  const std::string missing = (data / "missing.mp4").string();
  const std::string reply = call("nle_probe_asset", json::to_compact(json::Value{{"path", missing}}));
  ASSERT_FALSE(reply.starts_with("ERR")) << reply;
  EXPECT_EQ(json::Value::parse(reply)["offline"], true) << reply;

  const std::string no_path = call("nle_probe_asset", "{}");
  EXPECT_TRUE(no_path.starts_with("ERR ")) << no_path;
  EXPECT_NE(no_path.find("path"), std::string::npos) << no_path;

  auto gate = app.states().standalone_gate;
  ASSERT_TRUE(gate);
  auto frozen = gate->prepare_update_standalone_inventory();
  ASSERT_TRUE(frozen.ok());
  const stdfs::path file = data / "clip.wav";
  testing::spit(file, "RIFF");
  const auto before = stdfs::last_write_time(file);
  EXPECT_EQ(call("nle_probe_asset", json::to_compact(json::Value{{"path", file.string()}})),
            "ERR NLE_UPDATE_STANDALONE_FROZEN");
  EXPECT_EQ(stdfs::last_write_time(file), before);
  EXPECT_EQ(gate->count(), 0u);
  ASSERT_TRUE(gate->release_update_standalone_inventory(*frozen).ok());
  EXPECT_FALSE(call("nle_probe_asset", json::to_compact(json::Value{{"path", file.string()}})).starts_with("ERR"));
  EXPECT_EQ(gate->count(), 0u);
}

TEST_F(ProbeCommands, OnlyExportJobsKeepALog) {
  NleState state;
  auto proxy = state.register_nle_job("proxy", 10, "ffmpeg");
  auto exporting = state.register_nle_job("export", 10, "ffmpeg");
  ASSERT_TRUE(proxy.ok() && exporting.ok());
  update_nle_job_progress(app, **proxy, "running", 1, std::nullopt);
  update_nle_job_progress(app, **exporting, "running", 1, std::nullopt);
  update_nle_job_progress(app, **exporting, "failed", 1, std::string("boom"));
  const stdfs::path folder = data / "vexlo" / "logs" / "exports";
  ASSERT_EQ(std::distance(stdfs::directory_iterator(folder), stdfs::directory_iterator()), 1);
  const std::string id = (*exporting)->snapshot().job_id;
  const std::string log = testing::slurp(folder / (id + ".jsonl"));
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 3) << log;
  EXPECT_NE(log.find("\"error\":\"boom\""), std::string::npos) << log;
}

}  // namespace
}  // namespace vexlo::nle

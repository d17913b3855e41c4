// The preview's report command through the dispatcher.
#include <gtest/gtest.h>

#include <cstdlib>

#include "../../nle_jobs/command_bench.h"
#include "vexlo/nle/export/run/preview_commands.h"

namespace vexlo::nle {
namespace {

namespace stdfs = std::filesystem;

struct PreviewCommands : testing::CommandBench {
  PreviewCommands() {
    register_nle_preview_commands(table);
    app.states().preview_renderers = new_preview_renderers();
  }
};

TEST_F(PreviewCommands, PreviewDiagnosticsSavesTheReportAsSent) {
  const std::string reply = call("nle_save_preview_diagnostics", R"({"report":"{\"fps\": 59.9}"})");
  ASSERT_FALSE(reply.starts_with("ERR")) << reply;
  const std::string path = json::Value::parse(reply).get<std::string>();
  EXPECT_TRUE(path.starts_with((data / "vexlo" / "logs" / "preview" / "vexlo-preview-").string())) << path;
  EXPECT_EQ(testing::slurp(path), "{\"fps\": 59.9}");
  EXPECT_NE(call("nle_save_preview_diagnostics", R"({"report":""})"), reply);

  const std::string big = json::to_compact(json::Value{{"report", std::string(20'971'521, 'x')}});
  EXPECT_EQ(call("nle_save_preview_diagnostics", big), "ERR Diagnostic report exceeds 20 MiB");
  EXPECT_TRUE(call("nle_save_preview_diagnostics", "{}").starts_with("ERR ")) << "report is required";
}

}  // namespace
}  // namespace vexlo::nle

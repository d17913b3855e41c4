// The preview's report command and the captions' font command through the
// dispatcher.
#include <gtest/gtest.h>

#include <cstdlib>

#include "../../nle_jobs/command_bench.h"
#include "vexlo/core/base64.h"
#include "vexlo/nle/export/run/caption_font_commands.h"
#include "vexlo/nle/export/run/preview_commands.h"
#include "vexlo/nle/resources/builtin_fonts.h"

namespace vexlo::nle {

using vexlo::nle::resources::builtin_fonts_dir;
using vexlo::nle::export_run::new_preview_renderers;
using vexlo::nle::export_run::register_nle_caption_font_commands;
using vexlo::nle::export_run::register_nle_preview_commands;

namespace {

namespace stdfs = std::filesystem;

struct PreviewCommands : testing::CommandBench {
  PreviewCommands() {
    register_nle_preview_commands(table, states);
    states.preview_renderers = new_preview_renderers();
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

struct CaptionFontCommands : testing::CommandBench {
  CaptionFontCommands() { register_nle_caption_font_commands(table); }
};

// The face nearest the weight asked, as the program's own file; a family it
// does not ship is refused by name.
TEST_F(CaptionFontCommands, HandsThePageTheFileOfTheNearestFace) {
  const std::string reply = call("nle_caption_font", R"({"family":"oswald","weight":650})");
  ASSERT_FALSE(reply.starts_with("ERR")) << reply.substr(0, 200);
  const json::Value face = json::Value::parse(reply);
  EXPECT_EQ(face.at("family"), "Oswald");
  EXPECT_EQ(face.at("weight"), 700);
  const auto bytes = decode_base64_strict(face.at("base64").get<std::string>());
  ASSERT_TRUE(bytes.ok());
  EXPECT_EQ(*bytes, testing::slurp(*builtin_fonts_dir() / "Oswald-Bold.ttf"));
  EXPECT_EQ(call("nle_caption_font", R"({"family":"Arial","weight":700})"),
            "ERR Caption font is not one of the program's fonts: Arial");
  EXPECT_TRUE(call("nle_caption_font", R"({"family":"Oswald"})").starts_with("ERR ")) << "weight is required";
}

}  // namespace
}  // namespace vexlo::nle

// Every gradient source the export graph writes, drawn by the real FFmpeg
// twice: FFmpeg swaps any point off the picture for a freshly seeded random
// one, so a chain that names such a point draws a different frame each run.
#include <gtest/gtest.h>

#include <functional>
#include <sstream>

#include "../../core/tool_run.h"
#include "export_fixture.h"
#include "vexlo/nle/export/plan/background_effect.h"

namespace vexlo::nle {

using vexlo::nle::export_plan::BackgroundEffect;
using vexlo::nle::export_plan::gradient_background_source;
using vexlo::nle::export_plan::preset_gradient_background_source;

namespace {

using testing::effect;
using testing::ExportDoc;
using testing::media_clip;
using testing::plan;
using testing::run_tool;
using testing::scratch_dir;

// The chain without its output label, as a lavfi input takes it.
std::string unlabelled(std::string chain) {
  if (chain.ends_with(']')) chain.erase(chain.rfind('['));
  return chain;
}

std::vector<std::string> background_chains() {
  BackgroundEffect b;
  b.backgroundType = "gradient";
  std::vector<std::string> out;
  for (double angle : {0.0, 90.0, 180.0, 270.0}) {
    b.gradientAngle = angle;
    out.push_back(unlabelled(gradient_background_source(b, 64, 36, "30/1", 1000000)));
  }
  return out;
}

std::vector<std::string> preset_chains() {
  BackgroundEffect b;
  b.backgroundValue = "image:5";
  std::vector<std::string> out;
  for (const char* type : {"image", "video"}) {
    b.backgroundType = type;
    out.push_back(unlabelled(preset_gradient_background_source(b, 64, 36, "30/1", 1000000)));
  }
  return out;
}

// The blooms of a watercolor border, read out of a whole plan's graph.
std::vector<std::string> bloom_chains() {
  ExportDoc d;
  d.sequence({"v1"}, 1000000, 320, 180).asset("a1", "video", media_clip(), {{"durationUs", 4000000}});
  json::Value border =
      effect("background", {{"borderEnabled", true}, {"borderWidth", 16}, {"borderStyle", "watercolor"}});
  d.track("v1", "video", {testing::clip("c1", "a1", 0, 1000000, {{"effects", {border}}})});
  auto p = plan(d.doc);
  EXPECT_TRUE(p.ok()) << p.error().message;
  std::vector<std::string> out;
  if (!p.ok()) return out;
  std::istringstream chains(p->filter_graph);
  for (std::string chain; std::getline(chains, chain, ';');)
    if (chain.starts_with("gradients=") && chain.find("type=radial") != std::string::npos)
      out.push_back(unlabelled(chain));
  EXPECT_EQ(out.size(), 4u);
  return out;
}

std::string first_frame(const std::string& chain, const std::filesystem::path& dir) {
  const auto run = run_tool({"ffmpeg", "-nostdin", "-v", "error", "-f", "lavfi", "-i", chain, "-frames:v", "1", "-f",
                             "rawvideo", "-pix_fmt", "rgba", "-"},
                            dir);
  EXPECT_EQ(run.exit_code, 0) << chain << "\n" << run.err;
  return run.out;
}

TEST(GradientSources, DrawTheSameFrameEveryRun) {
  const std::vector<std::pair<const char*, std::function<std::vector<std::string>()>>> writers{
      {"gradient background", background_chains},
      {"preset background", preset_chains},
      {"watercolor blooms", bloom_chains}};
  for (const auto& [name, chains_of] : writers) {
    const auto dir = scratch_dir("gradient-sources");
    for (const std::string& chain : chains_of()) {
      const std::string first = first_frame(chain, dir);
      EXPECT_FALSE(first.empty()) << name << ": " << chain;
      EXPECT_TRUE(first == first_frame(chain, dir)) << name << ": " << chain;
    }
  }
}

}  // namespace
}  // namespace vexlo::nle

// Whether the machine has a GPU to draw GL with, read from the DRM device
// folder: only a render node counts (a display controller alone, as a
// virtual machine's, leaves GL to the CPU).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "vexlo/platform/webview.h"

namespace vexlo::platform {
namespace {

namespace fs = std::filesystem;

TEST(GpuRenderNode, OnlyARenderNodeCounts) {
  struct Case {
    const char* name;
    std::vector<std::string> entries;
    bool gpu;
  };
  const Case cases[] = {
      {"empty", {}, false},
      {"display controller only", {"card0"}, false},
      {"by-path links only", {"by-path"}, false},
      {"render node", {"card0", "renderD128"}, true},
      {"second render node", {"card1", "renderD129"}, true},
  };
  const fs::path base = fs::path(::testing::TempDir()) / "gpu-render-node-test";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(base);
    fs::create_directories(base);
    for (const std::string& entry : c.entries) {
      if (entry == "by-path")
        fs::create_directory(base / entry);
      else
        std::ofstream(base / entry) << "";
    }
    EXPECT_EQ(has_gpu_render_node(base), c.gpu);
  }
  EXPECT_FALSE(has_gpu_render_node(base / "missing"));
  fs::remove_all(base);
}

}  // namespace
}  // namespace vexlo::platform

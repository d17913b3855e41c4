// The environment the program's start leaves for the web engine's processes,
// read from a real process started with and without a render node in its
// DRM folder and with the variable already in its own environment.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "vexlo/platform/process.h"

namespace vexlo::platform {
namespace {

namespace fs = std::filesystem;

constexpr const char* kVariable = "WEBKIT_SKIA_ENABLE_CPU_RENDERING";

// What a program started by a process that settled its environment for
// `drm_folder` sees: the probe is run through env(1), which first applies
// `environment` ("-u NAME" or "NAME=value") to what this test has.
std::string inherited_value(const fs::path& drm_folder, std::vector<std::string> environment) {
  ChildOptions o;
  o.program = "/usr/bin/env";
  o.arguments = std::move(environment);
  o.arguments.push_back(VEXLO_WEB_ENGINE_ENVIRONMENT_PROBE);
  o.arguments.push_back(drm_folder.string());
  o.capture_stdout = true;
  auto child = ChildProcess::spawn(o);
  if (!child.ok()) {
    ADD_FAILURE() << child.error().message;
    return {};
  }
  vexlo::fs::UniqueFd out = child->take_stdout();
  std::string text;
  char buf[256];
  for (;;) {
    const ssize_t n = ::read(out.get(), buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(buf, static_cast<std::size_t>(n));
  }
  return text;
}

struct DrmFolders {
  DrmFolders() {
    fs::remove_all(base);
    fs::create_directories(without_gpu);
    std::ofstream(without_gpu / "card0") << "";
    fs::create_directories(with_gpu);
    std::ofstream(with_gpu / "card0") << "";
    std::ofstream(with_gpu / "renderD128") << "";
  }
  ~DrmFolders() { fs::remove_all(base); }
  const fs::path base = fs::path(::testing::TempDir()) / "web-engine-environment-test";
  const fs::path without_gpu = base / "display-only";
  const fs::path with_gpu = base / "render-node";
};

TEST(WebEngineEnvironment, CpuRasterisedOnlyWithoutARenderNode) {
  DrmFolders drm;
  const std::vector<std::string> absent = {"-u", kVariable};
  EXPECT_EQ(inherited_value(drm.without_gpu, absent), "1");
  EXPECT_EQ(inherited_value(drm.base / "missing", absent), "1");
  EXPECT_EQ(inherited_value(drm.with_gpu, absent), "unset");
}

TEST(WebEngineEnvironment, TheEnvironmentsOwnValueIsKept) {
  DrmFolders drm;
  for (const char* value : {"0", "1", ""}) {
    SCOPED_TRACE(value);
    const std::vector<std::string> given = {std::string(kVariable) + "=" + value};
    EXPECT_EQ(inherited_value(drm.without_gpu, given), value);
    EXPECT_EQ(inherited_value(drm.with_gpu, given), value);
  }
}

}  // namespace
}  // namespace vexlo::platform

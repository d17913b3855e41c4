// The vexlo-presentation tool, run as a child process on real files.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>

#include "project_fixture.h"

namespace vexlo::presentation {
namespace {

using namespace fixture;
namespace stdfs = std::filesystem;

// Result of one run. exit_code is -1 when the shell did not exit normally; out and err hold the
// full text of the two streams.
struct ToolRun {
  int exit_code;
  std::string out, err;
};

// Both streams are redirected into files named out and err beside the input, so a second run in
// the same directory overwrites them. Their text is read before returning, which keeps earlier
// results valid.
ToolRun run_tool(const std::string& command, const stdfs::path& file) {
  const char* build = std::getenv("VEXLO_BUILD_DIR");
  const stdfs::path dir = file.parent_path();
  const std::string line = "'" + (stdfs::path(build ? build : ".") / "vexlo-presentation").string() + "' " + command +
                           " '" + file.string() + "' >'" + (dir / "out").string() + "' 2>'" + (dir / "err").string() + "'";
  const int status = std::system(line.c_str());
  // std::system returns a wait status, which has to be unpacked to get the exit code.
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, read_text(dir / "out"), read_text(dir / "err")};
}

TEST(PresentationTool, LoadPrintsTheUpgradedProjectCompactly) {
  const auto dir = scratch_dir("tool-load");
  write_text(dir / "p.vexlo.json", version_two_project());
  const ToolRun load = run_tool("load", dir / "p.vexlo.json");
  ASSERT_EQ(load.exit_code, 0) << load.err;
  // rfind from position 0 can only match at the start, so this is a prefix test.
  EXPECT_EQ(load.out.rfind(R"({"schemaVersion":3,"videoPath":"/videos/Vexlo_1.mp4","audioPath":null,)", 0), 0u) << load.out;
  for (const char* part : {R"("cursorSmoothing":67,)", R"("cursorMotionBlur":6,)", R"("clickBounce":35,)",
                           R"("autoZoomScale":1.5,)", R"("zoomRegions":null,)",
                           R"("autoZooms":[{"startMs":500,"endMs":3000,"centerX":0.3,"centerY":0.4,"scale":1.5,"mode":"auto"}])"})
    EXPECT_NE(load.out.find(part), std::string::npos) << part;

  // With "[]" passed in, zoomRegions must come out as an empty list, not null, and with other
  // cursor and zoom values than above. An empty list therefore must not be treated as an absent
  // one.
  write_text(dir / "regions.vexlo.json", version_two_project("[]"));
  const ToolRun kept = run_tool("load", dir / "regions.vexlo.json");
  ASSERT_EQ(kept.exit_code, 0) << kept.err;
  for (const char* part : {R"("cursorSmoothing":52,)", R"("cursorMotionBlur":0,)", R"("clickBounce":42,)",
                           R"("autoZoomScale":1.8,)", R"("zoomRegions":[],)", R"("schemaVersion":3,)"})
    EXPECT_NE(kept.out.find(part), std::string::npos) << part;

  const ToolRun zooms = run_tool("zooms", dir / "p.vexlo.json");
  ASSERT_EQ(zooms.exit_code, 0) << zooms.err;
  EXPECT_EQ(zooms.out, "[{\"startMs\":500,\"endMs\":3000,\"centerX\":0.3,\"centerY\":0.4,\"scale\":1.5,\"mode\":\"auto\"}]\n");
}

TEST(PresentationTool, FailuresGoToStandardError) {
  const auto dir = scratch_dir("tool-fail");
  const ToolRun missing = run_tool("load", dir / "gone.vexlo.json");
  EXPECT_EQ(missing.exit_code, 1);
  EXPECT_EQ(missing.err, "read presentation project: No such file or directory (os error 2)\n");
  // A complete project followed by more text is refused, so the parser has to check that nothing
  // is left over.
  write_text(dir / "tail.vexlo.json", version_two_project() + " trailing");
  const ToolRun tail = run_tool("load", dir / "tail.vexlo.json");
  EXPECT_EQ(tail.exit_code, 1);
  EXPECT_EQ(tail.err.rfind("parse presentation project: trailing characters", 0), 0u) << tail.err;
  // This file also fails to load, so 2 instead of 1 shows that an unknown command has its own exit
  // code.
  EXPECT_EQ(run_tool("unknown", dir / "tail.vexlo.json").exit_code, 2);
}

}  // namespace
}  // namespace vexlo::presentation

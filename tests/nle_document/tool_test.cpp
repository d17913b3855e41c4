// The vexlo-nle-core command-line tool, run as a child process on real files.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "doc_builder.h"

// Runs the built command-line binary as a child process and compares its exit code, standard
// output and standard error with exact text. A test writes its input under the scratch directory,
// hands the path to tool() and gets a ToolRun back. The child's two streams go through two fixed
// file names in that directory, so runs have to follow one another: the next run truncates what
// the last one left. The variable declared here is the POSIX environment list, which tool() passes
// on unchanged to the child.
extern char** environ;

namespace vexlo::nle {
namespace {

namespace stdfs = std::filesystem;

stdfs::path scratch() {
  const char* tmp = std::getenv("VEXLO_TEST_TMP");
  return stdfs::path(tmp ? tmp : "/tmp");
}

std::string slurp(const stdfs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream out;
  out << in.rdbuf();
  return out.str();
}

struct ToolRun {
  int exit_code = -1;
  std::string out;
  std::string err;
};

ToolRun tool(std::vector<std::string> args) {
  const char* build = std::getenv("VEXLO_BUILD_DIR");
  // posix_spawn does not search PATH, so the first argument has to be a path; without
  // VEXLO_BUILD_DIR it is ./vexlo-nle-core in the working directory.
  args.insert(args.begin(), (stdfs::path(build ? build : ".") / "vexlo-nle-core").string());
  std::vector<char*> argv;
  // These pointers reach into the strings of args, so args must not grow or change between here
  // and the spawn.
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const stdfs::path out = scratch() / "tool.out";
  const stdfs::path err = scratch() / "tool.err";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = 0;
  ToolRun run;
  // posix_spawn returns an error number rather than setting errno. When it fails, exit_code keeps
  // its -1 and no child is waited for.
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
    int status = 0;
    waitpid(pid, &status, 0);
    // A child ended by a signal also gives -1, which no normal exit status (0 to 255) can equal.
    run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  posix_spawn_file_actions_destroy(&actions);
  // Read only after waitpid, when the child has finished writing.
  run.out = slurp(out);
  run.err = slurp(err);
  return run;
}

std::string write(const std::string& name, const std::string& text) {
  const stdfs::path path = scratch() / name;
  std::ofstream(path, std::ios::binary) << text;
  return path.string();
}

TEST(NleCoreTool, EvaluatePrintsTheFrameWithSortedKeys) {
  testing::DocBuilder b;
  b.sequence("s1", {"A", "B"})
      .track("A", "video", {testing::clip_json("first", 0, 1000000)})
      .track("B", "video", {testing::clip_json("second", 0, 1000000)});
  const std::string doc = write("doc.json", b.doc.dump());
  const ToolRun run = tool({"evaluate", doc, "s1", "-1", "preview"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  auto frame = json::parse_value(run.out);
  ASSERT_TRUE(frame.ok()) << run.out;
  EXPECT_EQ(run.out, json::to_pretty(*frame) + "\n");  // the value's own (byte) order
  // The sequence lists A before B, yet B's clip comes first in the layers.
  EXPECT_EQ((*frame)["layers"][0]["clipId"], "second");
  EXPECT_EQ((*frame)["layers"][1]["clipId"], "first");
  // The requested time of -1 is reported as 0.
  EXPECT_EQ((*frame)["timeUs"], 0);

  const ToolRun missing = tool({"evaluate", doc, "nope", "0", "preview"});
  EXPECT_EQ(missing.exit_code, 1);
  EXPECT_EQ(missing.err, "Sequence does not exist\n");
}

TEST(NleCoreTool, ReadDocAndTelemetryFailures) {
  json::Value no_format = testing::DocBuilder().doc;
  no_format.erase("format");
  const ToolRun doc = tool({"read-doc", write("no-format.json", no_format.dump())});
  EXPECT_EQ(doc.exit_code, 1);
  EXPECT_EQ(doc.err, "missing field `format`\n");
  const ToolRun ok = tool({"read-doc", write("ok.json", testing::DocBuilder().sequence("s1", {}).doc.dump())});
  EXPECT_EQ(ok.exit_code, 0) << ok.err;
  const std::string text = testing::DocBuilder().sequence("s1", {}).doc.dump();
  // The explicit length takes the literal's ten characters and its closing NUL; without it the
  // string would end at the leading NUL and add nothing.
  const ToolRun nul = tool({"read-doc", write("nul.json", text + std::string("\0 junk {{{", 11))});
  EXPECT_EQ(nul.exit_code, 1);
  EXPECT_EQ(nul.err, "trailing characters at line 1 column " + std::to_string(text.size() + 1) + "\n");
  const ToolRun telemetry = tool({"read-telemetry", write("t.json", "{\n  \"clicks\": [],\n  \"clicks\": []\n}")});
  EXPECT_EQ(telemetry.exit_code, 1);
  // Column 14 is the closing bracket of the second array (two spaces, eight characters of quoted
  // key, colon, space, two brackets), so the position is the end of the repeated member, not its
  // key.
  EXPECT_EQ(telemetry.err, "duplicate field `clicks` at line 3 column 14\n");
  // An unknown command exits with 2, apart from the 1 of a known command that failed.
  EXPECT_EQ(tool({"frobnicate"}).exit_code, 2);
}

TEST(NleCoreTool, ExprPrintsTheWorkedExample) {
  const std::string effect = write("effect.json", R"({"parameters":{"scale":1},"keyframes":[{"property":"scale","keyframes":[
      {"timeUs":0,"value":1,"interpolation":"linear"},{"timeUs":1000000,"value":2,"interpolation":"linear"}]}]})");
  const ToolRun run = tool({"expr", effect, "scale", "1", "500000"});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  // The keys at 0 and 1 s appear at 0.5 and 1.5 s, moved by the last argument in microseconds. At
  // t = 1 the middle branch gives 1 + (2 - 1) * 0.5 = 1.5.
  EXPECT_EQ(run.out,
            "if(lt(t,0.500000000),1.000000000,if(lt(t,1.500000000),(1.000000000+(2.000000000-1.000000000)*"
            "(clip((t-0.500000000)/1.000000000,0,1))),2.000000000))\n");
}

}  // namespace
}  // namespace vexlo::nle

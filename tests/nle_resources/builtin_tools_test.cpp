// The built-in tool runner over real scripts: the search order, PATH only as
// a last resort and never for the recogniser's names, the failure texts, and
// the time limit ending the tool's whole process group.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <cstdlib>

#include "../core/tool_run.h"
#include "vexlo/nle/resources/builtin_tools.h"

namespace vexlo::nle {

using vexlo::nle::resources::BuiltinToolPlaces;
using vexlo::nle::resources::builtin_tool_candidates;
using vexlo::nle::resources::run_builtin_tool;

namespace {

namespace stdfs = std::filesystem;
using testing::scratch_dir;
using testing::spit;

// Fixture with its own folder tree and a PATH that begins with its own bin folder, so a bare tool
// name can resolve to a script written there.
struct ToolRunner : ::testing::Test {
  ToolRunner() {
    for (const auto& d : {program, resources, bin}) stdfs::create_directories(d);
    saved_path = std::getenv("PATH") ? std::getenv("PATH") : "";
    ::setenv("PATH", (bin.string() + ":" + saved_path).c_str(), 1);
  }
  ~ToolRunner() override { ::setenv("PATH", saved_path.c_str(), 1); }
  // The mode is set on each call, so rewriting a script at the same path also changes whether it
  // can be executed. With executable false the file exists but starting it is refused.
  void script(const stdfs::path& path, const std::string& body, bool executable = true) {
    stdfs::create_directories(path.parent_path());
    spit(path, "#!/bin/sh\n" + body + "\n");
    ::chmod(path.c_str(), executable ? 0755 : 0644);
  }
  std::string run(const std::vector<std::string>& names, std::vector<std::string> args = {}) {
    Status status = run_builtin_tool(places, names, args);
    return status.ok() ? "ok" : status.error().message;
  }
  // Declared first because members initialise in declaration order and the paths below are built
  // from it.
  stdfs::path dir = scratch_dir("tools");
  stdfs::path program = dir / "app";
  stdfs::path resources = dir / "app" / "res";
  stdfs::path bin = dir / "bin";
  BuiltinToolPlaces places{program, resources};
  std::string saved_path;
};

TEST_F(ToolRunner, CandidatesInOrder) {
  const std::string p = program.string();
  const std::string r = resources.string();
  // For one name the program folder's six places come first, then the three under resources, and
  // the bare name, which PATH resolves, comes last.
  EXPECT_EQ(builtin_tool_candidates(places, "ffmpeg"),
            (std::vector<std::string>{p + "/ffmpeg", p + "/resources/ffmpeg", p + "/ffmpeg/ffmpeg",
                                      p + "/whisper/ffmpeg", p + "/resources/ffmpeg/ffmpeg",
                                      p + "/resources/whisper/ffmpeg", r + "/ffmpeg", r + "/ffmpeg/ffmpeg",
                                      r + "/whisper/ffmpeg", "ffmpeg"}));
  // With no folders given only the bare name is left, and the recogniser's names do not get even
  // that.
  EXPECT_EQ(builtin_tool_candidates(BuiltinToolPlaces{}, "ffmpeg"), (std::vector<std::string>{"ffmpeg"}));
  EXPECT_TRUE(builtin_tool_candidates(BuiltinToolPlaces{}, "main").empty());
  EXPECT_TRUE(builtin_tool_candidates(BuiltinToolPlaces{}, "whisper-cli").empty());
}

TEST_F(ToolRunner, PathIsTheLastResort) {
  script(bin / "vx-tool", "echo \"$1\" > \"$2\"");
  EXPECT_EQ(run({"vx-tool"}, {"from-path", (dir / "out").string()}), "ok");
  EXPECT_EQ(testing::slurp(dir / "out"), "from-path\n");
  // The copy in bin is still there, so the changed output shows that a folder candidate wins over
  // PATH.
  script(resources / "whisper" / "vx-tool", "echo resources > \"$2\"");
  EXPECT_EQ(run({"vx-tool"}, {"x", (dir / "out").string()}), "ok");
  EXPECT_EQ(testing::slurp(dir / "out"), "resources\n");
}

TEST_F(ToolRunner, AToolThatExistsEndsTheSearch) {
  script(bin / "vx-tool", "exit 0");
  // The bin copy would succeed, so an error here proves that the search stopped at the first file
  // that exists instead of moving on.
  script(program / "vx-tool", "exit 0", false);
  const std::string denied = run({"vx-tool"});
  EXPECT_TRUE(denied.starts_with("start " + (program / "vx-tool").string() + ": ")) << denied;
  script(program / "vx-tool", "exit 3");
  EXPECT_EQ(run({"vx-tool"}), (program / "vx-tool").string() + " exited with exit status: 3");
  // Text on stderr replaces the exit status in the message. It is trimmed, stdout is left out, and
  // the byte 0xFF (octal 377), which is not valid UTF-8, becomes U+FFFD, the bytes EF BF BD.
  script(program / "vx-tool", "printf '  model \\377 missing\\n' >&2; echo out; exit 1");
  EXPECT_EQ(run({"vx-tool"}), "model \xEF\xBF\xBD missing");
}

TEST_F(ToolRunner, RecogniserNamesNeverComeFromPath) {
  // Both scripts would exit 0, so any use of PATH would turn the expected failure into "ok".
  script(bin / "main", "exit 0");
  script(bin / "whisper-cli", "exit 0");
  const std::string missing = run({"whisper-cli", "main"});
  EXPECT_TRUE(missing.starts_with("local caption runtime was not found (" + (program / "whisper-cli").string() + ", "))
      << missing;
  EXPECT_TRUE(missing.ends_with((resources / "whisper" / "main").string() + ")")) << missing;
  const std::string both = run({"vx-none-a", "vx-none-b"});
  // Every place for the first name, its bare name included, is listed before the first place for
  // the second.
  EXPECT_NE(both.find("/whisper/vx-none-a, vx-none-a, " + (program / "vx-none-b").string()), std::string::npos)
      << both;
  EXPECT_TRUE(both.ends_with(", vx-none-b)")) << both;
}

TEST_F(ToolRunner, TheLimitEndsTheWholeGroup) {
  const stdfs::path pid_file = dir / "child.pid";
  // The shell records the pid of its background sleep and then waits, so both are alive when the
  // limit passes.
  script(program / "vx-slow", "sleep 60 & echo $! > \"" + pid_file.string() + "\"; wait");
  places.limit = std::chrono::milliseconds(500);
  const std::string ended = run({"vx-slow"});
  EXPECT_TRUE(ended.starts_with((program / "vx-slow").string() + " did not finish within ")) << ended;
  const int pid = std::atoi(testing::slurp(pid_file).c_str());
  // An empty or unreadable pid file gives 0, and kill with pid 0 would address the test's own
  // process group.
  ASSERT_GT(pid, 0);
  // The grandchild got SIGKILL with its group; once reaped by init it is gone.
  for (int i = 0; i < 200 && ::kill(pid, 0) == 0; ++i) ::usleep(10'000);
  // Signal 0 only probes for existence. The loop waits about 2 seconds at most, far less than the
  // 60 second sleep, so the process cannot have ended by itself.
  EXPECT_NE(::kill(pid, 0), 0);
}

}  // namespace
}  // namespace vexlo::nle

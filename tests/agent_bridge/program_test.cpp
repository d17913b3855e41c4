// The real program with the bridge switched on by its environment: the
// session file, an agent's hello, the editor page attaching in its window
// and answering through the relay, a workspace move to a new page, and a
// clean exit that takes the session file away.
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <fstream>
#include <sstream>

#include "bridge_fixture.h"
#include "vexlo/core/app_paths.h"

extern char** environ;

namespace vexlo::agent_bridge {
namespace {

using json::Value;
namespace stdfs = std::filesystem;
using testing::eventually;
using testing::read;
using testing::request;
using testing::run_agent;

std::string file_text(const stdfs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

struct Program {
  pid_t pid = -1;
  explicit Program(const std::vector<std::string>& extra_env) {
    const std::string program = std::string(std::getenv("VEXLO_BUILD_DIR")) + "/vexlo";
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) env.emplace_back(*e);
    for (const std::string& e : extra_env) env.push_back(e);
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<char*> argv{const_cast<char*>(program.c_str()), nullptr};
    EXPECT_EQ(::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), envp.data()), 0);
  }
  int end() {
    int status = 0;
    ::kill(pid, SIGTERM);
    ::waitpid(pid, &status, 0);
    pid = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
  }
  ~Program() {
    if (pid > 0) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
  }
};

TEST(AgentBridgeProgram, SessionRelayAndCleanExit) {
  const stdfs::path folder = *local_app_data_dir() / "agent-bridge";
  const stdfs::path session_file = folder / "session.json";
  Program program({"VEXLO_AGENT_BRIDGE=1", "VEXLO_OPEN_NLE=1", "VEXLO_DISABLE_SINGLE_INSTANCE=1"});
  ASSERT_TRUE(eventually([&] { return stdfs::exists(session_file); }));
  const std::string text = file_text(session_file);
  ASSERT_FALSE(text.empty());
  EXPECT_NE(text.back(), '\n');
  auto session = json::parse_value(text);
  ASSERT_TRUE(session.ok()) << text;
  EXPECT_EQ(json::to_pretty(*session), text);
  struct stat facts {};
  ASSERT_EQ(::stat(session_file.c_str(), &facts), 0);
  EXPECT_EQ(facts.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(folder.c_str(), &facts), 0);
  EXPECT_EQ(facts.st_mode & 0777, 0700u);
  const std::string token = (*session)["token"];
  const auto port = (*session)["port"].get<std::uint16_t>();
  const Value hello{{"send", json::to_compact(Value{{"type", "hello"}, {"token", token}, {"protocol", 1}}) + "\n"}};

  // The editor page opened at start attaches to the bridge.
  Value status;
  ASSERT_TRUE(eventually([&] {
    Value report = run_agent(port, Value::array({Value{{"steps", Value::array({hello, request(1, "bridge.status"), read(2)})}}}));
    const Value& lines = report["connections"][0]["lines"];
    if (lines.size() != 2) return false;
    status = *json::parse_value(lines[1].get<std::string>());
    return status["result"]["editor"]["attached"] == true;
  }));
  EXPECT_EQ(status["result"]["editor"]["windowOpen"], true);
  EXPECT_EQ(status["result"]["editor"]["info"]["page"], "nle");

  Value report = run_agent(
      port, Value::array({Value{{"steps", Value::array({hello, read(1), request("s", "editor.state"), read(1),
                                                        request("w", "workspace.open", Value{{"mode", "reels"}}), read(1),
                                                        request("u", "editor.nothing"), read(1)})}},
                          Value{{"steps", Value::array({testing::hello(std::string(64, '0')), testing::read_all()})}}}));
  const Value& lines = report["connections"][0]["lines"];
  ASSERT_EQ(lines.size(), 4u) << report.dump();
  EXPECT_NE(lines[0].get<std::string>().find(R"("ok":true,"protocol":1,"type":"hello")"), std::string::npos);
  Value state = *json::parse_value(lines[1].get<std::string>());
  EXPECT_EQ(state["ok"], true) << lines[1];
  EXPECT_EQ(state["result"]["ready"], false);
  Value opened = *json::parse_value(lines[2].get<std::string>());
  EXPECT_EQ(opened["result"]["mode"], "reels") << lines[2];
  EXPECT_EQ(lines[3], R"({"error":{"code":"UNKNOWN_METHOD","message":"Unknown method"},"id":"u","ok":false})");
  EXPECT_EQ(report["connections"][1]["lines"],
            Value::array({R"({"error":{"code":"UNAUTHORIZED","message":"Invalid bridge hello or token"},"ok":false,"type":"hello"})"}));

  EXPECT_EQ(program.end(), 0);
  EXPECT_FALSE(stdfs::exists(session_file));
}

}  // namespace
}  // namespace vexlo::agent_bridge

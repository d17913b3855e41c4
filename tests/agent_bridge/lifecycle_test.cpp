// The bridge's switch, its session file and its end, with the folders of
// the isolated run and a scripted agent that finds the bridge through the
// session file.
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "bridge_fixture.h"
#include "page_fixture.h"
#include "vexlo/agent_bridge/lifecycle.h"
#include "vexlo/core/app_paths.h"
#include "vexlo/app/program_states.h"

namespace vexlo::agent_bridge {
namespace {

using json::Value;
namespace stdfs = std::filesystem;

class Lifecycle : public ::testing::Test {
 protected:
  // The variable and the folder are cleared first, so neither the caller's environment nor an
  // earlier test can switch the bridge on. The bridge is only created here; each test starts it
  // itself.
  Lifecycle() {
    ::unsetenv("VEXLO_AGENT_BRIDGE");
    folder = *local_app_data_dir() / kBridgeFolderName;
    stdfs::remove_all(folder);
    bridge = manage_agent_bridge(states, "4.5.6", std::make_shared<testing::FakeEditor>());
  }
  ~Lifecycle() override {
    // The bridge ends before its folder is removed, so that it is not still running on files that
    // are gone.
    end_agent_bridge(states);
    ::unsetenv("VEXLO_AGENT_BRIDGE");
    stdfs::remove_all(folder);
  }

  std::string session_text() {
    std::ifstream in(folder / kSessionFileName);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  // Picks out the payloads sent to the editor window, relying on PageHost joining the window label
  // and the event name with a space.
  std::vector<Value> state_events() {
    std::vector<Value> out;
    for (const auto& [name, payload] : host.events)
      if (name == "nle-editor vexlo:agent-bridge-state") out.push_back(payload);
    return out;
  }
  // Stands for both the program's start and a later change of the setting. The short hello time
  // keeps silent connections from holding up a test.
  void start(bool setting) {
    BridgeLimits limits;
    limits.hello_time = std::chrono::milliseconds(700);
    start_agent_bridge(app, states, setting, limits);
  }

  // The host is declared before app because app is built from it.
  testing::PageHost host;
  vexlo::app::ProgramStates states;
  commands::App app{host};
  std::shared_ptr<AgentBridge> bridge;
  stdfs::path folder;
};

TEST_F(Lifecycle, OffStaysOff) {
  start(false);
  EXPECT_FALSE(stdfs::exists(folder / kSessionFileName));
  EXPECT_TRUE(state_events().empty());
  EXPECT_FALSE(bridge->running);
  // Near misses of the value "1", which is the one that switches the bridge on in a later test; a
  // leading space or zero is enough to spoil it.
  for (const char* value : {"true", "yes", "01", " 1"}) {
    ::setenv("VEXLO_AGENT_BRIDGE", value, 1);
    start(false);
    EXPECT_FALSE(bridge->running) << value;
  }
  // A folder bearing the marker's name does not count as the marker.
  stdfs::create_directories(folder / kMarkerFileName);
  start(false);
  EXPECT_FALSE(bridge->running);
  EXPECT_TRUE(state_events().empty());
}

TEST_F(Lifecycle, SessionFileFormAndAccess) {
  // A wider folder left by someone else's umask is narrowed.
  stdfs::create_directories(folder);
  ::chmod(folder.c_str(), 0755);
  // The leftover carries this process's own pid, so it has exactly the name that the bridge's
  // temporary file would take.
  std::ofstream(folder / ("session.json.tmp-" + std::to_string(::getpid()))) << "leftover";
  start(true);
  ASSERT_TRUE(bridge->running);
  const std::string text = session_text();
  auto parsed = json::parse_value(text);
  ASSERT_TRUE(parsed.ok());
  const Value& session = *parsed;
  const std::string token = session["token"];
  const std::string started = session["startedAt"];
  // The text is compared byte for byte: two-space indent, keys in alphabetical order and no
  // newline at the end.
  const std::string expected = "{\n  \"appVersion\": \"4.5.6\",\n  \"pid\": " + std::to_string(::getpid()) +
                               ",\n  \"port\": " + std::to_string(session["port"].get<int>()) +
                               ",\n  \"protocol\": 1,\n  \"startedAt\": \"" + started + "\",\n  \"token\": \"" + token +
                               "\"\n}";
  EXPECT_EQ(text, expected);
  // The token is 64 lower-case hexadecimal digits.
  EXPECT_EQ(token.size(), 64u);
  EXPECT_EQ(token.find_first_not_of("0123456789abcdef"), std::string::npos);
  // The form is that of 2026-01-01T00:00:00.000Z: 24 characters with the point before the
  // milliseconds at index 19.
  ASSERT_EQ(started.size(), 24u);
  EXPECT_EQ(started[19], '.');
  EXPECT_EQ(started.back(), 'Z');
  struct stat facts {};
  ASSERT_EQ(::stat((folder / kSessionFileName).c_str(), &facts), 0);
  EXPECT_EQ(facts.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(folder.c_str(), &facts), 0);
  EXPECT_EQ(facts.st_mode & 0777, 0700u);
  EXPECT_FALSE(stdfs::exists(folder / ("session.json.tmp-" + std::to_string(::getpid()))));
  EXPECT_EQ(state_events(), (std::vector<Value>{Value{{"enabled", true}}}));

  // Saving again changes nothing.
  start(true);
  // Equal text means that the token, port and start time all survived, so agents that already read
  // the file can still connect.
  EXPECT_EQ(session_text(), text);
  EXPECT_EQ(state_events().size(), 1u);

  // An agent that reads the session file is served by the real dispatcher.
  const Value hello{{"send", json::to_compact(Value{{"type", "hello"}, {"token", token}, {"protocol", 1}}) + "\n"}};
  // The two lines read are the answers to the hello and to the status request. No page has
  // attached, so editor info is null, while the fake editor reports its window as open.
  Value report = testing::run_agent(
      session["port"].get<std::uint16_t>(),
      Value::array({Value{{"steps", Value::array({hello, testing::request(1, "bridge.status"), testing::read(2)})}}}));
  EXPECT_EQ(report["connections"][0]["lines"],
            Value::array({R"({"app":{"name":"Vexlo","version":"4.5.6"},"ok":true,"protocol":1,"type":"hello"})",
                          R"({"id":1,"ok":true,"result":{"app":{"version":"4.5.6"},"editor":{"attached":false,"info":null,"windowOpen":true}}})"}));

  // Off: the file goes, the page hears so.
  start(false);
  EXPECT_FALSE(stdfs::exists(folder / kSessionFileName));
  EXPECT_EQ(state_events().back(), (Value{{"enabled", false}}));
  EXPECT_FALSE(bridge->running);
}

TEST_F(Lifecycle, MarkerAndEnvironmentSwitchOnAndKeepItOn) {
  stdfs::create_directories(folder);
  std::ofstream(folder / kMarkerFileName).close();
  start(false);
  EXPECT_TRUE(bridge->running);
  // With the setting off and the marker gone, the variable alone has to keep the bridge on. It
  // never stopped in between, hence the single event.
  stdfs::remove(folder / kMarkerFileName);
  ::setenv("VEXLO_AGENT_BRIDGE", "1", 1);
  start(false);
  EXPECT_TRUE(bridge->running);
  EXPECT_EQ(state_events().size(), 1u);
}

TEST_F(Lifecycle, AnotherRunsSessionFileIsLeftAlone) {
  start(true);
  ASSERT_TRUE(bridge->running);
  // Stands in for a file written by another run. It holds nothing but a different token, and that
  // is enough for the bridge not to take it as its own.
  const std::string other = "{\"token\":\"" + std::string(64, 'f') + "\"}";
  std::ofstream(folder / kSessionFileName) << other;
  // Switching off removes the session file only if it is still this bridge's.
  start(false);
  EXPECT_EQ(session_text(), other);
  // Starting again does replace the foreign file, and the one then written is the bridge's own, so
  // ending removes it.
  start(true);
  EXPECT_NE(session_text(), other);
  end_agent_bridge(states);
  EXPECT_FALSE(stdfs::exists(folder / kSessionFileName));
}

TEST_F(Lifecycle, ALinkedFolderIsRefused) {
  // The target is an ordinary folder of the same user, so the link itself is the only ground for
  // refusal.
  const stdfs::path elsewhere = folder.parent_path() / "elsewhere";
  stdfs::create_directories(elsewhere);
  stdfs::create_directories(folder.parent_path());
  ASSERT_EQ(::symlink(elsewhere.c_str(), folder.c_str()), 0);
  start(true);
  EXPECT_FALSE(bridge->running);
  EXPECT_TRUE(stdfs::is_empty(elsewhere));
  EXPECT_TRUE(state_events().empty());
  // This removes the link and leaves its target, which is then deleted by itself.
  stdfs::remove(folder);
  stdfs::remove_all(elsewhere);
}

TEST_F(Lifecycle, AnotherUsersFolderIsRefused) {
  // Handing the folder to another user needs the right to change owners.
  stdfs::create_directories(folder);
  // Picks an id that differs from the current user's even when the tests run as 65534. The group
  // is left as it was by passing -1.
  const uid_t other = ::geteuid() == 65534 ? 65533 : 65534;
  if (::chown(folder.c_str(), other, static_cast<gid_t>(-1)) != 0) GTEST_SKIP() << "cannot change the folder's owner";
  ::chmod(folder.c_str(), 0755);
  start(true);
  EXPECT_FALSE(bridge->running);
  EXPECT_TRUE(stdfs::is_empty(folder));
  EXPECT_TRUE(state_events().empty());
  // The mode is still 0755, so the refusal comes before the narrowing to 0700 that a folder of the
  // user's own would get.
  struct stat facts {};
  ASSERT_EQ(::stat(folder.c_str(), &facts), 0);
  EXPECT_EQ(facts.st_uid, other);
  EXPECT_EQ(facts.st_mode & 0777, 0755u);
}

}  // namespace
}  // namespace vexlo::agent_bridge

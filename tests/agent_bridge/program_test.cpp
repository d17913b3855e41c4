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

#include "../nle_services/tool_run.h"
#include "bridge_fixture.h"
#include "vexlo/core/app_paths.h"
#include "vexlo/nle/packages/package_create.h"

extern char** environ;

namespace vexlo::agent_bridge {
namespace {

using json::Value;
namespace stdfs = std::filesystem;
using testing::eventually;
using testing::read;
using testing::request;
using testing::run_agent;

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
  const std::string text = nle::testing::slurp(session_file);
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

  // A project: two generated clips imported by paths written loosely, an
  // export onto an existing file refused and then overwritten.
  const stdfs::path work = stdfs::path(std::getenv("VEXLO_TEST_TMP")) / "agent-work";
  stdfs::create_directories(work);
  const stdfs::path package = work / "Agent.vexlo";
  // The document as the editor page makes a blank montage.
  auto document = json::parse_value(R"({
    "format": "vexlo-nle-project", "documentVersion": 1, "id": "montage-agent", "name": "Agent", "revision": 0,
    "createdAt": "2026-01-01T00:00:00.000Z", "updatedAt": "2026-01-01T00:00:00.000Z",
    "activeSequenceId": "sequence-1", "assets": {},
    "sequences": {"sequence-1": {"id": "sequence-1", "name": "Main sequence", "background": "#000000", "revision": 0,
                                 "width": 320, "height": 240, "durationUs": 0,
                                 "frameRate": {"numerator": 30, "denominator": 1},
                                 "trackIds": ["video-track-1", "audio-track-1"]}},
    "tracks": {
      "video-track-1": {"id": "video-track-1", "revision": 0, "kind": "video", "name": "Video 1", "visible": true, "locked": false, "muted": false, "solo": false, "clips": []},
      "audio-track-1": {"id": "audio-track-1", "revision": 0, "kind": "audio", "name": "Audio 1", "visible": true, "locked": false, "muted": false, "solo": false, "clips": []}}})");
  ASSERT_TRUE(document.ok());
  ASSERT_TRUE(nle::create_nle_package(package, *document).ok());
  for (const char* name : {"one.mp4", "two.mp4"}) {
    const std::string command = "ffmpeg -v error -y -f lavfi -i testsrc=size=320x240:rate=30:duration=1 -f lavfi -i "
                                "sine=duration=1 -shortest -c:v libx264 -pix_fmt yuv420p -c:a aac '" +
                                (work / name).string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
  }
  const stdfs::path existing = work / "out.mp4";
  std::ofstream(existing) << "not a video";
  auto ask = [&](const Value& id, const std::string& method, const Value& params) {
    Value r = run_agent(port, Value::array({Value{{"steps", Value::array({hello, read(1), request(id, method, params), read(1)})}}}));
    const Value& got = r["connections"][0]["lines"];
    EXPECT_EQ(got.size(), 2u) << r.dump();
    return got.size() == 2 ? *json::parse_value(got[1].get<std::string>()) : Value();
  };
  Value moved = ask(1, "workspace.open", Value{{"projectPath", package.string()}});
  EXPECT_EQ(moved["result"]["projectPath"], package.string()) << moved.dump();
  Value imported = ask(2, "media.import", Value{{"paths", {"/" + work.string() + "//one.mp4/", (work / "two.mp4").string()}}});
  EXPECT_EQ(imported["result"]["imported"], (Value{(work / "one.mp4").string(), (work / "two.mp4").string()}))
      << imported.dump();
  // Both clips follow one another: one cut on each track, where the two
  // recordings meet.
  Value audit = ask("audit", "editor.auditCutEdges", Value::object());
  EXPECT_EQ(audit["result"]["total"], 2) << audit.dump();
  EXPECT_EQ(audit["result"]["edges"][0]["atUs"], 1000000) << audit.dump();
  // A motion graphic from the bundled templates, rendered into the package
  // and put above the picture.
  Value templates = ask("templates", "motion.listTemplates", Value::object());
  EXPECT_NE(templates["result"].dump().find("\"title-card\""), std::string::npos) << templates.dump();
  const Value revision = ask("state", "editor.state", Value::object())["result"]["revision"];
  Value motion = ask("motion", "motion.create",
                     Value{{"templateId", "arrow-callout"}, {"durationUs", 1000000}, {"expectedRevision", revision}});
  ASSERT_EQ(motion["ok"], true) << motion.dump();
  const std::string motion_asset = motion["result"]["assetId"];
  Value placed = ask("place", "motion.place",
                     Value{{"assetId", motion_asset}, {"atUs", 0}, {"expectedRevision", motion["result"]["revision"]}});
  EXPECT_EQ(placed["result"]["changed"], true) << placed.dump();
  EXPECT_EQ(ask(3, "export.start", Value{{"outputPath", existing.string()}}),
            (Value{{"error", {{"code", "BAD_REQUEST"}, {"message", "EXPORT_DESTINATION_EXISTS"}}}, {"id", 3}, {"ok", false}}));
  Value job = ask(4, "export.start", Value{{"outputPath", existing.string()}, {"overwrite", true}});
  ASSERT_EQ(job["ok"], true) << job.dump();
  const Value job_id = job["result"]["jobId"];
  Value progress;
  ASSERT_TRUE(eventually([&] {
    progress = ask(5, "jobs.get", Value{{"jobId", job_id}});
    const Value phase = progress["result"]["phase"];
    return phase == "completed" || phase == "failed" || phase == "cancelled";
  }));
  EXPECT_EQ(progress["result"]["phase"], "completed") << progress.dump();
  // The streams of a written file, as ffprobe reads them.
  auto streams_of = [&](const stdfs::path& file) {
    return nle::testing::run_tool({"ffprobe", "-v", "error", "-show_entries", "stream=codec_type,width,height", "-of",
                                   "csv=p=0", file.string()},
                                  work)
        .out;
  };
  const std::string streams = streams_of(existing);
  EXPECT_NE(streams.find("video"), std::string::npos) << streams;

  // Hostile clients beside an honest one: refused, and the honest agent
  // is still answered by the page.
  const Value honest = Value::array({hello, read(1)});
  Value plan = Value::array(
      {Value{{"steps", Value::array({testing::hello(token.substr(1)), testing::read_all()})}},
       Value{{"steps", Value::array({Value{{"send_big", 4097}, {"suffix", "\n"}}, testing::read_all()})}},
       Value{{"steps", honest}}, Value{{"steps", honest}}, Value{{"steps", honest}}, Value{{"steps", honest}},
       Value{{"burst", 100}},
       Value{{"on", 2}, {"steps", Value::array({request("after", "editor.state"), read(1)})}}});
  // Connections of the calls before may still hold their slots for a moment
  // after the agent closed them; the plan runs again until the four honest
  // connections are all admitted.
  Value hostile;
  ASSERT_TRUE(eventually([&] {
    hostile = run_agent(port, plan);
    for (int i = 2; i < 6; ++i)
      if (hostile["connections"][i]["lines"].empty() ||
          hostile["connections"][i]["lines"][0].get<std::string>().find(R"("ok":true)") == std::string::npos)
        return false;
    return true;
  }));
  EXPECT_EQ(hostile["connections"][0]["lines"][0],
            R"({"error":{"code":"UNAUTHORIZED","message":"Invalid bridge hello or token"},"ok":false,"type":"hello"})");
  EXPECT_EQ(hostile["connections"][1]["lines"][0],
            R"({"error":{"code":"BAD_REQUEST","message":"Hello line exceeds 4 KiB"},"ok":false,"type":"hello"})");
  for (const Value& refused : hostile["burst"])
    EXPECT_EQ(refused["lines"],
              Value::array({R"({"error":{"code":"BAD_REQUEST","message":"Too many bridge connections"},"ok":false,"type":"hello"})"}));
  ASSERT_EQ(hostile["connections"][2]["lines"].size(), 2u) << hostile["connections"][2].dump();
  Value after = *json::parse_value(hostile["connections"][2]["lines"][1].get<std::string>());
  EXPECT_EQ(after["result"]["ready"], true) << after.dump();
  // The round trip of that request through the editor page (its reply
  // command included) right after the burst, reported, not asserted.
  std::printf("agent request round trip through the page after 100 refused connections: %.1f ms\n",
              hostile["connections"][2]["elapsedMs"][1].get<double>());

  // Leaving the project saves it: both clips are in its document.
  Value left = ask(6, "workspace.open", Value{{"mode", "montage"}});
  EXPECT_EQ(left["ok"], true) << left.dump();
  const std::string saved = nle::testing::slurp(package / "project.json");
  EXPECT_NE(saved.find((work / "one.mp4").string()), std::string::npos);
  EXPECT_NE(saved.find((work / "two.mp4").string()), std::string::npos);
  EXPECT_NE(saved.find("\"" + motion_asset + "\""), std::string::npos);
  EXPECT_NE(saved.find("/media/owned/motion-"), std::string::npos);

  // A Reels project from the same two files, a moment cut from it and
  // exported into a folder as an MP4.
  EXPECT_EQ(ask(7, "workspace.open", Value{{"mode", "reels"}})["result"]["mode"], "reels");
  Value reels = ask(8, "reels.create", Value{{"name", "Demo"}, {"parentPath", work.string()},
                                             {"paths", {(work / "one.mp4").string(), (work / "two.mp4").string()}},
                                             {"canvas", {{"width", 240}, {"height", 320}}}});
  ASSERT_EQ(reels["ok"], true) << reels.dump();
  EXPECT_EQ(reels["result"]["projectPath"], (work / "Demo.vexlo").string());
  EXPECT_TRUE(stdfs::exists(work / "Demo.vexlo" / "reels.json"));
  Value cut = ask(9, "reels.execute", Value{{"expectedRevision", 0},
                                            {"actions", Value::array({Value{{"type", "createMoment"}, {"name", "Opening"},
                                                                            {"startUs", 500000}, {"endUs", 1500000}}})}});
  ASSERT_EQ(cut["ok"], true) << cut.dump();
  EXPECT_NE(nle::testing::slurp(work / "Demo.vexlo" / "reels.json").find("Opening"), std::string::npos);
  Value layout = ask("layout", "reels.scene.saveLayout", Value{{"expectedRevision", 1}, {"name", "Wide shot"}});
  ASSERT_EQ(layout["ok"], true) << layout.dump();
  EXPECT_NE(nle::testing::slurp(work / "Demo.vexlo" / "reels.json").find("Wide shot"), std::string::npos);
  stdfs::create_directories(work / "moments");
  Value moments = ask(10, "reels.exportMoments", Value{{"directory", (work / "moments").string()}, {"quality", "fast"}});
  ASSERT_EQ(moments["ok"], true) << moments.dump();
  EXPECT_EQ(moments["result"]["exports"][0]["phase"], "completed") << moments.dump();
  const std::string moment_streams = streams_of(work / "moments" / "Opening.mp4");
  EXPECT_NE(moment_streams.find("video,240,320"), std::string::npos) << moment_streams;

  EXPECT_EQ(program.end(), 0);
  EXPECT_FALSE(stdfs::exists(session_file));
}

}  // namespace
}  // namespace vexlo::agent_bridge

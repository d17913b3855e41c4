// The real program with the bridge switched on by its environment: the
// session file, an agent's hello, the editor page attaching in its window
// and answering through the relay, a workspace move to a new page, and a
// clean exit that takes the session file away.
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <sstream>

#include "../core/tool_run.h"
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

// The session file of this very program. One left behind by an instance
// that was killed (a failed test before this one ends its program so) names
// a port nobody listens on any more, so a file of another pid is not it.
std::string session_text_of(const stdfs::path& session_file, pid_t pid) {
  std::string text;
  const bool found = eventually([&] {
    text = nle::testing::slurp(session_file);
    auto session = json::parse_value(text);
    return session.ok() && (*session)["pid"].is_number() && (*session)["pid"].get<std::int64_t>() == pid;
  });
  EXPECT_TRUE(found) << session_file << ": " << text;
  return found ? text : std::string();
}

// The document as the editor page makes a blank montage.
Value blank_montage() {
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
  EXPECT_TRUE(document.ok());
  return document.ok() ? *document : Value();
}

// A clip of `seconds` with picture and sound, as ffmpeg makes it.
void make_clip(const stdfs::path& file, int seconds) {
  const std::string command = "ffmpeg -v error -y -f lavfi -i testsrc=size=320x240:rate=30:duration=" +
                              std::to_string(seconds) + " -f lavfi -i sine=duration=" + std::to_string(seconds) +
                              " -shortest -c:v libx264 -pix_fmt yuv420p -c:a aac '" + file.string() + "'";
  ASSERT_EQ(std::system(command.c_str()), 0);
}

TEST(AgentBridgeProgram, SessionRelayAndCleanExit) {
  const stdfs::path folder = *local_app_data_dir() / "agent-bridge";
  const stdfs::path session_file = folder / "session.json";
  Program program({"VEXLO_AGENT_BRIDGE=1", "VEXLO_OPEN_NLE=1", "VEXLO_DISABLE_SINGLE_INSTANCE=1"});
  const std::string text = session_text_of(session_file, program.pid);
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
  ASSERT_TRUE(nle::packages::create_nle_package(package, blank_montage()).ok());
  for (const char* name : {"one.mp4", "two.mp4"}) ASSERT_NO_FATAL_FAILURE(make_clip(work / name, 1));
  // Requests that render or encode media ask for a longer wait than the
  // relay's default, as an agent that knows the work is long does: the
  // motion master and its preview are drawn at the template's full size
  // whatever the sequence, which on a loaded machine takes longer than the
  // default.
  constexpr std::uint64_t kMediaWorkMs = 300000;
  const stdfs::path existing = work / "out.mp4";
  std::ofstream(existing) << "not a video";
  auto ask = [&](const Value& id, const std::string& method, const Value& params, std::uint64_t timeout_ms = 0) {
    Value r = run_agent(
        port, Value::array({Value{{"steps", Value::array({hello, read(1), request(id, method, params, timeout_ms), read(1)})}}}));
    const Value& got = r["connections"][0]["lines"];
    EXPECT_EQ(got.size(), 2u) << r.dump();
    return got.size() == 2 ? *json::parse_value(got[1].get<std::string>()) : Value();
  };
  Value moved = ask(1, "workspace.open", Value{{"projectPath", package.string()}});
  EXPECT_EQ(moved["result"]["projectPath"], package.string()) << moved.dump();
  Value imported = ask(2, "media.import", Value{{"paths", {"/" + work.string() + "//one.mp4/", (work / "two.mp4").string()}}},
                       kMediaWorkMs);
  EXPECT_EQ(imported["result"]["imported"], (Value{(work / "one.mp4").string(), (work / "two.mp4").string()}))
      << imported.dump();
  // Both clips follow one another: one cut on each track, where the two
  // recordings meet.
  Value audit = ask("audit", "editor.auditCutEdges", Value::object());
  EXPECT_EQ(audit["result"]["total"], 2) << audit.dump();
  EXPECT_EQ(audit["result"]["edges"][0]["atUs"], 1000000) << audit.dump();
  // The page's own rules in the real window: an unknown parameter, a limit
  // of 0, a stale revision and then the current one, the same operation
  // again (answered as the first time, no second edit) and its id reused
  // with another payload.
  EXPECT_EQ(ask("extra", "editor.state", Value{{"extra", 1}}),
            (Value{{"error", {{"code", "INVALID_REQUEST"}, {"message", "Unknown parameter: extra"}}}, {"id", "extra"}, {"ok", false}}));
  EXPECT_EQ(ask("limit", "editor.readTimeline", Value{{"limit", 0}})["error"]["code"], "INVALID_REQUEST");
  const int before = ask("before", "editor.state", Value::object())["result"]["revision"].get<int>();
  EXPECT_EQ(ask("stale", "editor.splitAt", Value{{"atUs", 500000}, {"expectedRevision", before + 5}})["error"]["code"],
            "REVISION_CONFLICT");
  const Value split_params{{"atUs", 500000}, {"expectedRevision", before}, {"operationId", "agent-op-1"}};
  Value split = ask("split", "editor.splitAt", split_params);
  ASSERT_EQ(split["result"], (Value{{"changed", true}, {"revision", before + 1}})) << split.dump();
  EXPECT_EQ(ask("replay", "editor.splitAt", split_params)["result"], split["result"]);
  EXPECT_EQ(ask("after", "editor.state", Value::object())["result"]["revision"], before + 1);
  Value reused = ask("reused", "editor.splitAt",
                     Value{{"atUs", 600000}, {"expectedRevision", before + 1}, {"operationId", "agent-op-1"}});
  EXPECT_EQ(reused["error"]["code"], "OPERATION_CONFLICT") << reused.dump();
  // A motion graphic from the bundled templates, rendered into the package
  // and put above the picture.
  Value templates = ask("templates", "motion.listTemplates", Value::object());
  EXPECT_NE(templates["result"].dump().find("\"title-card\""), std::string::npos) << templates.dump();
  const Value revision = ask("state", "editor.state", Value::object())["result"]["revision"];
  Value motion = ask("motion", "motion.create",
                     Value{{"templateId", "arrow-callout"}, {"durationUs", 1000000}, {"expectedRevision", revision}},
                     kMediaWorkMs);
  ASSERT_EQ(motion["ok"], true) << motion.dump();
  const std::string motion_asset = motion["result"]["assetId"];
  Value placed = ask("place", "motion.place",
                     Value{{"assetId", motion_asset}, {"atUs", 0}, {"expectedRevision", motion["result"]["revision"]}});
  EXPECT_EQ(placed["result"]["changed"], true) << placed.dump();
  EXPECT_EQ(ask(3, "export.start", Value{{"outputPath", existing.string()}}),
            (Value{{"error", {{"code", "BAD_REQUEST"}, {"message", "EXPORT_DESTINATION_EXISTS"}}}, {"id", 3}, {"ok", false}}));
  // At a rate of the agent's own, half the sequence's.
  Value job = ask(4, "export.start", Value{{"outputPath", existing.string()}, {"overwrite", true}, {"fps", 15}});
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
  // The two seconds of the two clips as fifteen frames each, not thirty.
  const std::string frames =
      nle::testing::run_tool({"ffprobe", "-v", "error", "-select_streams", "v:0", "-count_frames", "-show_entries",
                              "stream=r_frame_rate,nb_read_frames", "-of", "csv=p=0", existing.string()},
                             work)
          .out;
  EXPECT_EQ(frames, "15/1,30\n");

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
                                             {"canvas", {{"width", 240}, {"height", 320}}}},
                    kMediaWorkMs);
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
  Value moments = ask(10, "reels.exportMoments", Value{{"directory", (work / "moments").string()}, {"quality", "fast"}},
                      kMediaWorkMs);
  ASSERT_EQ(moments["ok"], true) << moments.dump();
  EXPECT_EQ(moments["result"]["exports"][0]["phase"], "completed") << moments.dump();
  const std::string moment_streams = streams_of(work / "moments" / "Opening.mp4");
  EXPECT_NE(moment_streams.find("video,240,320"), std::string::npos) << moment_streams;

  EXPECT_EQ(program.end(), 0);
  EXPECT_FALSE(stdfs::exists(session_file));
}

// What the program holds: its threads (by name) and its open descriptors.
struct Holdings {
  std::vector<std::string> threads;
  std::size_t descriptors = 0;
  // The bridge's own descriptors (its listener, and each connection's
  // socket with its duplicates) are all sockets.
  std::size_t sockets = 0;
};

Holdings holdings_of(pid_t pid) {
  Holdings h;
  const stdfs::path proc = "/proc/" + std::to_string(pid);
  std::error_code ec;
  for (const auto& task : stdfs::directory_iterator(proc / "task", ec)) {
    std::string name = nle::testing::slurp(task.path() / "comm");
    if (!name.empty() && name.back() == '\n') name.pop_back();
    h.threads.push_back(name);
  }
  std::sort(h.threads.begin(), h.threads.end());
  for (const auto& fd : stdfs::directory_iterator(proc / "fd", ec)) {
    ++h.descriptors;
    std::error_code link_error;
    if (stdfs::read_symlink(fd.path(), link_error).string().rfind("socket:", 0) == 0) ++h.sockets;
  }
  return h;
}

bool any_bridge_connection(const Holdings& h) {
  return std::any_of(h.threads.begin(), h.threads.end(),
                     [](const std::string& name) { return name == "bridge-conn" || name == "bridge-request"; });
}

std::string describe(const Holdings& h) {
  std::string out = std::to_string(h.threads.size()) + " threads, " + std::to_string(h.descriptors) + " descriptors (" +
                    std::to_string(h.sockets) + " sockets):";
  for (const std::string& name : h.threads) out += " " + name;
  return out;
}

struct Times {
  std::vector<double> ms;
  std::string summary() const {
    if (ms.empty()) return "none";
    std::vector<double> sorted = ms;
    std::sort(sorted.begin(), sorted.end());
    char text[160];
    std::snprintf(text, sizeof text, "n=%zu min %.1f median %.1f p90 %.1f max %.1f ms", sorted.size(), sorted.front(),
                  sorted[sorted.size() / 2], sorted[sorted.size() * 9 / 10], sorted.back());
    return text;
  }
};

// Hostile clients at the server's own hello time, all at once, beside an
// agent that keeps editing the open project: each is closed as the line
// protocol says, the agent's edits land and its requests are answered, and
// the program gives back every thread and descriptor they took.
TEST(AgentBridgeProgram, HostileClientsBesideAnEditingAgent) {
  const stdfs::path session_file = *local_app_data_dir() / "agent-bridge" / "session.json";
  Program program({"VEXLO_AGENT_BRIDGE=1", "VEXLO_OPEN_NLE=1", "VEXLO_DISABLE_SINGLE_INSTANCE=1"});
  auto session = json::parse_value(session_text_of(session_file, program.pid));
  ASSERT_TRUE(session.ok());
  const std::string token = (*session)["token"];
  const auto port = (*session)["port"].get<std::uint16_t>();
  const Value hello = testing::hello(token);
  auto ask = [&](const Value& id, const std::string& method, const Value& params, std::uint64_t timeout_ms = 0) {
    Value r = run_agent(
        port, Value::array({Value{{"steps", Value::array({hello, read(1), request(id, method, params, timeout_ms), read(1)})}}}));
    const Value& got = r["connections"][0]["lines"];
    return got.size() == 2 ? *json::parse_value(got[1].get<std::string>()) : Value();
  };
  ASSERT_TRUE(eventually([&] { return ask("status", "bridge.status", Value::object())["result"]["editor"]["attached"] == true; }));

  // A project holding one four-second clip (a picture and a sound clip on
  // the timeline) for the agent to cut.
  const stdfs::path work = stdfs::path(std::getenv("VEXLO_TEST_TMP")) / "hostile-work";
  stdfs::create_directories(work);
  const stdfs::path package = work / "Hostile.vexlo";
  ASSERT_TRUE(nle::packages::create_nle_package(package, blank_montage()).ok());
  ASSERT_NO_FATAL_FAILURE(make_clip(work / "clip.mp4", 4));
  Value opened = ask("open", "workspace.open", Value{{"projectPath", package.string()}});
  ASSERT_EQ(opened["ok"], true) << opened.dump();
  // An import probes and copies media: as long a wait as the other case's.
  Value imported = ask("import", "media.import", Value{{"paths", Value::array({(work / "clip.mp4").string()})}}, 300000);
  ASSERT_EQ(imported["ok"], true) << imported.dump();
  ASSERT_EQ(ask("timeline", "editor.readTimeline", Value::object())["result"]["total"], 2);

  // Idle: no connection of the calls above is still being served.
  Holdings idle;
  ASSERT_TRUE(eventually([&] {
    idle = holdings_of(program.pid);
    return !any_bridge_connection(idle);
  })) << describe(idle);

  constexpr std::int64_t kFirstUs = 100000;
  constexpr std::int64_t kStepUs = 100000;
  constexpr int kMaxEdits = 35;
  constexpr int kLeastEdits = 10;
  const stdfs::path config = work / "hostile.json";
  std::ofstream(config) << json::to_compact(Value{{"token", token}, {"firstUs", kFirstUs}, {"stepUs", kStepUs},
                                                  {"maxEdits", kMaxEdits}, {"minEdits", kLeastEdits}, {"pause", 0.3}, {"trickleInterval", 2.0}});
  const auto began = std::chrono::steady_clock::now();
  const nle::testing::ToolRun run =
      nle::testing::run_tool({testing::python(), (testing::source_dir() / "tests/agent_bridge/hostile_clients.py").string(),
                              std::to_string(port), config.string()},
                             work);
  const double wall_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  EXPECT_EQ(run.exit_code, 0) << run.err;
  auto parsed = json::parse_value(run.out);
  ASSERT_TRUE(parsed.ok()) << run.out << run.err;
  const Value& report = *parsed;
  const Value& hostile = report["hostile"];

  // Refused at once, with the protocol's line, then the end of the stream.
  EXPECT_EQ(hostile["unauthorized"]["lines"],
            Value::array({R"({"error":{"code":"UNAUTHORIZED","message":"Invalid bridge hello or token"},"ok":false,"type":"hello"})"}))
      << hostile["unauthorized"].dump();
  const Value& oversize = hostile["oversize"]["lines"];
  ASSERT_EQ(oversize.size(), 2u) << hostile["oversize"].dump();
  EXPECT_EQ(*json::parse_value(oversize[0].get<std::string>()), report["honest"]["accepted"]) << oversize[0];
  EXPECT_EQ(oversize[1], R"({"error":{"code":"BAD_REQUEST","message":"Request line exceeds 8 MiB"},"id":null,"ok":false})");
  // Closed without a word once the hello time is over: not before it, and
  // the slowloris had sent only a few bytes of its hello by then.
  for (const char* name : {"silent", "tokenless", "slowloris"}) {
    const Value& c = hostile[name];
    EXPECT_EQ(c["lines"], Value::array()) << name << " " << c.dump();
    EXPECT_TRUE(c["closedAfterS"].is_number() && c["closedAfterS"].get<double>() >= 9.9) << name << " " << c.dump();
    std::printf("%s client closed after %.2f s (%lld bytes sent, %lld refused tries for a slot)\n", name,
                c["closedAfterS"].get<double>(), c["sentBytes"].get<long long>(), c["busyRetries"].get<long long>());
  }
  for (const char* name : {"unauthorized", "oversize", "silent", "tokenless", "slowloris"})
    EXPECT_TRUE(hostile[name]["eof"] == true || hostile[name]["error"].is_string()) << name << " " << hostile[name].dump();
  EXPECT_LE(hostile["slowloris"]["sentBytes"].get<int>(), 6) << hostile["slowloris"].dump();

  // The honest agent: every edit landed at the revision before it, and
  // every request was answered, also while all four slots were taken.
  const Value& honest = report["honest"];
  ASSERT_TRUE(honest["error"].is_null()) << honest.dump();
  EXPECT_EQ(honest["accepted"]["ok"], true) << honest.dump();
  const Value& edits = honest["edits"];
  ASSERT_GE(edits.size(), static_cast<std::size_t>(kLeastEdits)) << honest.dump();
  std::int64_t revision = honest["firstEditRevision"].get<std::int64_t>();
  Times edit_ms, playback_ms, job_ms;
  int edits_while_full = 0;
  for (const Value& edit : edits) {
    EXPECT_EQ(edit["reply"]["ok"], true) << edit.dump();
    EXPECT_EQ(edit["reply"]["result"]["changed"], true) << edit.dump();
    EXPECT_EQ(edit["reply"]["result"]["revision"], revision + 1) << edit.dump();
    revision = edit["reply"]["result"]["revision"].get<std::int64_t>();
    edit_ms.ms.push_back(edit["ms"].get<double>());
    if (edit["hostileOpen"] == 3) ++edits_while_full;
  }
  EXPECT_GT(edits_while_full, 0);
  for (const Value& p : honest["playback"]) {
    EXPECT_EQ(p["ok"], true) << p.dump();
    playback_ms.ms.push_back(p["ms"].get<double>());
  }
  for (const Value& j : honest["jobs"]) {
    EXPECT_TRUE(j["reply"]["id"].is_string()) << j.dump();
    job_ms.ms.push_back(j["ms"].get<double>());
  }
  const Value& timeline = honest["timeline"]["result"];
  EXPECT_EQ(timeline["revision"], revision) << timeline.dump();
  EXPECT_EQ(timeline["total"], 2 * (edits.size() + 1)) << timeline.dump();
  std::printf("hostile clients ran %.1f s, the whole run %.1f s; %zu edits (%d while every slot was taken)\n",
              report["hostileSeconds"].get<double>(), wall_s, edits.size(), edits_while_full);
  std::printf("agent round trips beside them: edits %s; playback.state (the page alone) %s; jobs.get (the page "
              "asking the program once more) %s\n",
              edit_ms.summary().c_str(), playback_ms.summary().c_str(), job_ms.summary().c_str());

  // Every thread and socket they took is given back. The editor's own
  // workers (the import's jobs) may end meanwhile, so the threads are at
  // most as many as before, with the bridge's exactly as before.
  auto bridge_threads = [](const Holdings& h) {
    std::vector<std::string> out;
    for (const std::string& name : h.threads)
      if (name.rfind("bridge-", 0) == 0) out.push_back(name);
    return out;
  };
  // The bridge's own threads by name and every socket: the editor's exact
  // preview opens its decoders (and their threads and files) when the page
  // first asks for a frame, which a slow build does after the idle count.
  Holdings after;
  const bool back = eventually([&] {
    after = holdings_of(program.pid);
    return bridge_threads(after) == bridge_threads(idle) && after.sockets == idle.sockets;
  });
  std::printf("idle: %s\nafter: %s\n", describe(idle).c_str(), describe(after).c_str());
  EXPECT_TRUE(back);

  // The cuts are in the saved project.
  Value left = ask("leave", "workspace.open", Value{{"mode", "montage"}});
  EXPECT_EQ(left["ok"], true) << left.dump();
  auto saved = json::parse_value(nle::testing::slurp(package / "project.json"));
  ASSERT_TRUE(saved.ok());
  EXPECT_EQ((*saved)["tracks"]["video-track-1"]["clips"].size(), edits.size() + 1);
  EXPECT_EQ((*saved)["tracks"]["audio-track-1"]["clips"].size(), edits.size() + 1);

  EXPECT_EQ(program.end(), 0);
}

}  // namespace
}  // namespace vexlo::agent_bridge

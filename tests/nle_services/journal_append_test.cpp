// Recovery journal appends on the editor window's road through the
// program's real command path: the developer tool runs the program's command
// table for the window "nle-editor" and takes the page's calls (create,
// open, mount, change, append) one line at a time on its standard input.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sstream>

#include "../nle_packages/package_fixture.h"
#include "tool_run.h"

namespace vexlo::nle {
namespace {

namespace stdfs = std::filesystem;
using json::Value;

// The developer tool with pipes on its standard input and output.
class Devtool {
 public:
  explicit Devtool(const stdfs::path& errors) {
    int to[2], from[2];
    EXPECT_EQ(::pipe2(to, O_CLOEXEC), 0);
    EXPECT_EQ(::pipe2(from, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, to[0], 0);
    posix_spawn_file_actions_adddup2(&actions, from[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<std::string> text = {VEXLO_DEVTOOL, "session", "--window", "nle-editor"};
    std::vector<char*> argv;
    for (auto& a : text) argv.push_back(a.data());
    argv.push_back(nullptr);
    EXPECT_EQ(::posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(to[0]);
    ::close(from[1]);
    in_ = to[1];
    out_ = from[0];
  }
  ~Devtool() {
    ::close(in_);
    ::close(out_);
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  // Sends one call and returns its reply line: "ok <json>" or "err <text>".
  std::string call(const std::string& command, const std::string& args_text) {
    const std::string line = "{\"command\":\"" + command + "\",\"args\":" + args_text + "}\n";
    EXPECT_EQ(::write(in_, line.data(), line.size()), static_cast<ssize_t>(line.size()));
    std::string reply;
    for (char c = 0; ::read(out_, &c, 1) == 1 && c != '\n';) reply += c;
    return reply;
  }
  std::string call(const std::string& command, const Value& args) { return call(command, json::to_compact(args)); }

 private:
  pid_t pid_ = -1;
  int in_ = -1;
  int out_ = -1;
};

Value with_asset(Value doc, const std::string& id, std::uint64_t revision) {
  doc["assets"][id] = {{"id", id}, {"fingerprint", Value::object()}};
  doc["revision"] = revision;
  return doc;
}

Value without_asset(Value doc, const std::string& id, std::uint64_t revision) {
  doc["assets"].erase(id);
  doc["revision"] = revision;
  return doc;
}

std::vector<std::string> journal_lines(const stdfs::path& journal) {
  std::vector<std::string> lines;
  std::istringstream in(testing::slurp(journal));
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(JournalAppendFromTheEditorWindow, EdgeCases) {
  const stdfs::path dir = testing::scratch_dir("journal");
  const std::string project = (dir / "Film.vexlo").string();
  const std::string other = (dir / "Other.vexlo").string();
  const stdfs::path journal = dir / "Film.vexlo" / "recovery" / "journal.jsonl";
  Devtool tool(dir / "devtool.err");
  const Value d1 = testing::valid_document(1);

  const std::string created = tool.call("nle_create_project", Value{{"projectPath", project}, {"document", d1}});
  ASSERT_TRUE(created.starts_with("ok ")) << created << "\n" << testing::slurp(dir / "devtool.err");
  // Another valid package, which this window never opened.
  stdfs::copy(project, other, stdfs::copy_options::recursive);
  const std::string mounted = tool.call(
      "nle_update_mount", Value{{"projectPath", project}, {"generation", 1}, {"document", d1}, {"committed", true}});
  ASSERT_TRUE(mounted.starts_with("ok ")) << mounted;
  const Value owner = Value::parse(mounted.substr(3));
  stdfs::remove(journal);

  auto append = [&](std::uint64_t revision, const Value& patches) {
    return tool.call("nle_append_recovery_journal",
                     Value{{"projectPath", project}, {"revision", revision}, {"patches", patches}});
  };
  auto change = [&](std::uint64_t generation, const Value& doc) {
    return tool.call("nle_update_changed",
                     Value{{"ownerId", owner}, {"generation", generation}, {"document", doc}, {"committed", true}});
  };

  // An empty array is a line of its own, and a missing journal is created.
  EXPECT_EQ(append(1, Value::array()), "ok null");
  ASSERT_EQ(journal_lines(journal), (std::vector<std::string>{R"({"revision":1,"patches":[]})"}));

  const Value d2 = with_asset(d1, "r2", 2);
  ASSERT_EQ(change(2, d2), "ok null");
  EXPECT_EQ(append(2, Value::array({{{"kind", "asset"}, {"id", "r2"}, {"after", d2["assets"]["r2"]}}})), "ok null");
  // "after" null and "after" absent both remove the entry.
  const Value d3 = without_asset(d2, "r2", 3);
  ASSERT_EQ(change(3, d3), "ok null");
  EXPECT_EQ(append(3, Value::array({{{"kind", "asset"}, {"id", "r2"}, {"after", nullptr}}})), "ok null");
  const Value d4 = with_asset(d3, "r4", 4);
  ASSERT_EQ(change(4, d4), "ok null");
  EXPECT_EQ(append(4, Value::array({{{"kind", "asset"}, {"id", "r4"}, {"after", d4["assets"]["r4"]}}})), "ok null");
  const Value d5 = without_asset(d4, "r4", 5);
  ASSERT_EQ(change(5, d5), "ok null");
  EXPECT_EQ(append(5, Value::array({{{"kind", "asset"}, {"id", "r4"}}})), "ok null");
  const auto written = journal_lines(journal);
  ASSERT_EQ(written.size(), 5u);

  // Refusals write nothing.
  EXPECT_EQ(append(5, Value::array({{{"kind", "clip"}, {"id", "c1"}, {"after", nullptr}}})),
            "err NLE recovery patch kind is unsupported");
  for (const char* revision : {"-1", "2.5"}) {
    const std::string refused = tool.call(
        "nle_append_recovery_journal",
        "{\"projectPath\":" + json::quote(project) + ",\"revision\":" + revision + ",\"patches\":[]}");
    EXPECT_TRUE(refused.starts_with("err ")) << refused;
    EXPECT_NE(refused.find("revision"), std::string::npos) << refused;
  }
  // Another package: the window's document session holds this one, so the
  // append is refused before any owner is looked for.
  EXPECT_EQ(tool.call("nle_append_recovery_journal",
                      Value{{"projectPath", other}, {"revision", 1}, {"patches", Value::array()}}),
            "err REELS_DOCUMENT_PATH_MISMATCH");
  EXPECT_EQ(journal_lines(journal), written);
  EXPECT_FALSE(stdfs::exists(dir / "Other.vexlo" / "recovery" / "journal.jsonl"));
}

}  // namespace
}  // namespace vexlo::nle

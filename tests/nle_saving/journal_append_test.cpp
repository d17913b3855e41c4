// Recovery journal appends on the editor window's road through the
// program's real command path: the developer tool runs the program's command
// table for the window "nle-editor" and takes the page's calls (create,
// open, mount, change, append) one line at a time on its standard input.
#include <gtest/gtest.h>


#include <sstream>

#include "../nle_packages/devtool_process.h"
#include "../nle_packages/package_fixture.h"
#include "../core/tool_run.h"

namespace vexlo::nle {
namespace {

namespace stdfs = std::filesystem;
using json::Value;

// The developer tool running the editor window's session.
class Devtool : public testing::DevtoolProcess {
 public:
  explicit Devtool(const stdfs::path& errors) : DevtoolProcess({"session", "--window", "nle-editor"}, errors) {}
  using DevtoolProcess::call;
  // Arguments as the page would write them, numbers exactly as given.
  std::string call(const std::string& command, const std::string& args_text) {
    send("{\"command\":\"" + command + "\",\"args\":" + args_text + "}");
    return line();
  }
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
  ASSERT_EQ(journal_lines(journal), (std::vector<std::string>{R"({"patches":[],"revision":1})"}));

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

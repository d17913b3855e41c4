// What the pages' typed bridge is generated from: each command's JSON
// arguments and reply as TypeScript types read off the body's signature,
// and the committed document that equals the program's whole table.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "vexlo/app/command_catalog.h"
#include "vexlo/commands/page_types_document.h"
#include "vexlo/commands/table.h"
#include "vexlo/app/program_states.h"

namespace vexlo::commands {
namespace {

// Each test builds a command table, renders it with page_types_document and compares the text. A
// signature case pairs a function that registers one command with the exact row it must give;
// one_line cuts that row out, relying on the layout that DocumentIsSortedOneCommandALine checks in
// full. No command is ever called, so the bodies return empty values and only their signatures
// matter. The last test renders the table that register_all_commands fills and compares it with
// the document in the source tree.
struct Picture {
  int width = 0;
};
// Makes Picture a type with a JSON reader, so that it can stand as a command argument. It reports
// success and leaves width at 0. The attribute avoids an unused-function warning should nothing
// call it.
[[maybe_unused]] Status read_json(const json::Node&, Picture&) { return {}; }

// Returns the second line of the document, which is the whole row when the table holds one
// command. With more commands it would give just the first row, with its separating comma.
std::string one_line(const CommandTable& table) {
  std::string document = page_types_document(table);
  std::istringstream lines(document);
  std::string line, out;
  std::getline(lines, line);  // the opening
  std::getline(lines, out);
  return out;
}

// The function pointer means that the lambdas in the table must capture nothing. The text is
// compared byte for byte, so key order and spacing count.
struct SignatureCase {
  const char* what;
  void (*add)(CommandTable&);
  std::string line;
};

const std::vector<SignatureCase>& signature_cases() {
  static const std::vector<SignatureCase> cases = {
      {"no arguments, no reply", [](CommandTable& t) { t.add("c", Mode::Main, [] {}); },
       R"({"arguments":[],"exact":true,"name":"c","reply":"null"})"},
      {"plain values, injected values left out",
       [](CommandTable& t) {
         // Four names for five parameters: App& is injected and takes no name, so "text" belongs
         // to the std::string after it. The Result wrapper is dropped from the reply, which reads
         // as a plain string.
         t.add("c", Mode::Main, args("text", "count", "on", "ratio"),
               [](App&, std::string, std::uint32_t, bool, double) -> Result<std::string> { return std::string(); });
       },
       R"({"arguments":[{"key":"text","optional":false,"type":"string"},{"key":"count","optional":false,"type":"number"},)"
       R"({"key":"on","optional":false,"type":"boolean"},{"key":"ratio","optional":false,"type":"number"}],)"
       R"("exact":true,"name":"c","reply":"string"})"},
      {"optional and list arguments",
       [](CommandTable& t) {
         // A const reference is typed like the value itself, giving number[] for the ids, while
         // std::optional both sets the optional flag and adds "| null" to the type.
         t.add("c", Mode::Main, args("path", "ids"),
               [](std::optional<std::string>, const std::vector<std::int64_t>&) { return std::vector<bool>{}; });
       },
       R"({"arguments":[{"key":"path","optional":true,"type":"string | null"},{"key":"ids","optional":false,"type":"number[]"}],)"
       R"("exact":true,"name":"c","reply":"boolean[]"})"},
      {"records and free JSON stay coarse",
       [](CommandTable& t) {
         // One coarse type makes the whole command inexact but does not blur its neighbours: the
         // list is still typed string[] | null.
         t.add("c", Mode::Main, args("picture", "value", "list"),
               [](Picture, json::Value, std::optional<std::vector<std::string>>) { return json::Value(); });
       },
       R"({"arguments":[{"key":"picture","optional":false,"type":"unknown"},{"key":"value","optional":false,"type":"unknown"},)"
       R"({"key":"list","optional":true,"type":"string[] | null"}],"exact":false,"name":"c","reply":"Json"})"},
      {"a reply the body builds itself", [](CommandTable& t) { t.add("c", Mode::Main, [] { return Reply::null(); }); },
       R"({"arguments":[],"exact":false,"name":"c","reply":"Reply"})"},
      {"a status reply", [](CommandTable& t) { t.add("c", Mode::Main, []() -> Status { return {}; }); },
       R"({"arguments":[],"exact":true,"name":"c","reply":"null"})"},
  };
  return cases;
}

TEST(PageTypes, ReadOffTheBodysSignature) {
  for (const SignatureCase& c : signature_cases()) {
    // A new table for each case, since they all register the same name, "c".
    CommandTable table;
    c.add(table);
    EXPECT_EQ(one_line(table), c.line) << c.what;
  }
}

TEST(PageTypes, DocumentIsSortedOneCommandALine) {
  CommandTable table;
  // Registered in reverse, so the expected order can come only from sorting.
  table.add("b", Mode::Main, [] {});
  table.add("a", Mode::Main, [] {});
  EXPECT_EQ(page_types_document(table),
            "{\"commands\": [\n"
            R"({"arguments":[],"exact":true,"name":"a","reply":"null"},)"
            "\n"
            R"({"arguments":[],"exact":true,"name":"b","reply":"null"})"
            "\n]}\n");
}

// The pages are built from the committed document; it must say what the
// program's table says, command for command.
TEST(PageTypes, CommittedDocumentIsTheProgramsTable) {
  // Declared before the table, and therefore destroyed after it, because registration is handed
  // these states.
  vexlo::app::ProgramStates states;
  CommandTable table;
  app::register_all_commands(table, states);
  const std::string path = std::string(VEXLO_TEST_SOURCE_DIR) + "/src/commands/page_commands.json";
  std::ifstream in(path);
  ASSERT_TRUE(in) << path;
  const std::string committed((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::string wanted = page_types_document(table);
  if (committed == wanted) return;
  std::istringstream a(committed), b(wanted);
  std::string left, right;
  for (int line = 1;; ++line) {
    bool more_left = static_cast<bool>(std::getline(a, left));
    bool more_right = static_cast<bool>(std::getline(b, right));
    if (!more_left && !more_right) break;
    if (left != right) {
      ADD_FAILURE() << path << " line " << line << " is\n  " << left << "\nbut the table says\n  " << right
                    << "\nwrite it again with: vexlo-devtool commands --types > src/commands/page_commands.json";
      // Stops at the first differing line; one inserted command shifts all the rows after it, and
      // reporting each would bury the cause.
      return;
    }
  }
}

}  // namespace
}  // namespace vexlo::commands

// The pages' effect list is generated from the committed document of the
// effect tables; it must say what the tables say, entry for entry.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>

#include "vexlo/core/json.h"
#include "vexlo/nle/document/effect_parameters.h"

namespace vexlo::nle {
namespace {

// Holds the committed JSON file of the effect tables to the text that effect_tables_document
// generates, byte for byte. On a difference it walks both texts line by line to name the first
// line that differs and prints the command that writes the file again. A second test parses the
// generated text, not the file, and checks which members each parameter type carries and that
// kinds and names do not repeat.
TEST(EffectTablesDocument, CommittedDocumentIsTheTables) {
  const std::string path = std::string(VEXLO_TEST_SOURCE_DIR) + "/src/nle/document/effect_tables.json";
  std::ifstream in(path);
  ASSERT_TRUE(in) << path;
  const std::string committed((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::string wanted = effect_tables_document();
  // Equality of the whole texts passes the test; the loop below turns a mismatch into a line
  // number a reader can go to.
  if (committed == wanted) return;
  std::istringstream a(committed), b(wanted);
  std::string left, right;
  for (int line = 1;; ++line) {
    // Both streams advance on each pass, and the loop goes on until the longer text has ended too.
    const bool more_left = static_cast<bool>(std::getline(a, left));
    const bool more_right = static_cast<bool>(std::getline(b, right));
    if (!more_left && !more_right) break;
    if (left != right) {
      ADD_FAILURE() << path << " line " << line << " is\n  " << left << "\nbut the tables say\n  " << right
                    << "\nwrite it again with: vexlo-devtool effects > src/nle/document/effect_tables.json";
      return;
    }
  }
}

// Every entry carries what the pages need of its kind of value, and every
// kind and key is written once.
TEST(EffectTablesDocument, EachEntryHasItsKindsMembers) {
  auto document = json::parse_value(effect_tables_document());
  ASSERT_TRUE(document.ok()) << document.error().message;
  const json::Value& effects = (*document)["effects"];
  ASSERT_EQ(effects.size(), kEffectParameterTables.size());
  std::set<std::string> kinds;
  for (const json::Value& effect : effects) {
    const std::string kind = effect["kind"].get<std::string>();
    EXPECT_TRUE(kinds.insert(kind).second) << kind;
    std::set<std::string> names;
    for (const json::Value& p : effect["parameters"]) {
      const std::string name = p["name"].get<std::string>();
      EXPECT_TRUE(names.insert(name).second) << kind << " " << name;
      const std::string type = p["type"].get<std::string>();
      // A "copied" entry must have no default, and an entry of any other type must have one.
      EXPECT_EQ(p.contains("default"), type != "copied") << kind << " " << name;
      EXPECT_EQ(p.contains("min") && p.contains("max") && p.contains("keyable"), type == "number") << kind << " " << name;
      EXPECT_EQ(p.contains("choices"), type == "choice") << kind << " " << name;
      if (type == "number") {
        EXPECT_LE(p["min"].get<double>(), p["max"].get<double>()) << kind << " " << name;
      }
    }
    // The set drops duplicates, so an equal size means each parameter of the table reached the
    // document under its own name.
    EXPECT_EQ(names.size(), effect_parameter_table(kind)->parameters.size()) << kind;
  }
}

}  // namespace
}  // namespace vexlo::nle

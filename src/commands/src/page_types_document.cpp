/*
 * Writes the command table out as one JSON document with each command's argument and reply types.
 * command_line builds the object for a row, and page_types_document joins these by hand in the
 * order names() returns.
 */
#include "vexlo/commands/page_types_document.h"

#include "vexlo/core/json.h"

namespace vexlo::commands {
namespace {

json::Value command_line(const Row& row) {
  json::Value arguments = json::Value::array();
  for (const PageArgument& argument : row.page.arguments)
    arguments.push_back({{"key", argument.key}, {"type", argument.type.text}, {"optional", argument.optional}});
  json::Value line = json::Value::object();
  line["name"] = row.name;
  line["arguments"] = std::move(arguments);
  line["reply"] = row.page.reply.text;
  line["exact"] = row.page.exact();
  return line;
}

}  // namespace

// One command a line keeps a new or renamed command a one-line change.
std::string page_types_document(const CommandTable& table) {
  std::string out = "{\"commands\": [\n";
  const auto names = table.names();
  for (std::size_t i = 0; i < names.size(); ++i) {
    // The names come from this same table, so find has a row for each and the dereference holds.
    out += command_line(*table.find(names[i])).dump();
    out += i + 1 < names.size() ? ",\n" : "\n";
  }
  out += "]}\n";
  return out;
}

}  // namespace vexlo::commands

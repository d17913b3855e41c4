#pragma once
// The document the pages' typed bridge is generated from: one line per
// command, sorted by name, each with its JSON arguments and its reply.

#include <string>

#include "vexlo/commands/table.h"

namespace vexlo::commands {

std::string page_types_document(const CommandTable& table);

}  // namespace vexlo::commands

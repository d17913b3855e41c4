#include "vexlo/nle/jobs/probe_commands.h"

#include "vexlo/core/error_text.h"
#include "vexlo/nle/jobs/import_probe.h"
#include "vexlo/update_safety/editor_update_gates.h"

namespace vexlo::nle {
namespace {

using commands::Mode;
using commands::Reply;
using commands::args;
using commands::rejection;

// Held as a standalone operation, so an update preparation can wait until
// no probe runs; an unreadable file is the offline record, not an error,
// and a file cut short the degraded record the page refuses to import.
Result<Reply> probe_asset(update_safety::StandaloneGate& gate, std::string path) {
  auto guard = gate.begin_nle_standalone_operation();
  if (!guard.ok()) return rejection(text_of_error(guard.error()));
  return Reply::json_text(serialize_asset_probe(probe_import_asset(path)));
}

}  // namespace

void register_nle_probe_commands(commands::CommandTable& table) {
  table.add("nle_probe_asset", Mode::Blocking, args("path"), &probe_asset)
      .join_prefix("Caption preparation worker: ");
}

}  // namespace vexlo::nle

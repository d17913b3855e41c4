#include "vexlo/nle/commands/probe_commands.h"

#include "vexlo/core/error_text.h"
#include "vexlo/media/local_media_registry.h"
#include "vexlo/media/window_reads.h"
#include "vexlo/media_probe/asset_probe.h"
#include "vexlo/media_probe/import_probe.h"
#include "vexlo/update_safety/editor_update_gates.h"
#include "vexlo/media/media_states.h"
#include "vexlo/update_safety/update_safety_states.h"

namespace vexlo::nle::editor_commands {

using vexlo::media_probe::probe_import_asset;
using vexlo::media_probe::serialize_asset_probe;

namespace {

using commands::Mode;
using commands::Reply;
using commands::args;
using commands::rejection;

// Held as a standalone operation, so an update preparation can wait until
// no probe runs; an admitted file that cannot be read is the offline
// record, not an error, and a file cut short the degraded record the page
// refuses to import.
Result<Reply> probe_asset(commands::App&, media::MediaStates& media_states, const commands::Window& window, update_safety::StandaloneGate& gate,
                          std::string path) {
  auto guard = gate.begin_nle_standalone_operation();
  if (!guard.ok()) return rejection(text_of_error(guard.error()));
  const auto registry = media_states.media_registry;
  if (!registry) return rejection("MEDIA_REGISTRY_UNAVAILABLE");
  // The window probes only what it was given (media/window_reads.h).
  if (Status may = media::check_window_may_read(*registry, window.label, {path}); !may.ok())
    return rejection(text_of_error(may.error()));
  return Reply::json_text(serialize_asset_probe(probe_import_asset(path)));
}

}  // namespace

void register_nle_probe_commands(commands::CommandTable& table, media::MediaStates& media_states, update_safety::UpdateSafetyStates& safety_states) {
  auto rows = table.with(media_states, safety_states);
  rows.add("nle_probe_asset", Mode::Blocking, args("path"), &probe_asset)
      .join_prefix("Caption preparation worker: ");
}

}  // namespace vexlo::nle::editor_commands

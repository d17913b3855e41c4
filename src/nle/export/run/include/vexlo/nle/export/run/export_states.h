#pragma once
// What export keeps across commands: its environment's stand-in, the
// chooser's memory and the preview renderers.

#include "vexlo/commands/state_member.h"

namespace vexlo::nle::export_run {

struct ExportEnvironment;
struct ExportChooserMemory;
struct PreviewRenderers;

struct ExportStates {
  VEXLO_PROGRAM_STATE(ExportStates, ExportEnvironment, export_environment)
  VEXLO_PROGRAM_STATE(ExportStates, ExportChooserMemory, export_chooser_memory)
  VEXLO_PROGRAM_STATE(ExportStates, PreviewRenderers, preview_renderers)
};

}  // namespace vexlo::nle::export_run

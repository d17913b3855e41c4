#pragma once
// What text recognition keeps across commands: its service.

#include "vexlo/commands/state_member.h"

namespace vexlo::ocr {

struct OcrService;

struct OcrStates {
  VEXLO_PROGRAM_STATE(OcrStates, OcrService, ocr)
};

}  // namespace vexlo::ocr

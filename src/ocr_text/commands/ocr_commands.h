#pragma once
// The recognition commands of the command table: the model status and the
// OCR text group's status.

#include <filesystem>
#include <memory>

#include "vexlo/commands/table.h"
#include "vexlo/ocr/text/ocr_text_group.h"

namespace vexlo::ocr {

// The managed state the commands read: the program's one OCR text group
// and its model folder.
struct OcrService {
  std::shared_ptr<OcrTextState> text;
  std::filesystem::path model_dir;
};

void register_ocr_commands(commands::CommandTable& table);

}  // namespace vexlo::ocr

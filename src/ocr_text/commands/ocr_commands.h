#pragma once
// The recognition commands of the command table: the model status and the
// OCR text group's status.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>

#include "vexlo/commands/table.h"
#include "vexlo/ocr/text/ocr_text_group.h"

namespace vexlo::ocr {
struct OcrStates;
}

namespace vexlo::ocr {

// The managed state the commands read: the program's one OCR text group
// and its model folder.
struct OcrService {
  std::shared_ptr<OcrTextState> text;
  std::filesystem::path model_dir;
  // Tells the user how many texts a clear removed (the desktop's notice).
  std::function<void(std::uint64_t)> cleared = [](std::uint64_t) {};
};

// Empties the group, emits "ocr-group-changed" through `app` and returns
// the number of texts it held.
std::uint64_t clear_text_group(commands::App& app, OcrService& service);

void register_ocr_commands(commands::CommandTable& table, OcrStates& ocr_states);

}  // namespace vexlo::ocr

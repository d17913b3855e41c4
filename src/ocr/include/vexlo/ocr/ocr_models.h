#pragma once
// The installed model folder and the one engine a process shares.
//
// The folder holds det.onnx (detection), eslav-rec.onnx (recognition) and
// eslav-dict.txt (the recogniser's dictionary). Nothing looks for models
// anywhere else: a folder without them is reported, never replaced by a guess.

#include <filesystem>
#include <memory>
#include <mutex>

#include "vexlo/core/result.h"
#include "vexlo/ocr/ocr_engine.h"

namespace vexlo::ocr {

inline constexpr const char* kDetectionModelFile = "det.onnx";
inline constexpr const char* kRecognitionModelFile = "eslav-rec.onnx";
inline constexpr const char* kDictionaryFile = "eslav-dict.txt";

// Error code of a model file that cannot be read (missing, unreadable, over
// its size limit); the message is the system's text and the path.
inline constexpr const char* kOcrModelUnreadable = "OCR_MODEL_UNREADABLE";

// The folder "models" inside the program's resource folder (the folder of
// the running executable).
Result<std::filesystem::path> installed_ocr_model_dir();

// True when all three files exist in `dir`, checked in the order above.
bool ocr_models_present(const std::filesystem::path& dir);

// Reads the three files, completes the dictionary with its space key and
// creates the engine on the CPU.
Result<std::shared_ptr<OcrEngine>> load_ocr_engine_from(const std::filesystem::path& dir);

// The process's one engine: loaded by the first caller, shared with every
// later one; a failed load leaves it empty so that the next call tries again.
class SharedOcrEngine {
 public:
  Result<std::shared_ptr<OcrEngine>> get(const std::filesystem::path& dir);

 private:
  std::mutex mutex_;  // held through a load, so a second caller waits for it
  std::shared_ptr<OcrEngine> engine_;
};

SharedOcrEngine& shared_ocr_engine();

// Loads the shared engine on a detached thread named "vexlo-ocr-prewarm" so
// that the first recognition finds it ready. Returns at once.
void spawn_ocr_prewarm(const std::filesystem::path& dir);

}  // namespace vexlo::ocr

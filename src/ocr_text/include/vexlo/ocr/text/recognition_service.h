#pragma once
// The recognition service: the model folder and its status, the one shared
// engine, and the recognition of a captured selection from pixels to the
// clipboard, the OCR text group, the last result and the usage count.
//
// Everything that touches the application (settings, clipboard, usage
// statistics, the language) comes in as hooks, so the app wires it once.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "vexlo/core/localized.h"
#include "vexlo/core/result.h"
#include "vexlo/ocr/ocr.h"
#include "vexlo/ocr/text/ocr_pipeline_types.h"
#include "vexlo/ocr/text/ocr_text_group.h"
#include "vexlo/ocr/text/ocr_variants.h"
#include "vexlo/settings/settings_document.h"

namespace vexlo::ocr {

inline constexpr const char* kOcrEngineLoadFailed = "OCR_ENGINE_LOAD_FAILED";
inline constexpr const char* kOcrRecognitionFailed = "OCR_RECOGNITION_FAILED";
inline constexpr const char* kOcrNoText = "OCR_NO_TEXT";
inline constexpr const char* kOcrGroupCleared = "OCR_GROUP_CLEARED";
inline constexpr const char* kOcrClipboardFailed = "OCR_CLIPBOARD_FAILED";

inline constexpr LocalizedText kOcrLoadFailurePrefix{"Не удалось загрузить OCR", "Не вдалося завантажити OCR",
                                                     "Could not load OCR"};
inline constexpr LocalizedText kOcrRecognitionFailurePrefix{"Ошибка распознавания", "Помилка розпізнавання",
                                                            "Recognition error"};
inline constexpr LocalizedText kOcrNothingRecognised{"Текст не найден", "Текст не знайдено", "No text found"};
inline constexpr LocalizedText kOcrGroupClearedText{"Группа уже очищена — результат не был добавлен",
                                                    "Групу вже очищено — результат не додано",
                                                    "The group was already cleared, so the result was not added"};
inline constexpr LocalizedText kOcrClipboardFailurePrefix{"Не удалось записать в буфер",
                                                          "Не вдалося записати до буфера",
                                                          "Could not write to the clipboard"};

struct OcrModelStatus {
  bool ready = false;
  std::string directory;
};

// `models` in the resource folder. Without a resource folder there is no
// model folder (the empty path): models are never looked for in the source
// tree or the working directory.
std::filesystem::path resolve_ocr_model_paths(const std::optional<std::filesystem::path>& resource_dir);

// Ready when det.onnx, eslav-rec.onnx and eslav-dict.txt are all present.
OcrModelStatus get_model_status(const std::filesystem::path& model_dir);
std::string write_ocr_model_status_json(const OcrModelStatus& status);

// The process's engine (loaded once, shared). A file that cannot be read
// fails with the I/O error's text alone; an engine that cannot be built
// with the localized load-failure prefix.
Result<std::shared_ptr<OcrEngine>> load_ocr_engine(const std::filesystem::path& model_dir, Language language);

// The settings a recognition reads.
struct OcrTextSettings {
  std::string ocrAlphabet = "auto";
  bool preserveLineBreaks = true;
};

// The two settings a recognition reads, from the settings document.
OcrTextSettings ocr_text_settings(const settings::Settings& settings);

// Loads the shared engine on its warm-up thread; without a model folder
// there is nothing to load (the first recognition reports it).
void start_ocr_prewarm(const std::filesystem::path& model_dir);

// The text of a pipeline result: assembled, alphabet-corrected, trimmed.
std::string finish_recognised_text(const OcrPipelineResult& result, const OcrTextSettings& settings);

struct RecognisedText {
  std::string text;
  float confidenceSum = 0;
  std::size_t blockCount = 0;
};

// Variants, assembly and alphabet correction of one image; an empty text is
// the localized "No text found".
Result<RecognisedText> recognize_selection_text(const OcrReader& read, OcrRgbaImage image,
                                                const OcrTextSettings& settings, Language language);

struct SelectionResult {
  std::string text;
  std::uint64_t characters = 0;
  float averageConfidence = 0;
  std::uint64_t groupItems = 0;
};

// What a selection's recognition needs from the program.
class SelectionOcrHooks {
 public:
  virtual ~SelectionOcrHooks() = default;
  virtual Language language() = 0;
  // The loaded engine as a reader.
  virtual Result<OcrReader> engine() = 0;
  virtual OcrTextSettings settings() = 0;
  virtual Status write_clipboard(const std::string& text) = 0;
  // Usage statistics; never fails the run.
  virtual void count_recognition() = 0;
};

// No program: English texts, the default settings, and no engine or
// clipboard, so a run fails at its engine ("no engine").
class UnbuiltSelectionOcrHooks : public SelectionOcrHooks {
 public:
  Language language() override { return Language::English; }
  Result<OcrReader> engine() override;
  OcrTextSettings settings() override { return OcrTextSettings{}; }
  Status write_clipboard(const std::string&) override;
  void count_recognition() override {}
};

// A reader over the shared engine, keeping it alive.
OcrReader engine_reader(std::shared_ptr<OcrEngine> engine);

// Recognises a selection and delivers the text: into the group under the
// context's key (refused when the group was cleared since the capture
// started), onto the clipboard, into the last result, then counted.
Result<SelectionResult> run_selection_ocr(OcrTextState& state, SelectionOcrHooks& hooks, OcrRgbaImage image,
                                          const OcrCaptureContext& context);

}  // namespace vexlo::ocr

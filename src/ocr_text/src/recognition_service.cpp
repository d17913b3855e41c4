/*
 * Turns a captured image into text on the clipboard, and finds, reports on and loads the OCR
 * models this needs. run_selection_ocr is the main path: it gets a reader from the hooks,
 * recognises the image, then delivers the text under the lock of the shared group state.
 * Recognition itself runs before that lock is taken. Errors from lower layers are mostly rewrapped
 * with a code of this layer and a prefix in the user's language.
 */
#include "vexlo/ocr/text/recognition_service.h"

#include <algorithm>

#include "vexlo/core/json.h"
#include "vexlo/ocr/ocr.h"
#include "vexlo/ocr/text/text_assembly.h"
#include "vexlo/ocr/text/text_chars.h"

namespace vexlo::ocr {
namespace {

std::string prefixed(const LocalizedText& prefix, Language language, std::string_view detail) {
  return std::string(prefix.in(language)) + ": " + std::string(detail);
}

}  // namespace

// An empty path stands for "folder unknown", and the functions below that take a model folder test
// for it. Whether the folder exists is not checked here.
std::filesystem::path resolve_ocr_model_paths(const std::optional<std::filesystem::path>& resource_dir) {
  if (!resource_dir || resource_dir->empty()) return {};
  return *resource_dir / "models";
}

OcrModelStatus get_model_status(const std::filesystem::path& model_dir) {
  OcrModelStatus status;
  status.ready = !model_dir.empty() && ocr_models_present(model_dir);
  status.directory = to_utf8(to_u32(model_dir.string()));  // invalid bytes become U+FFFD
  return status;
}

// The directory goes through json::quote because a path may contain backslashes or quotes, which
// would break the JSON.
std::string write_ocr_model_status_json(const OcrModelStatus& status) {
  return std::string("{\"ready\":") + (status.ready ? "true" : "false") +
         ",\"directory\":" + json::quote(status.directory) + "}";
}

// Failures carry one of two codes. kOcrModelUnreadable passes through with its own message, so
// callers can tell a problem with the model files from other load failures, which all become
// kOcrEngineLoadFailed.
Result<std::shared_ptr<OcrEngine>> load_ocr_engine(const std::filesystem::path& model_dir, Language language) {
  if (model_dir.empty()) {
    return make_error(kOcrModelUnreadable, "The OCR model folder is unknown: the program's folder cannot be found");
  }
  auto engine = shared_ocr_engine().get(model_dir);
  if (engine.ok()) return engine;
  Error error = std::move(engine).error();
  if (error.code == kOcrModelUnreadable) return error;
  return make_error(kOcrEngineLoadFailed, prefixed(kOcrLoadFailurePrefix, language, error.message));
}

OcrTextSettings ocr_text_settings(const settings::Settings& settings) {
  return OcrTextSettings{settings.ocrAlphabet, settings.preserveLineBreaks};
}

void start_ocr_prewarm(const std::filesystem::path& model_dir) {
  if (!model_dir.empty()) spawn_ocr_prewarm(model_dir);
}

// Lines are assembled first, since the alphabet fix works line by line. Trimming comes last, so a
// result of mere whitespace becomes empty and the caller can report that nothing was recognised.
std::string finish_recognised_text(const OcrPipelineResult& result, const OcrTextSettings& settings) {
  const std::string assembled = assemble_ocr_text(result.image, result.blocks, settings.preserveLineBreaks);
  const std::u32string fixed = to_u32(fix_text_alphabet(assembled, settings.ocrAlphabet));
  return to_utf8(trim_whitespace(fixed));
}

Result<RecognisedText> recognize_selection_text(const OcrReader& read, OcrRgbaImage image,
                                                const OcrTextSettings& settings, Language language) {
  auto pipeline = run_ocr_variants(read, std::move(image));
  if (!pipeline.ok()) {
    return make_error(kOcrRecognitionFailed, prefixed(kOcrRecognitionFailurePrefix, language, pipeline.error().message));
  }
  RecognisedText out;
  out.text = finish_recognised_text(*pipeline, settings);
  if (out.text.empty()) return make_error(kOcrNoText, std::string(kOcrNothingRecognised.in(language)));
  // The sum and the count are handed on instead of an average; run_selection_ocr does the
  // division. All blocks count, including those that added no text.
  for (const auto& block : pipeline->blocks) out.confidenceSum += block.confidence;
  out.blockCount = pipeline->blocks.size();
  return out;
}

// The reader holds a share of the engine, so the engine lives as long as any copy of the reader.
// The pointer must not be null, as it is dereferenced on each call.
OcrReader engine_reader(std::shared_ptr<OcrEngine> engine) {
  return [engine = std::move(engine)](const ImageView& view) {
    return run_ocr(*engine, view, BlockOrder::ReadingOrder);
  };
}

Result<OcrReader> UnbuiltSelectionOcrHooks::engine() {
  return make_error(kOcrEngineLoadFailed, prefixed(kOcrLoadFailurePrefix, language(), "no engine"));
}

Status UnbuiltSelectionOcrHooks::write_clipboard(const std::string&) {
  return make_error(kOcrClipboardFailed, "no clipboard");
}

Result<SelectionResult> run_selection_ocr(OcrTextState& state, SelectionOcrHooks& hooks, OcrRgbaImage image,
                                          const OcrCaptureContext& context) {
  const Language language = hooks.language();
  // A missing engine or a failed recognition returns here, before the group or the clipboard has
  // been touched.
  VX_ASSIGN_OR_RETURN(const OcrReader reader, hooks.engine());
  const OcrTextSettings settings = hooks.settings();
  VX_ASSIGN_OR_RETURN(RecognisedText recognised, recognize_selection_text(reader, std::move(image), settings, language));

  // The group lock is held from the group update through the last result so
  // that the clipboard always shows the group in key order.
  auto delivered = state.with_group([&](OcrTextGroupData& group) -> Result<SelectionResult> {
    SelectionResult result;
    std::string joined;
    if (context.group) {
      // A capture belongs to the generation it was started with. If the group has moved on since,
      // its text is refused and neither the new group nor the clipboard changes.
      if (group.generation != context.generation) {
        return make_error(kOcrGroupCleared, std::string(kOcrGroupClearedText.in(language)));
      }
      // A second capture with the same key replaces the earlier text instead of adding an item.
      // The entry stays even if the clipboard write below fails, so the next capture of the group
      // still includes it.
      group.entries[context.key] = recognised.text;
      joined = join_text_blocks(group.entries);
      result.groupItems = group.entries.size();
    } else {
      joined = recognised.text;
    }
    result.characters = char_count(joined);
    if (auto written = hooks.write_clipboard(joined); !written.ok()) {
      return make_error(kOcrClipboardFailed, prefixed(kOcrClipboardFailurePrefix, language, written.error().message));
    }
    // Set after the clipboard write has succeeded, so the last result never holds text that failed
    // to get there.
    state.set_last_result(joined);
    result.text = std::move(joined);
    return result;
  });
  if (!delivered.ok()) return delivered;
  hooks.count_recognition();
  // Average over this capture's blocks, not the whole group: a sum of 2.7 over 3 blocks gives 0.9.
  // By contrast, `characters` counts the joined text. The lower bound of 1 avoids division by
  // zero.
  delivered->averageConfidence =
      recognised.confidenceSum / static_cast<float>(std::max<std::size_t>(recognised.blockCount, 1));
  return delivered;
}

}  // namespace vexlo::ocr

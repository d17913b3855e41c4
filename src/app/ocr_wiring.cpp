// Text recognition inside the capture flow: the capture side asks through
// its service hooks; this file answers them with the recognition service.
#include "ocr_wiring.h"

#include "ocr_commands.h"
#include "vexlo/commands/app.h"
#include "vexlo/ocr/text/recognition_service.h"
#include "vexlo/platform/clipboard.h"
#include "vexlo/settings/settings_service.h"

namespace vexlo::app {

void install_ocr(commands::App& app, capture::CaptureServices& services, capture::CaptureState& capture_state,
                 std::shared_ptr<settings::SettingsState> settings_state,
                 const std::optional<std::filesystem::path>& resources) {
  const std::filesystem::path model_dir = ocr::resolve_ocr_model_paths(resources);
  // One OCR text group, whose last result is the capture side's own slot.
  auto text_state = std::make_shared<ocr::OcrTextState>(capture_state.last_result_mutex, capture_state.last_result);
  app.states().manage(std::make_shared<ocr::OcrService>(ocr::OcrService{text_state, model_dir}));
  auto emitter = [](commands::App& app) {
    return [&app](const std::string& payload) {
      auto value = json::parse_value(payload);
      app.emit("ocr-group-changed", value.ok() ? *value : json::Value(nullptr));
    };
  };
  services.ocr_models_present = [model_dir](commands::App&) { return ocr::get_model_status(model_dir).ready; };
  services.bind_ocr_capture_group = [text_state, emitter](commands::App& app, bool into_group) {
    ocr::OcrCaptureContext context = text_state->prepare_capture_context(into_group, emitter(app));
    capture::OcrCaptureBinding binding;
    binding.generation = context.generation;
    if (context.group) binding.sequence = context.key;
    binding.append = context.group;
    return binding;
  };
  services.emit_ocr_group_changed = [text_state, emitter](commands::App& app) {
    text_state->emit_ocr_group_changed(emitter(app));
  };
  services.run_selection_ocr = [text_state, settings_state, model_dir](
                                   commands::App&, const capture::RgbaImage& image,
                                   const capture::OcrCaptureBinding& binding) -> Result<capture::SelectionResult> {
    ocr::SelectionOcrHooks hooks;
    hooks.language = [settings_state] { return settings_state->language(); };
    hooks.engine = [model_dir, settings_state]() -> Result<ocr::OcrReader> {
      VX_ASSIGN_OR_RETURN(auto engine, ocr::load_ocr_engine(model_dir, settings_state->language()));
      return ocr::engine_reader(std::move(engine));
    };
    hooks.settings = [settings_state] { return ocr::ocr_text_settings(settings_state->snapshot()); };
    hooks.write_clipboard = [](const std::string& text) { return platform::set_clipboard_text(text); };
    hooks.count_recognition = [settings_state] {
      settings::record_usage(*settings_state, settings::UsageCount::Recognition);
    };
    ocr::OcrRgbaImage pixels{image.width, image.height, image.pixels};
    ocr::OcrCaptureContext context{binding.generation, binding.sequence.value_or(0), binding.append};
    VX_ASSIGN_OR_RETURN(ocr::SelectionResult result,
                        ocr::run_selection_ocr(*text_state, hooks, std::move(pixels), context));
    return capture::SelectionResult{result.text, result.characters, result.averageConfidence, result.groupItems};
  };
  ocr::start_ocr_prewarm(model_dir);
}

}  // namespace vexlo::app

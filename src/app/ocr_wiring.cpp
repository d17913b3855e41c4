// Text recognition inside the capture flow: the capture side asks through
// its services; this file answers them with the recognition service.
#include "ocr_wiring.h"

#include "ocr_commands.h"
#include "shell_internal.h"
#include "vexlo/app/shell.h"
#include "vexlo/app/tray_menu.h"
#include "vexlo/commands/app.h"
#include "vexlo/ocr/text/recognition_service.h"
#include "vexlo/platform/clipboard.h"
#include "vexlo/settings/settings_service.h"
#include "vexlo/app/program_states.h"
#include "vexlo/settings/settings_states.h"

namespace vexlo::app {
namespace {

// The returned function keeps a reference to `app`, so it must not be called once the app is gone.
// A payload that does not parse is still announced, with null as its value, so listeners get the
// event either way.
std::function<void(const std::string&)> group_emitter(commands::App& app) {
  return [&app](const std::string& payload) {
    auto value = json::parse_value(payload);
    app.emit("ocr-group-changed", value.ok() ? *value : json::Value(nullptr));
  };
}

// The capture side's neighbours with recognition built in; the screenshot
// group and recording are still to come.
// The engine loaded in the interface language, the user's settings, the
// desktop clipboard and the usage statistics.
class ProgramSelectionOcr final : public ocr::SelectionOcrHooks {
 public:
  ProgramSelectionOcr(std::shared_ptr<settings::SettingsState> settings, std::filesystem::path model_dir)
      : settings_(std::move(settings)), model_dir_(std::move(model_dir)) {}

  Language language() override { return settings_->language(); }

  // Asks for the language at each call instead of keeping the one from construction. A failed load
  // goes back as the error before any reader is made.
  Result<ocr::OcrReader> engine() override {
    VX_ASSIGN_OR_RETURN(auto engine, ocr::load_ocr_engine(model_dir_, settings_->language()));
    return ocr::engine_reader(std::move(engine));
  }

  ocr::OcrTextSettings settings() override { return ocr::ocr_text_settings(settings_->snapshot()); }

  Status write_clipboard(const std::string& text) override { return platform::set_clipboard_text(text); }

  void count_recognition() override { settings::record_usage(*settings_, settings::UsageCount::Recognition); }

 private:
  std::shared_ptr<settings::SettingsState> settings_;
  std::filesystem::path model_dir_;
};

// Answers only the recognition calls; the others fall to the base class. `text_state_` is the same
// object the recognition commands' service holds, so captures and commands act on one group and
// one last result.
class OcrCaptureServices final : public capture::UnbuiltCaptureServices {
 public:
  OcrCaptureServices(std::shared_ptr<ocr::OcrTextState> text_state, std::shared_ptr<settings::SettingsState> settings_state,
                     std::filesystem::path model_dir)
      : text_state_(std::move(text_state)), settings_state_(std::move(settings_state)), model_dir_(std::move(model_dir)) {}

  // Looks in the same folder `run_selection_ocr` loads the engine from, so the two cannot disagree
  // about where the models are.
  bool ocr_models_present(commands::App&) override { return ocr::get_model_status(model_dir_).ready; }

  // The group flag comes from the returned context, not from `into_group`. `sequence` is set only
  // inside a group: a context with key 7 in a group gives sequence 7 and append true, one outside
  // a group leaves `sequence` unset.
  capture::OcrCaptureBinding bind_ocr_capture_group(commands::App& app, bool into_group) override {
    ocr::OcrCaptureContext context = text_state_->prepare_capture_context(into_group, group_emitter(app));
    capture::OcrCaptureBinding binding;
    binding.generation = context.generation;
    if (context.group) binding.sequence = context.key;
    binding.append = context.group;
    return binding;
  }

  void emit_ocr_group_changed(commands::App& app) override { text_state_->emit_ocr_group_changed(group_emitter(app)); }

  std::optional<std::string> last_result(commands::App&) override { return text_state_->last_result(); }

  Result<capture::SelectionResult> run_selection_ocr(commands::App&, settings::SettingsStates&,
                                                     const capture::RgbaImage& image,
                                                     const capture::OcrCaptureBinding& binding) override {
    ProgramSelectionOcr hooks(settings_state_, model_dir_);
    // `image` is const, so the recognition's own picture type is built from it, and only that one
    // is moved from; the caller's image stays as it was.
    ocr::OcrRgbaImage pixels{image.width, image.height, image.pixels};
    // The reverse of `bind_ocr_capture_group`: sequence 7 becomes key 7 again, and an unset
    // sequence becomes key 0 with append false.
    ocr::OcrCaptureContext context{binding.generation, binding.sequence.value_or(0), binding.append};
    VX_ASSIGN_OR_RETURN(ocr::SelectionResult result,
                        ocr::run_selection_ocr(*text_state_, hooks, std::move(pixels), context));
    return capture::SelectionResult{result.text, result.characters, result.averageConfidence, result.groupItems};
  }

 private:
  std::shared_ptr<ocr::OcrTextState> text_state_;
  std::shared_ptr<settings::SettingsState> settings_state_;
  std::filesystem::path model_dir_;
};

}  // namespace

std::shared_ptr<capture::CaptureServices> install_ocr(commands::App& app, ProgramStates& program_states,
                                                      std::shared_ptr<settings::SettingsState> settings_state,
                                                      const std::optional<std::filesystem::path>& resources) {
  // This one folder goes to both the commands' service and the capture services.
  const std::filesystem::path model_dir = ocr::resolve_ocr_model_paths(resources);
  // One OCR text group, which keeps the last result the tray copies again.
  auto text_state = std::make_shared<ocr::OcrTextState>();
  // The callback holds `app` and `program_states` by reference, so both must outlive this service.
  // It looks up the language when the group is cleared, so the notice follows the language in
  // force then.
  program_states.ocr = std::make_shared<ocr::OcrService>(ocr::OcrService{
      text_state, model_dir, [&app, &program_states](std::uint64_t count) {
        show_notification(app, program_states, ocr_group_cleared_message(current_language(program_states), count),
                          NotificationTarget::General);
      }});
  // `text_state` may be moved from only here, after the service above took its own share.
  return std::make_shared<OcrCaptureServices>(std::move(text_state), std::move(settings_state), model_dir);
}

// An unknown resource folder does not stop the warm-up: the resolver then gets an empty option and
// decides the path itself.
void start_text_recognition_warmup() {
  auto resources = resource_dir();
  ocr::start_ocr_prewarm(
      ocr::resolve_ocr_model_paths(resources.ok() ? std::optional<std::filesystem::path>(*resources) : std::nullopt));
}

}  // namespace vexlo::app

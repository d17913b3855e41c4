/*
 * Binds the model status, group status and group clearing commands to the OCR service, and turns
 * the text group's change payloads into application events.
 */
#include "ocr_commands.h"

#include "vexlo/commands/app.h"
#include "vexlo/ocr/text/recognition_service.h"
#include "ocr_states.h"

namespace vexlo::ocr {
namespace {

using commands::Mode;
using commands::Reply;

Reply get_model_status_body(OcrService& service) {
  return Reply::json_text(write_ocr_model_status_json(get_model_status(service.model_dir)));
}

Reply get_group_status_body(OcrService& service) {
  return Reply::json_text(write_ocr_group_status_json(service.text->group_status()));
}

// The notice callback runs after the clear has returned, so the group is already empty and the
// change event comes first.
std::uint64_t clear_group_body(commands::App& app, OcrService& service) {
  const std::uint64_t count = clear_text_group(app, service);
  service.cleared(count);
  return count;
}

}  // namespace

std::uint64_t clear_text_group(commands::App& app, OcrService& service) {
  return service.text->clear_ocr_text_group([&app](const std::string& payload) {
    auto value = json::parse_value(payload);
    // A payload that does not parse is still announced, with null as its value, so listeners do
    // not miss the change.
    app.emit("ocr-group-changed", value.ok() ? *value : json::Value(nullptr));
  });
}

void register_ocr_commands(commands::CommandTable& table, OcrStates& ocr_states) {
  auto rows = table.with(ocr_states);
  rows.add("get_model_status", Mode::Main, &get_model_status_body);
  rows.add("get_group_status", Mode::Main, &get_group_status_body);
  rows.add("clear_group", Mode::Main, &clear_group_body);
}

}  // namespace vexlo::ocr

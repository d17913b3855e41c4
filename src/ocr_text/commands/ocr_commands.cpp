#include "ocr_commands.h"

#include "vexlo/ocr/text/recognition_service.h"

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

}  // namespace

void register_ocr_commands(commands::CommandTable& table) {
  table.add("get_model_status", Mode::Main, &get_model_status_body);
  table.add("get_group_status", Mode::Main, &get_group_status_body);
}

}  // namespace vexlo::ocr

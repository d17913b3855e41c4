/*
 * Builds the editor page's address, with the project as an encoded query value, and the script
 * that sends an open editor to such an address.
 */
#include "vexlo/nle/workspace/editor_page.h"

#include <exception>

#include "vexlo/core/json.h"
#include "vexlo/core/url_text.h"

namespace vexlo::nle::workspace {

std::string nle_editor_page_url(const std::optional<std::string>& project_path) {
  std::string page(kEditorPage);
  if (project_path) page += "?project=" + percent_encode_component(*project_path);
  return page;
}

Result<std::string> nle_navigate_script(std::string_view page_address) {
  std::string detail;
  try {
    // Dumping as JSON yields a quoted, escaped literal, so quotes in the address cannot end the
    // script's string early.
    detail = json::Value(std::string(page_address)).dump();
  } catch (const std::exception& e) {
    return make_error("NLE_PAGE_ADDRESS", e.what());
  }
  return "window.dispatchEvent(new CustomEvent('vexlo:nle-navigate',{detail:" + detail + "}))";
}

}  // namespace vexlo::nle::workspace

#pragma once
// The editor window's page address and the script that tells an open
// editor page to move to another one.

#include <optional>
#include <string>
#include <string_view>

#include "vexlo/core/result.h"

namespace vexlo::nle::workspace {

inline constexpr std::string_view kEditorPage = "nle.html";
inline constexpr std::string_view kEditorWindowTitle = "Vexlo NLE";

// "nle.html", or "nle.html?project=" and the path's UTF-8 bytes with every
// byte but ASCII letters, digits and "-._~" as "%XX" (upper case).
std::string nle_editor_page_url(const std::optional<std::string>& project_path);

// Dispatches the DOM event "vexlo:nle-navigate" whose detail is the page
// address, written as a JSON string; an address that is not UTF-8 cannot
// be written so and fails with the encoder's text.
Result<std::string> nle_navigate_script(std::string_view page_address);

}  // namespace vexlo::nle::workspace

#pragma once
// The message the update guardian leaves when an update could not be brought
// to a known good end. No window, settings or page of the program exist at
// that moment, so the language is the desktop session's, never the
// program's own setting.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "vexlo/core/localized.h"

namespace vexlo::update_safety {

// 1 the authentication prompt was cancelled, 2 the installer could not be
// verified or started, 3 its result is unknown, 4 it exited with an error;
// any other kind reads as 2.
struct UpdateFailureMessage {
  std::string_view title;
  std::string text;  // first paragraph, two line feeds, second paragraph
};

// Russian for a "ru…" tag, Ukrainian for "uk…", English otherwise.
Language update_failure_language(const std::optional<std::string>& system_tag);
UpdateFailureMessage update_failure_message(std::uint8_t kind, Language language);

}  // namespace vexlo::update_safety

#pragma once
// The two checks of an editor project package, used by every path that reads
// or writes one. The native side reads only `format`, `packageVersion` and
// `document.id`; the rest is carried as the page wrote it.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "vexlo/core/result.h"

namespace vexlo::image_editor {

// Decimal bytes; the messages call it "300 MB".
inline constexpr std::uint64_t kEditorProjectLimit = 300'000'000;
inline constexpr std::size_t kEditorDocumentIdMax = 80;

inline constexpr const char* kEditorProjectTooLarge = "EDITOR_PROJECT_TOO_LARGE";
inline constexpr const char* kEditorProjectInvalid = "EDITOR_PROJECT_INVALID";
inline constexpr const char* kEditorDocumentInvalid = "EDITOR_DOCUMENT_INVALID";
inline constexpr const char* kEditorProjectError = "EDITOR_PROJECT_ERROR";

inline constexpr std::string_view kTooLargeText = "Editor project exceeds the 300 MB limit";
inline constexpr std::string_view kUnsupportedFormatText = "Unsupported editor project format";

// 1 to 80 bytes of ASCII letters, digits, "_" and "-".
bool is_editor_document_id(std::string_view id);

// None, or the message: the limit, "Editor project is not valid JSON: ..."
// or "Unsupported editor project format".
std::optional<std::string> check_editor_project_text(std::string_view bytes);

// The document id, or an error whose code (and message) is one of the codes
// above.
Result<std::string> validate_editor_project_package(std::string_view bytes);

}  // namespace vexlo::image_editor

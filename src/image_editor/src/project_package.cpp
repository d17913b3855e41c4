/*
 * Recognises an editor project package from its JSON text: a size limit, then an object root with
 * the expected format name and package version. One check answers with readable text or nothing,
 * the other goes on to the document's id and answers with that id or a bare error code.
 */
#include "vexlo/image_editor/project_package.h"

#include "vexlo/core/json.h"

namespace vexlo::image_editor {
namespace {

constexpr std::string_view kFormat = "vexlo-editor-project";

// The integer 2 exactly: a fraction or exponent form (2.0, 2e0) reads as a
// float and is not the same package version.
bool is_known_package(const json::Node& root) {
  if (root.kind != json::Kind::Object) return false;
  const json::Node* format = root.find("format");
  const json::Node* version = root.find("packageVersion");
  return format && format->kind == json::Kind::String && format->string_value == kFormat && version &&
         version->kind == json::Kind::Unsigned && version->unsigned_value == 2;
}

}  // namespace

bool is_editor_document_id(std::string_view id) {
  if (id.empty() || id.size() > kEditorDocumentIdMax) return false;
  for (char c : id) {
    // Spelled-out ASCII ranges keep the answer free of the locale; "a_b-1" passes, while "a.b" and
    // "a/b" do not.
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

std::optional<std::string> check_editor_project_text(std::string_view bytes) {
  if (bytes.size() > kEditorProjectLimit) return std::string(kTooLargeText);
  auto parsed = json::parse_document(bytes);
  if (!parsed.ok()) return "Editor project is not valid JSON: " + parsed.error().message;
  if (!is_known_package(*parsed)) return std::string(kUnsupportedFormatText);
  return std::nullopt;
}

Result<std::string> validate_editor_project_package(std::string_view bytes) {
  auto code = [](const char* c) { return make_error(c, c); };
  if (bytes.size() > kEditorProjectLimit) return code(kEditorProjectTooLarge);
  auto parsed = json::parse_document(bytes);
  // Broken JSON and an unknown package share one code here, unlike in the text check above.
  if (!parsed.ok() || !is_known_package(*parsed)) return code(kEditorProjectInvalid);
  const json::Node* document = parsed->find("document");
  // A missing or non-object document leaves id null, so it is refused just like a bad id.
  const json::Node* id = document && document->kind == json::Kind::Object ? document->find("id") : nullptr;
  if (!id || id->kind != json::Kind::String || !is_editor_document_id(id->string_value))
    return code(kEditorDocumentInvalid);
  return id->string_value;
}

}  // namespace vexlo::image_editor

/*
 * Keeps each document's autosave as a file under a base folder and reads it back. Writing,
 * clearing and recovery by id all derive the file from the document id through one path function,
 * so a malformed id is refused before the disk is touched. Recovery of the latest autosave scans
 * the folder instead and needs no id. Both recoveries pass the text through the same project check
 * before handing it out.
 */
#include "vexlo/image_editor/autosave.h"

#include <algorithm>
#include <system_error>
#include <vector>

#include "vexlo/core/durable_write.h"
#include "vexlo/core/json.h"
#include "vexlo/image_editor/project_files.h"
#include "vexlo/image_editor/project_package.h"

namespace vexlo::image_editor {
namespace {

namespace fs = std::filesystem;

// The text read from `path` once it passed the project check.
Result<std::string> read_checked_autosave(const fs::path& path) {
  VX_ASSIGN_OR_RETURN(std::string text, read_editor_project_text(path));
  // The check yields an error only when it refuses; an empty result lets the text through
  // unchanged.
  if (auto refused = check_editor_project_text(text)) return editor_text_error(std::move(*refused));
  return text;
}

}  // namespace

std::string editor_project_file_json(const EditorProjectFile& file) {
  json::Writer w;
  w.begin_object().member("path", file.path).member("contents", file.contents).end_object();
  return w.take();
}

fs::path editor_autosave_dir(const fs::path& base) { return base / "editor-v2" / "autosave"; }

Result<fs::path> editor_autosave_path(const fs::path& base, std::string_view document_id) {
  // The id becomes a file name, so it is checked before it is joined. With base "data" and an
  // accepted id "abc" the result is "data/editor-v2/autosave/abc.vexlo".
  if (!is_editor_document_id(document_id)) return editor_text_error(std::string(kInvalidDocumentIdText));
  return editor_autosave_dir(base) / (std::string(document_id) + ".vexlo");
}

Status write_editor_autosave(const fs::path& base, std::string_view document_id, std::string_view project_bytes) {
  VX_ASSIGN_OR_RETURN(fs::path path, editor_autosave_path(base, document_id));
  std::error_code ec;
  fs::create_directories(path.parent_path(), ec);
  // Only the error code tells failure here: create_directories also returns false when the folder
  // already exists, which is the usual case after the first autosave.
  if (ec) return editor_text_error(ec.message());
  auto written = durable_write_file(path, project_bytes);
  if (!written.ok()) return editor_text_error(written.error().message);
  return {};
}

Status clear_editor_autosave(const fs::path& base, std::string_view document_id) {
  VX_ASSIGN_OR_RETURN(fs::path path, editor_autosave_path(base, document_id));
  std::error_code ec;
  (void)fs::symlink_status(path, ec);
  if (ec) return {};  // no file, or no access: nothing to clear
  fs::remove(path, ec);
  if (ec) return editor_text_error(ec.message());
  return {};
}

Result<std::optional<std::string>> recover_editor_autosave(const fs::path& base, std::string_view document_id) {
  VX_ASSIGN_OR_RETURN(fs::path path, editor_autosave_path(base, document_id));
  std::error_code ec;
  (void)fs::status(path, ec);
  // A path whose status fails is a success with an empty optional. A file that is there but cannot
  // be read or fails the check is an error, so a caller can tell the two apart.
  if (ec) return std::optional<std::string>();
  VX_ASSIGN_OR_RETURN(std::string text, read_checked_autosave(path));
  return std::optional<std::string>(std::move(text));
}

Result<std::optional<EditorProjectFile>> recover_latest_editor_autosave(const fs::path& base) {
  const fs::path dir = editor_autosave_dir(base);
  std::error_code ec;
  (void)fs::status(dir, ec);
  if (ec) return std::optional<EditorProjectFile>();
  fs::directory_iterator it(dir, ec);
  if (ec) return editor_text_error(ec.message());
  // The write time is stored beside the path, so the sort compares fixed values even if an
  // autosave is rewritten meanwhile.
  struct Entry {
    fs::path path;
    fs::file_time_type written;
  };
  std::vector<Entry> entries;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const fs::path& p = it->path();
    if (p.extension() != ".vexlo" || p.stem().empty()) continue;  // exactly lower-case "vexlo"
    std::error_code time_ec;
    const auto written = it->last_write_time(time_ec);
    // One file with an unreadable time is passed over and does not end the scan.
    if (time_ec) continue;
    entries.push_back({p, written});
  }
  // Newest first: files written at 10:00, 10:05 and 10:02 leave the 10:05 one in front. Equal
  // times keep the order the folder listed them in.
  std::stable_sort(entries.begin(), entries.end(),
                   [](const Entry& a, const Entry& b) { return a.written > b.written; });
  // Only the newest is recovered: a failure of it is the answer, and an
  // older autosave (another document's, or an earlier state) is not offered
  // in its place.
  if (entries.empty()) return std::optional<EditorProjectFile>();
  const Entry& newest = entries.front();
  VX_ASSIGN_OR_RETURN(std::string text, read_checked_autosave(newest.path));
  return std::optional<EditorProjectFile>(EditorProjectFile{newest.path.string(), std::move(text)});
}

}  // namespace vexlo::image_editor

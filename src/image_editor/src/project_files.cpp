/*
 * Reads editor project files and saves them under two nested update leases. A save starts the
 * outer lease, then asks for the destination, checks its extension, resolves links, reserves it,
 * and takes an inner lease on that exact file around the durable write. The inner lease is settled
 * before the outer one, and a path is returned only when the write and both leases succeeded.
 * Reading follows links, bounds the size and accepts only NUL-free UTF-8, without parsing the
 * JSON.
 */
#include "vexlo/image_editor/project_files.h"

#include <system_error>

#include "utf8_text.h"
#include "vexlo/core/bounded_read.h"
#include "vexlo/core/durable_write.h"
#include "vexlo/core/text.h"
#include "vexlo/image_editor/project_package.h"
#include "vexlo/runtime/publication.h"

namespace vexlo::image_editor {
namespace {

namespace fs = std::filesystem;
namespace us = update_safety;

Error os_error(const std::error_code& ec) { return editor_text_error(ec.message()); }

// Appends a later failure to an earlier one.
std::string with_cleanup(std::string earlier, const std::string& cleanup) {
  return std::move(earlier) + "; cleanup: " + cleanup;
}

// Steps after lease A is running: the choice of the destination, its
// checks and reservation, lease B and the durable write.
Result<fs::path> write_under_leases(const us::UpdateSafety& safety, std::string_view label,
                                    const EditorSaveDestination& steps, std::string_view bytes) {
  VX_ASSIGN_OR_RETURN(fs::path target, steps.choose());
  // Refused before the path is resolved, so a wrong extension reserves nothing and creates no
  // directory.
  VX_TRY(check_editor_project_extension(target));
  VX_ASSIGN_OR_RETURN(fs::path destination, resolve_editor_project_path(target));
  VX_TRY(steps.reserve(destination));
  const fs::path parent = destination.parent_path();
  if (parent.empty()) return editor_text_error("Editor file has no parent directory");
  std::error_code ec;
  // Resolving has already found the parent for a file that does not exist yet, so this matters
  // only if the directory has gone since.
  fs::create_directories(parent, ec);
  if (ec) return os_error(ec);
  auto parts = runtime::split_destination_path(destination.string());
  if (!parts.ok()) return editor_text_error(parts.error().message);
  // This lease names the destination as its resource, with a key taken from the resolved path, so
  // it cannot begin until the choice is made; the outer lease names no file.
  auto lease = safety.begin_witnessed_update_lease(std::nullopt, us::OwnedResource(parts->key, 0), label);
  if (!lease.ok()) return editor_text_error(editor_update_safety_error(lease.error()));
  us::UpdateLease held = std::move(lease).value();
  // A lease that did not start is released; once started it has to be completed instead. The
  // release result is dropped so the start error is the one reported.
  if (auto started = us::run_under_update_lease(held); !started.ok()) {
    (void)us::release_update_lease(std::move(held));
    return editor_text_error(editor_update_safety_error(started.error()));
  }
  Status written = durable_write_file(destination, bytes);
  // The second argument says whether the work failed. Completion comes before either error is
  // looked at, so a failed write settles its lease too.
  auto completed = us::complete_update_lease(std::move(held), !written.ok());
  if (!written.ok()) {
    std::string text = written.error().message;
    if (!completed.ok()) text = with_cleanup(std::move(text), editor_update_safety_error(completed.error()));
    return editor_text_error(std::move(text));
  }
  // A lease left open would count as work in progress for an update: the
  // save is then reported as failed (the file is written) and not bound.
  if (!completed.ok()) return editor_text_error(editor_update_safety_error(completed.error()));
  return destination;
}

}  // namespace

Error editor_text_error(std::string text) { return make_error(kEditorProjectError, std::move(text)); }

Result<std::string> read_editor_project_text(const fs::path& path) {
  std::error_code ec;
  const auto size = fs::file_size(path, ec);  // follows links
  if (ec) return os_error(ec);
  if (size > kEditorProjectLimit) return editor_text_error(std::string(kTooLargeText));
  // The bounded reader refuses a link as the last component, so read the
  // file the link names; the reply still names the path as given.
  fs::path target = fs::canonical(path, ec);
  if (ec) return os_error(ec);
  auto text = vexlo::fs::read_file_bounded(target, kEditorProjectLimit);
  if (!text.ok()) {
    // A file that grew past the limit after its size was taken.
    if (text.error().code == vexlo::fs::kFileTooLarge) return editor_text_error(std::string(kTooLargeText));
    return editor_text_error(text.error().message);
  }
  if (!is_nul_free_utf8(*text))
    return editor_text_error("stream did not contain valid UTF-8");
  return text;
}

Result<fs::path> resolve_editor_project_path(const fs::path& path) {
  std::error_code ec;
  // An existing file resolves completely, links included, so different spellings of it give one
  // path and one lease key.
  if (fs::exists(path, ec)) {
    fs::path canonical = fs::canonical(path, ec);
    if (ec) return os_error(ec);
    return canonical;
  }
  const fs::path parent = path.parent_path();
  if (parent.empty()) return make_error(kEditorParentMissing, kEditorParentMissing);
  const fs::path name = path.filename();
  if (name.empty() || name == "." || name == "..")
    return make_error(kEditorFilenameMissing, kEditorFilenameMissing);
  fs::path canonical = fs::canonical(parent, ec);
  if (ec) return os_error(ec);
  // For "link/new.vexlo" with link naming /data, this gives "/data/new.vexlo": the folder is
  // resolved, the missing file keeps its name.
  return canonical / name;
}

Status check_editor_project_extension(const fs::path& path) {
  const std::string name = path.filename().string();
  const auto dot = name.rfind('.');
  // "plan.v2.VEXLO" passes, as only the text after the last dot counts and case is ignored; "plan"
  // and a bare ".vexlo" are refused.
  if (dot == std::string::npos || dot == 0 || !equals_ascii_case_insensitive(name.substr(dot + 1), "vexlo"))
    return editor_text_error("Project path must use the .vexlo extension");
  return {};
}

std::string editor_update_safety_error(const Error& error) {
  return us::error_message_text("Editor update safety", error);
}

Result<fs::path> save_editor_project_as(const us::UpdateSafety& safety, std::string_view label,
                                        const fs::path& target, std::string_view bytes) {
  const EditorSaveDestination named{[target]() -> Result<fs::path> { return target; }};
  return save_editor_project_as(safety, label, named, bytes);
}

Result<fs::path> save_editor_project_as(const us::UpdateSafety& safety, std::string_view label,
                                        const EditorSaveDestination& destination, std::string_view bytes) {
  // Begun before the destination is chosen, so time spent choosing is covered as well.
  auto lease = safety.begin_update_lease(us::TaskKind::Sidecar, label);
  if (!lease.ok()) return editor_text_error(editor_update_safety_error(lease.error()));
  us::UpdateLease whole = std::move(lease).value();
  if (auto started = us::run_under_update_lease(whole); !started.ok()) {
    (void)us::release_update_lease(std::move(whole));
    return editor_text_error(editor_update_safety_error(started.error()));
  }
  Result<fs::path> outcome = write_under_leases(safety, label, destination, bytes);
  auto completed = us::complete_update_lease(std::move(whole), !outcome.ok());
  if (completed.ok()) return outcome;
  const std::string lease_text = editor_update_safety_error(completed.error());
  // The lease's failure takes the place of a written path.
  if (outcome.ok()) return editor_text_error(lease_text);
  // With both failed the reply reads like "write text; cleanup: lease text", keeping the first
  // cause in front.
  return editor_text_error(with_cleanup(outcome.error().message, lease_text));
}

}  // namespace vexlo::image_editor

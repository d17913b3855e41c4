/*
 * Tests a folder by creating, closing and removing a file in it; a failed open or create becomes
 * one localized refusal naming the folder.
 */
#include "folder_check.h"

#include "vexlo/core/file_at.h"
#include "vexlo/core/ids.h"

namespace vexlo::settings {

namespace {

constexpr LocalizedText kNotWritable{"Vexlo не может сохранять файлы в этой папке", "Vexlo не може зберігати файли в цій теці",
                                     "Vexlo cannot save files in this folder"};

Error refusal(const std::filesystem::path& folder, Language language) {
  return make_error(kFolderNotWritable, std::string(kNotWritable.in(language)) + ": " + folder.string());
}

}  // namespace

Status check_folder_writable(const std::filesystem::path& folder, Language language) {
  // Create and unlink share this handle, so both reach the same directory even if the path changes
  // meanwhile.
  auto dir = fs::open_dir(folder);
  if (!dir.ok()) return refusal(folder, language);
  // A failure here passes through as its own error, since it says nothing about the folder.
  VX_ASSIGN_OR_RETURN(auto suffix, random_hex(8));
  // A name of its own: never one of the user's files, and never left behind.
  const std::string probe = ".vexlo-write-check-" + suffix;
  auto created = fs::create_new_at(dir->get(), probe, 0600);
  if (!created.ok()) return refusal(folder, language);
  created->reset();
  (void)fs::unlink_at(dir->get(), probe);
  return ok_status();
}

}  // namespace vexlo::settings

/*
 * Lets the user pick a project folder and admits it for use. The picked folder is first classified
 * by its type, extension and document, and only a readable package goes on to have its media root
 * approved and its grant registered. Cancelling gives an empty success, while a rejected folder
 * gives an error in the user's language.
 */
#include "vexlo/nle/workspace/project_choice.h"

#include <sys/stat.h>

#include "vexlo/media/grant_store.h"
#include "vexlo/media/media_grants.h"
#include "vexlo/nle/packages/document_recovery.h"
#include "vexlo/nle/packages/package_files.h"

namespace vexlo::nle::workspace {

using vexlo::nle::packages::has_package_extension;
using vexlo::nle::packages::read_nle_document_file;

namespace {

Error choice_error(const LocalizedText& text, Language language) {
  return make_error("NLE_PROJECT_CHOICE", std::string(text.in(language)));
}

}  // namespace

// The checks run from cheap to costly: a plain file or a wrong extension is NotPackage before
// project.json is read, and Damaged is kept for a folder that looks like a package but whose
// document fails to read.
NlePackageCheck open_nle_package_document(const std::filesystem::path& folder) {
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || !has_package_extension(folder))
    return NlePackageCheck::NotPackage;
  if (!read_nle_document_file(folder / "project.json").ok()) return NlePackageCheck::Damaged;
  return NlePackageCheck::Package;
}

Status check_package_media_approval(media::PackageMediaApprovals& approvals, const std::filesystem::path& package) {
  VX_TRY(media::approve_package_root(approvals, package.string()));
  VX_ASSIGN_OR_RETURN(media::MediaGrantStore store, media::resolve_local_media_grants_dir());
  // Saved by the registration; the store's lock goes with `store`.
  return media::register_grant_project(store, package.string());
}

Result<std::optional<std::string>> choose_nle_project_path(media::PackageMediaApprovals& approvals,
                                                           Language language, const NleFolderPicker& pick) {
  std::optional<std::string> chosen = pick(std::string(kChooseProjectTitle.in(language)));
  if (!chosen) return std::optional<std::string>();
  switch (open_nle_package_document(*chosen)) {
    case NlePackageCheck::NotPackage: return choice_error(kNotAProjectText, language);
    case NlePackageCheck::Damaged: return choice_error(kDamagedProjectText, language);
    case NlePackageCheck::Package: break;
  }
  // Approval comes after the classification, so a folder rejected above gains no media access.
  VX_TRY(check_package_media_approval(approvals, *chosen));
  return chosen;
}

}  // namespace vexlo::nle::workspace

#pragma once
// The reels project's side of the editor window's document update
// protocol: the owner the editor window mounts for an open reels package,
// the change reports, the preparation save, retirement, and the lookup by
// which an ordinary save writes through that owner. The owner is the
// editor's document owner with the reels profile (reels.json alone, the
// working timeline's id as part of the identity); its refusals reach the
// page in the "REELS_UPDATE_" family, while the owners' shared gate keeps
// its "NLE_UPDATE_WINDOW_OWNER_" codes.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "vexlo/core/json.h"
#include "vexlo/nle/reels/reels_services.h"
#include "vexlo/nle/saving/close_hold.h"
#include "vexlo/update_safety/install_preflight.h"

namespace vexlo::nle::reels {

using vexlo::nle::saving::NleCloseToken;
using vexlo::nle::saving::OwnerRef;
using vexlo::nle::saving::PreparationWitness;

// An owner refusal in the reels family: "NLE_UPDATE_X" becomes
// "REELS_UPDATE_X"; any other text is kept.
Error reels_code(Error refusal);

// {"snapshotBinding":true,"version":1}
Result<std::string> reels_update_capabilities(const ReelsServices& s, std::string_view label);
// The owner id.
Result<std::string> reels_update_mount(const ReelsServices& s, std::string_view label,
                                           const std::string& project_path, std::uint64_t generation,
                                           const json::Value& project, bool committed);
// `project` null: no snapshot, the generation alone.
Status reels_update_changed(const ReelsServices& s, std::string_view label, std::string_view owner_id,
                                std::uint64_t generation, const json::Value& project, bool committed);
Status reels_update_prepare(const ReelsServices& s, std::string_view label, std::string_view owner_id,
                                std::string_view operation_id, std::uint64_t generation, const json::Value& project);
Status reels_update_retire(const ReelsServices& s, std::string_view label, std::string_view owner_id,
                               bool discard);

// The live owner the window mounted for this (canonical) package.
Result<OwnerRef> reels_owner_for_package(const ReelsServices& s, std::string_view label,
                                             const std::filesystem::path& canonical_package);

// The update close hold of the mounted reels project, for the install
// preflight: as the editor document's, on reels.json.
Result<std::unique_ptr<NleCloseToken>> hold_reels_owner_for_update(const ReelsServices& s,
                                                                       std::uint64_t running_operation,
                                                                       const PreparationWitness& witness);
update_safety::InstallStep reels_document_close_step(ReelsServices s, std::uint64_t running_operation,
                                                     PreparationWitness witness);

}  // namespace vexlo::nle::reels

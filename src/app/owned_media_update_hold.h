#pragma once
// The saved packages' media held for an update's exit: the editor project
// and the reels project the preflight closed are held, with every file
// their saved documents rely on, against the grant store as the saves left
// it, and proved unchanged again just before installing. A project saved
// one way and found another on disk refuses the update instead of letting
// the new build open something the user never saved.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "vexlo/media/grant_store.h"
#include "vexlo/nle/saving/close_hold.h"
#include "vexlo/update_safety/editor_update_gates.h"
#include "vexlo/update_safety/install_preflight.h"
#include "vexlo/update_safety/update_safety.h"

namespace vexlo::app {

// The grant store loaded once for an update's exit: every media hold of
// the exit keeps the store locked until the install, and one process cannot
// load it twice, so each hold gets a share of this one load. The load
// itself goes once the holds are built; the lock lasts while a hold does.
class InstallGrantStore {
 public:
  Result<media::MediaGrantStore> share();

 private:
  std::optional<media::MediaGrantStore> loaded_;
};

// The reels project's own media; nothing to hold when its document uses
// none. The close token must outlive the step's one call.
update_safety::InstallStep reels_owned_media_step(const nle::saving::NleCloseToken& reels,
                                                  const update_safety::UpdateSafety& safety, std::uint64_t operation,
                                                  std::shared_ptr<InstallGrantStore> grants);

// The editor project's media, held only when the grant store's saved
// selection is this very package.
update_safety::InstallStep editor_owned_media_step(const nle::saving::NleCloseToken& editor,
                                                   const update_safety::UpdateSafety& safety, std::uint64_t operation,
                                                   std::shared_ptr<InstallGrantStore> grants);

// The package the editor last saved for an update, as the grant store
// recorded it and the disk still shows it: the selection the editor
// project's holds are checked against.
Result<std::filesystem::path> saved_nle_selection(InstallGrantStore& grants);

// The editor's job table frozen for the update, but only while the held
// editor project is the saved selection: no project held, the project or
// the selection gone, or the two different refuse with the step's code.
// `editor` is null when no editor project is held; it must outlive the
// step's one call.
update_safety::InstallStep nle_jobs_step(const nle::saving::NleCloseToken* editor, std::filesystem::path selection,
                                         std::shared_ptr<update_safety::JobUpdateGate> gate);

}  // namespace vexlo::app

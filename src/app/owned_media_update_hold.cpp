/*
 * Builds the steps that hold an editor or reels project for an update's install. Each step is a
 * function run later: it proves the closed document still as saved, does its work, then proves the
 * document again, so a change made meanwhile gives an error instead of a hold. The two media steps
 * draw on one shared grant store and wrap what they get in a hold that is verified once more
 * before installing. A step ends in a hold, in an error code, or, for reels without media, in a
 * null pointer that means success with nothing to keep.
 */
#include "owned_media_update_hold.h"

#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include "vexlo/media/grant_store.h"
#include "vexlo/media/media_grants.h"
#include "vexlo/media/produced_media_hold.h"
#include "vexlo/nle/reels/reels_update.h"
#include "vexlo/update_safety/editor_install_steps.h"

namespace vexlo::app {
namespace {

namespace us = update_safety;
using HoldResult = Result<std::unique_ptr<us::InstallHold>>;

// Keeps the package folders, the document and every held file open, and
// the grant store locked, until the set lets it go.
class OwnedMediaHold final : public us::InstallHold {
 public:
  OwnedMediaHold(media::ProducedMediaHold hold, std::uint64_t operation)
      : hold_(std::move(hold)), operation_(operation) {}
  // Verifies against the same operation number the hold was taken for; only the error matters
  // here, so a successful result's value is dropped.
  Status check_before_install() override {
    VX_TRY(media::verify_produced_media(hold_, operation_));
    return {};
  }

 private:
  media::ProducedMediaHold hold_;
  std::uint64_t operation_;
};

HoldResult kept(media::ProducedMediaHold hold, std::uint64_t operation) {
  return std::unique_ptr<us::InstallHold>(std::make_unique<OwnedMediaHold>(std::move(hold), operation));
}

// `canonical` follows symbolic links, removes dot parts and needs the path to exist. Each failure
// it reports, not just a missing folder, becomes an empty result, which `held_is_selection`
// reports as missing.
std::optional<std::filesystem::path> resolved(const std::filesystem::path& path) {
  std::error_code ec;
  auto canonical = std::filesystem::canonical(path, ec);
  if (ec) return std::nullopt;
  return canonical;
}

// The close the media are held for still holds its saved document.
Status close_still_held(const nle::saving::NleCloseToken& token, bool reels) {
  // `reels` changes only how a failure is named: the check is the same, but the reels error is
  // first translated to its own code.
  auto checked = nle::saving::verify_nle_close_token(token);
  if (checked.ok()) return {};
  if (reels) return code_only(nle::reels::reels_code(std::move(checked).error()).code);
  return code_only(std::move(checked).error().code);
}

// The held project's package is the selection, compared as canonical
// paths so another spelling of the same folder still matches; its
// canonical path. The codes are `prefix` followed by what failed.
Result<std::filesystem::path> held_is_selection(const nle::saving::NleCloseToken& token, const std::filesystem::path& selection,
                                                std::string_view prefix) {
  // With the prefix "NLE_UPDATE_JOBS_", two existing but different folders give
  // "NLE_UPDATE_JOBS_SELECTION_CHANGED". The project's folder is resolved first, so when both are
  // gone the code ends in "ROOT_MISSING".
  const auto root = resolved(token.owner()->package_path());
  if (!root) return code_only(std::string(prefix) + "ROOT_MISSING");
  const auto selected = resolved(selection);
  if (!selected) return code_only(std::string(prefix) + "SELECTION_MISSING");
  if (*root != *selected) return code_only(std::string(prefix) + "SELECTION_CHANGED");
  return *root;
}

}  // namespace

// The first call loads the store and later ones share it. A failed load leaves `loaded_` empty, so
// the next call tries again.
Result<media::MediaGrantStore> InstallGrantStore::share() {
  if (!loaded_) {
    VX_ASSIGN_OR_RETURN(auto store, media::resolve_local_media_grants_dir());
    loaded_.emplace(std::move(store));
  }
  return media::share_media_grant_store(*loaded_);
}

// Only the path leaves this function; its own share of the store ends on return.
Result<std::filesystem::path> saved_nle_selection(InstallGrantStore& grants) {
  VX_ASSIGN_OR_RETURN(auto store, grants.share());
  VX_ASSIGN_OR_RETURN(auto selection, media::verify_saved_nle_selection(store));
  return std::filesystem::path(std::move(selection));
}

us::InstallStep nle_jobs_step(const nle::saving::NleCloseToken* editor, std::filesystem::path selection,
                              std::shared_ptr<us::JobUpdateGate> gate) {
  // `selection` is fixed when the step is made, whereas the editor's media step reads it from the
  // store when it runs.
  return [editor, selection = std::move(selection), gate = std::move(gate)]() -> HoldResult {
    if (!editor || !editor->snapshot()) return code_only("NLE_UPDATE_JOBS_DOCUMENT_MISSING");
    VX_TRY(close_still_held(*editor, false));
    VX_TRY(held_is_selection(*editor, selection, "NLE_UPDATE_JOBS_"));
    // `jobs_inventory_step` itself returns a step, which is called at once. If a check below
    // fails, `frozen` is destroyed on the way out.
    VX_ASSIGN_OR_RETURN(auto frozen, us::jobs_inventory_step(gate)());
    // Nothing may have moved while the table froze: the document still as
    // saved, the table still at the frozen generation.
    VX_TRY(close_still_held(*editor, false));
    VX_TRY(frozen->check_before_install());
    return frozen;
  };
}

us::InstallStep reels_owned_media_step(const nle::saving::NleCloseToken& reels, const us::UpdateSafety& safety,
                                       std::uint64_t operation, std::shared_ptr<InstallGrantStore> grants) {
  // The token is captured as a pointer, while `safety` is captured by value, so the step does not
  // depend on the caller's reference to it.
  return [token = &reels, safety, operation, grants = std::move(grants)]() -> HoldResult {
    if (!token->snapshot()) return code_only("REELS_OWNED_MEDIA_OWNER_MISSING");
    VX_TRY(close_still_held(*token, true));
    VX_ASSIGN_OR_RETURN(auto store, grants->share());
    VX_ASSIGN_OR_RETURN(auto held,
                        media::check_saved_reels_document(std::move(store), safety, operation,
                                                          token->owner()->package_path().string(), *token->snapshot()));
    // Comes before the test for an empty hold, so a document without media must also be unchanged
    // for the step to succeed.
    VX_TRY(close_still_held(*token, true));
    if (!held) return std::unique_ptr<us::InstallHold>();
    return kept(std::move(*held), operation);
  };
}

us::InstallStep editor_owned_media_step(const nle::saving::NleCloseToken& editor, const us::UpdateSafety& safety,
                                        std::uint64_t operation, std::shared_ptr<InstallGrantStore> grants) {
  return [token = &editor, safety, operation, grants = std::move(grants)]() -> HoldResult {
    if (!token->snapshot()) return code_only("PRESENTATION_OWNED_MEDIA_NLE_OWNER_MISSING");
    VX_TRY(close_still_held(*token, false));
    VX_ASSIGN_OR_RETURN(auto store, grants->share());
    // The package the editor last saved for an update, as the store recorded it.
    auto selection = media::verify_saved_nle_selection(store);
    // Without a verified selection the step fails; unlike the reels step, it has no outcome with
    // nothing to hold.
    VX_TRY(selection);
    VX_ASSIGN_OR_RETURN(auto root, held_is_selection(*token, *selection, "PRESENTATION_OWNED_MEDIA_"));
    // Gets the canonical `root`, not the spelling in the token or the store. `store` is moved only
    // now, because the selection had to be read from it first.
    VX_ASSIGN_OR_RETURN(auto held, media::check_saved_project_assets(std::move(store), safety, operation, root.string(),
                                                                     *token->snapshot()));
    VX_TRY(close_still_held(*token, false));
    return kept(std::move(held), operation);
  };
}

}  // namespace vexlo::app

#include "owned_media_update_hold.h"

#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include "vexlo/media/grant_store.h"
#include "vexlo/media/media_grants.h"
#include "vexlo/media/produced_media_hold.h"
#include "vexlo/nle/reels/reels_update.h"

namespace vexlo::app {
namespace {

namespace us = update_safety;
using Text = Result<void, std::string>;
using HoldResult = Result<std::unique_ptr<us::InstallHold>, std::string>;

std::string code_of(const Error& error) { return error.message.empty() ? error.code : error.message; }

// Keeps the package folders, the document and every held file open, and
// the grant store locked, until the set lets it go.
class OwnedMediaHold final : public us::InstallHold {
 public:
  OwnedMediaHold(media::ProducedMediaHold hold, std::uint64_t operation)
      : hold_(std::move(hold)), operation_(operation) {}
  Text check_before_install() override {
    if (auto verified = media::verify_produced_media(hold_, operation_); !verified.ok())
      return code_of(verified.error());
    return {};
  }

 private:
  media::ProducedMediaHold hold_;
  std::uint64_t operation_;
};

HoldResult kept(media::ProducedMediaHold hold, std::uint64_t operation) {
  return std::unique_ptr<us::InstallHold>(std::make_unique<OwnedMediaHold>(std::move(hold), operation));
}

std::optional<std::filesystem::path> resolved(const std::filesystem::path& path) {
  std::error_code ec;
  auto canonical = std::filesystem::canonical(path, ec);
  if (ec) return std::nullopt;
  return canonical;
}

// The close the media are held for still holds its saved document.
Text close_still_held(const nle::NleCloseToken& token, bool reels) {
  auto checked = nle::verify_nle_close_token(token);
  if (checked.ok()) return {};
  if (reels) return nle::reels::reels_code(std::move(checked).error()).text;
  return std::move(checked).error().text;
}

}  // namespace

us::InstallStep reels_owned_media_step(const nle::NleCloseToken& reels, const us::UpdateSafety& safety,
                                       std::uint64_t operation) {
  return [token = &reels, safety, operation]() -> HoldResult {
    if (!token->snapshot()) return std::string("REELS_OWNED_MEDIA_OWNER_MISSING");
    VX_TRY(close_still_held(*token, true));
    auto store = media::resolve_local_media_grants_dir();
    if (!store.ok()) return code_of(store.error());
    auto held = media::check_saved_reels_document(std::move(*store), safety, operation,
                                                  token->owner()->package_path().string(), *token->snapshot());
    if (!held.ok()) return code_of(held.error());
    VX_TRY(close_still_held(*token, true));
    if (!*held) return std::unique_ptr<us::InstallHold>();
    return kept(std::move(**held), operation);
  };
}

us::InstallStep editor_owned_media_step(const nle::NleCloseToken& editor, const us::UpdateSafety& safety,
                                        std::uint64_t operation) {
  return [token = &editor, safety, operation]() -> HoldResult {
    if (!token->snapshot()) return std::string("PRESENTATION_OWNED_MEDIA_NLE_OWNER_MISSING");
    VX_TRY(close_still_held(*token, false));
    auto store = media::resolve_local_media_grants_dir();
    if (!store.ok()) return code_of(store.error());
    // The package the editor last saved for an update, as the store recorded it.
    auto selection = media::verify_saved_nle_selection(*store);
    if (!selection.ok()) return code_of(selection.error());
    const auto root = resolved(token->owner()->package_path());
    if (!root) return std::string("PRESENTATION_OWNED_MEDIA_ROOT_MISSING");
    const auto selected = resolved(*selection);
    if (!selected) return std::string("PRESENTATION_OWNED_MEDIA_SELECTION_MISSING");
    if (*root != *selected) return std::string("PRESENTATION_OWNED_MEDIA_SELECTION_CHANGED");
    auto held = media::check_saved_project_assets(std::move(*store), safety, operation, root->string(),
                                                  *token->snapshot());
    if (!held.ok()) return code_of(held.error());
    VX_TRY(close_still_held(*token, false));
    return kept(std::move(*held), operation);
  };
}

}  // namespace vexlo::app

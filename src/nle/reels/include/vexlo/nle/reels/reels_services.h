#pragma once
// What the reels operations work with: the editor's saving services (update
// safety, the window inventory, the owners and their gate), the reels
// document sessions, the windows' native handles, and the media approvals
// of the packages a window opens.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "vexlo/media/grant_store.h"
#include "vexlo/media/local_media_registry.h"
#include "vexlo/media/package_approvals.h"
#include "vexlo/nle/saving/document_sessions.h"
#include "vexlo/nle/saving/window_owners.h"

namespace vexlo::nle::reels {

using vexlo::nle::saving::DocumentSessionRegistry;
using vexlo::nle::saving::NleSavingServices;

// The one session registry of reels documents in the process (a managed
// state of its own, apart from the editor documents' registry).
struct ReelsSessionRegistry {
  std::shared_ptr<DocumentSessionRegistry> registry = std::make_shared<DocumentSessionRegistry>();
};

struct ReelsServices {
  NleSavingServices saving;
  std::shared_ptr<DocumentSessionRegistry> sessions;
  // The window's native handle (its X11 window id); none when the window
  // has none, as every window has until the program's side is wired.
  std::function<std::optional<std::uint64_t>(std::string_view label)> native_handle =
      [](std::string_view) -> std::optional<std::uint64_t> { return std::nullopt; };
  std::shared_ptr<media::PackageMediaApprovals> approvals;
  std::shared_ptr<media::LocalMediaRegistry> registry;
  // The program's media grant store.
  std::function<Result<media::MediaGrantStore>()> load_grants = [] { return media::resolve_local_media_grants_dir(); };
};

}  // namespace vexlo::nle::reels

#pragma once
// The reels side of the document sessions: a window's session keyed by its
// label and native handle, the project identity a document is known by, the
// canonical package paths, and the claim by which the commands that write
// into an existing package take the document of that package.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "vexlo/core/json.h"
#include "vexlo/nle/reels/reels_services.h"

namespace vexlo::nle::reels {

using vexlo::nle::saving::DocumentIdentity;
using vexlo::nle::saving::DocumentWriteGuard;

struct ReelsIdentity {
  std::string project_id;
  std::string working_id;
};

// "Invalid project identity" unless "id" is text, "Invalid working
// identity" unless "working"."id" is.
Result<ReelsIdentity> reels_project_identity(const json::Value& project);
// The identity as the session registry keys it.
DocumentIdentity session_identity(const ReelsIdentity& identity);

// "<label>:0x<hex>".
std::string reels_window_key(std::string_view label, std::uint64_t handle);
// The window's session: "REELS_WINDOW_UNAVAILABLE" without a native handle,
// "REELS_SESSION_EXHAUSTED". A new window instance of a label ends the
// sessions of the label's earlier instances, which are gone.
Result<std::uint64_t> window_reels_session(const ReelsServices& s, std::string_view label);

// The path made canonical (it must exist): the system's text otherwise.
Result<std::filesystem::path> canonical_existing(const std::filesystem::path& path);
// The canonical parent joined with the final name: "Invalid project parent",
// "Invalid project filename", the system's text.
Result<std::filesystem::path> canonical_package_path(const std::filesystem::path& path);

// The package's document bound for the window: "REELS_PROJECT_REQUIRED" when
// it has no reels.json, the reader's and the binding's refusals.
Result<DocumentWriteGuard> claim_reels_package_for_window(const ReelsServices& s, std::string_view label,
                                                              const std::filesystem::path& package);

}  // namespace vexlo::nle::reels

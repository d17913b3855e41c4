#pragma once
// The install ticket: proof, at the moment it is made, that the published
// candidate is exactly the pending install, with the installer file held
// open so it cannot be swapped afterwards, and the binding that the program
// hands to its update guardian and the guardian checks before installing.

#include <cstdint>
#include <filesystem>
#include <string>

#include "vexlo/updater/envelope_verify.h"
#include "vexlo/updater/guardian_records.h"
#include "vexlo/updater/update_files.h"
#include "vexlo/updater/update_records.h"

namespace vexlo::updater {

struct InstallTicket {
  std::string target_version;
  std::filesystem::path artifact_path;  // "candidate.artifact" in the checkpoint folder
  VerifiedRelease release;              // verified again when the ticket was made
  HandoffBinding binding;
  CheckedFile artifact;                 // a duplicate of the slot's open artifact
  std::uint64_t artifact_size = 0;
};

HandoffBinding build_guardian_binding(const Head& running, const std::string& policy, const Target& target,
                                      std::string_view envelope);

// The last check before the installer starts: the held descriptor is still
// the plain file at the artifact path and its bytes are still the verified
// release's (its codes), then `start` runs with the descriptor.
Status recheck_ticket_artifact(const InstallTicket& ticket);

}  // namespace vexlo::updater

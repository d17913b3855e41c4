#pragma once
// The editor page's own writes into an open package: a save of
// "project.json", a recovery checkpoint, and one journal line per edit.
// Each finds the owner the editor window mounted for the package and writes
// through it, so a write lands only when it carries exactly the state the
// page last reported as committed.

#include <cstdint>
#include <string>
#include <string_view>

#include "vexlo/core/json.h"
#include "vexlo/nle/saving/window_owners.h"

namespace vexlo::nle::saving {

Status nle_save_project(const NleSavingServices& s, std::string_view label, const std::string& project_path,
                            const json::Value& document);
// The checkpoint file's path.
Result<std::string> nle_checkpoint_project(const NleSavingServices& s, std::string_view label,
                                               const std::string& project_path, const json::Value& document);
// The patches of one edit, leading the package's newest state to `revision`.
Status nle_append_recovery_journal(const NleSavingServices& s, std::string_view label,
                                       const std::string& project_path, std::uint64_t revision,
                                       const json::Value& patches);

}  // namespace vexlo::nle::saving

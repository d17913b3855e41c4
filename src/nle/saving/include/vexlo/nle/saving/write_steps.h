#pragma once
// The four ways the package writer puts bytes into a package, each under
// the package's recovery lock: a checkpoint (then the journal emptied), a
// save of "project.json" with the journal emptied, a save of "project.json"
// alone, and one journal line. Whole files are replaced atomically; a
// journal line is appended, line feed included, in one write and flushed.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "vexlo/core/json.h"
#include "vexlo/nle/saving/update_codes.h"

namespace vexlo::nle::saving {

// The checkpoint file's path as text.
Result<std::string> write_recovery_checkpoint(const std::filesystem::path& package, std::uint64_t revision,
                                                  std::string_view bytes);
Status write_saved_project_and_reset_journal(const std::filesystem::path& project_file,
                                                 const std::filesystem::path& journal_file,
                                                 const json::Value& document);
Status write_project_file(const std::filesystem::path& package, const json::Value& document);

// A record that a crash or a full disk left without its line feed is cut
// off first: continued by this line it would make both unreadable, and the
// rebuild stops at the first line that is not JSON.
Status append_recovery_journal_line(const std::filesystem::path& package, std::uint64_t revision,
                                        const json::Value& patches);

}  // namespace vexlo::nle::saving

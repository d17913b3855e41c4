#pragma once
// Removal of the temporaries a killed durable write leaves behind.
//
// Only our own leftovers go: regular files named ".vexlo-save-{pid}-{seq}.tmp"
// whose process no longer exists. A name of any other form, a link, a folder,
// and the temporary of a process that is still alive (this one included, whose
// other threads may be writing it) all stay.

#include <cstddef>
#include <filesystem>

#include "vexlo/core/result.h"

namespace vexlo {

// How many leftovers were removed from the open folder `dir`.
Result<std::size_t> sweep_durable_temporaries_at(int dir);
Result<std::size_t> sweep_durable_temporaries(const std::filesystem::path& folder);

}  // namespace vexlo

#pragma once
// Removal of the temporaries a killed durable write leaves behind.
//
// Only our own leftovers go: regular files named ".vexlo-save-{pid}-{seq}.tmp"
// whose process no longer exists. A name of any other form, a link, a folder,
// and the temporary of a process that is still alive (this one included, whose
// other threads may be writing it) all stay.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "vexlo/core/result.h"

namespace vexlo {

// How many leftovers were removed from the open folder `dir`.
Result<std::size_t> sweep_durable_temporaries_at(int dir);
Result<std::size_t> sweep_durable_temporaries(const std::filesystem::path& folder);

// The writing process of a temporary's name, none when the name is not one
// of that writer's temporaries.
using TemporaryOwner = std::optional<std::uint64_t> (*)(std::string_view name);
// The same sweep for another writer's naming: regular files whose `owner`
// process no longer exists.
Result<std::size_t> sweep_dead_temporaries_at(int dir, TemporaryOwner owner);

}  // namespace vexlo

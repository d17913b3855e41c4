#pragma once
// Durable publication of files the program produces (screenshot-group
// images, reels images and sounds, captions documents): a reader never sees
// a partly written file under the destination name, nothing existing is
// ever replaced, and a failure says whether it left a file of its own
// behind.
//
// The bytes are written and flushed under ".vexlo-publication-<pid>-<seq>.tmp"
// in the destination's folder, then given the destination name in one step
// that refuses an existing name (a hard link), and the temporary name is
// removed.
//
// Its lease-guarded forms under update safety are
// vexlo/update_safety/native_publication.h.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "vexlo/core/result.h"

namespace vexlo::runtime {

// A failed publication. `message` is "PUBLICATION_<CODE>" or
// "PUBLICATION_<CODE>: <system text> (os error N)"; `cleanup_confirmed`
// is false when a temporary file of this call may remain.
struct PublicationFailure {
  std::string message;
  bool cleanup_confirmed = true;
};
using PublicationResult = std::optional<PublicationFailure>;  // nullopt: published

// "<prefix>-<nanoseconds since 1970>-<pid>-<sequence>.<extension>".
// PUBLICATION_CLOCK_UNAVAILABLE, PUBLICATION_ID_EXHAUSTED.
Result<std::string> publication_temp_name(std::string_view prefix, std::string_view extension);

// Codes: PUBLICATION_NO_PARENT, PUBLICATION_TEMP_COLLISION,
// PUBLICATION_STAGE: (creating, writing or flushing the temporary failed),
// PUBLICATION_CREATE: (the destination exists, or the name could not be
// given), PUBLICATION_CLEANUP_UNCONFIRMED: (the temporary name could not be
// removed; the destination may hold the complete bytes even so).
PublicationResult publish_bytes_exclusive(std::string_view destination, std::string_view bytes);

// True when the destination holds exactly `bytes`, false when nothing is
// there; PUBLICATION_EXISTING_ASSET_MISMATCH for other content, a link or a
// folder; the system's text for other failures.
Result<bool> existing_publication_matches(std::string_view destination, std::string_view bytes);

// The key update safety tracks a destination by: its canonical path, or the
// canonical parent joined with the name when it does not exist yet.
struct DestinationParts {
  std::string parent;  // canonical
  std::string name;
  std::string key;
};
Result<DestinationParts> split_destination_path(std::string_view destination);

}  // namespace vexlo::runtime

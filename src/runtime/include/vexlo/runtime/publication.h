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
// Under update safety (the lease-guarded forms below), every publication is
// covered by a publication lease and a destination lease, so that an update
// being prepared refuses new writes before anything is written: the
// publication lease is then refused by the preparation's gate
// ("PUBLICATION_Core(Gated)"), and a destination another lease holds is
// "PUBLICATION_ResourceBusy".

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "vexlo/core/result.h"
#include "vexlo/update_safety/update_safety.h"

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

// ---- Lease-guarded forms ----------------------------------------------------

inline constexpr std::string_view kPublicationLeaseLabel = "Native image publication";
inline constexpr std::string_view kImageDestinationLeaseLabel = "Native image destination";
inline constexpr std::string_view kCheckedDestinationLeaseLabel = "Checked native produced destination";

// The started publication lease ("PUBLICATION_" + the refusal's name).
Result<update_safety::UpdateLease> publish_native_image(const update_safety::UpdateSafety& safety);
Status finish_native_image_publication(update_safety::UpdateLease lease);
// publish_bytes_exclusive under a destination lease; settles both leases.
// Errors are texts: the code carries the whole text.
Status prepare_native_image_destination(update_safety::UpdateLease lease, const update_safety::UpdateSafety& safety,
                                        std::string_view destination, std::string_view bytes);

// The started lease on the destination's key, labelled "Checked native
// produced destination"; an unresolvable destination is
// "PUBLICATION_<code>(<message>)", a refusal "PUBLICATION_" + its name.
Result<update_safety::UpdateLease> begin_checked_destination_lease(const update_safety::UpdateSafety& safety,
                                                                   std::string_view destination);
Error publication_refusal(const update_safety::UpdateSafetyError& error);

// The caller's publish step (publish, then register or adopt what was
// written) under the publication lease and a lease on the destination.
// Every failure of the step leaves both leases abandoned, so update safety
// keeps the evidence of a write that may not be settled; the step's text
// comes back unchanged. Nothing the step did is undone by a later refusal.
template <class Step>
auto publish_to_checked_destination(update_safety::UpdateLease lease, const update_safety::UpdateSafety& safety,
                                    std::string_view destination, Step&& step) -> decltype(step()) {
  auto held = begin_checked_destination_lease(safety, destination);
  if (!held.ok()) return std::move(held).error();  // `lease` is abandoned as it drops
  auto value = step();
  if (!value.ok()) return value;  // both abandoned as they drop
  if (auto done = update_safety::complete_update_lease(std::move(*held), false); !done.ok())
    return publication_refusal(done.error());
  if (auto done = update_safety::complete_update_lease(std::move(lease), true); !done.ok())
    return publication_refusal(done.error());
  return value;
}

// The caller's registration of a destination that already holds the bytes,
// under the publication lease alone; a failed step abandons it.
template <class Step>
auto register_under_native_publication(update_safety::UpdateLease lease, Step&& step) -> decltype(step()) {
  auto value = step();
  if (!value.ok()) return value;
  if (Status finished = finish_native_image_publication(std::move(lease)); !finished.ok())
    return std::move(finished).error();
  return value;
}

}  // namespace vexlo::runtime

#pragma once
// Durable publication of produced files under update safety: every
// publication is covered by a publication lease and a destination lease, so
// that an update being prepared refuses new writes before anything is
// written: the publication lease is then refused as busy
// ("PUBLICATION_ResourceBusy"), as is a destination another lease holds. The writing itself is
// vexlo/runtime/publication.h.

#include <string_view>

#include "vexlo/core/result.h"
#include "vexlo/runtime/publication.h"
#include "vexlo/update_safety/update_safety.h"

namespace vexlo::update_safety {

inline constexpr std::string_view kPublicationLeaseLabel = "Native image publication";
inline constexpr std::string_view kImageDestinationLeaseLabel = "Native image destination";
inline constexpr std::string_view kCheckedDestinationLeaseLabel = "Checked native produced destination";

// The started publication lease ("PUBLICATION_" + the refusal's name).
Result<UpdateLease> publish_native_image(const UpdateSafety& safety);
Status finish_native_image_publication(UpdateLease lease);
// publish_bytes_exclusive under a destination lease; settles both leases.
// Errors are texts: the code carries the whole text.
Status prepare_native_image_destination(UpdateLease lease, const UpdateSafety& safety, std::string_view destination,
                                        std::string_view bytes);

// The started lease on the destination's key, labelled "Checked native
// produced destination"; an unresolvable destination is
// "PUBLICATION_<code>(<message>)", a refusal "PUBLICATION_" + its name.
Result<UpdateLease> begin_checked_destination_lease(const UpdateSafety& safety, std::string_view destination);
Error publication_refusal(const Error& error);

// The caller's publish step (publish, then register or adopt what was
// written) under the publication lease and a lease on the destination.
// Every failure of the step leaves both leases abandoned, so update safety
// keeps the evidence of a write that may not be settled; the step's text
// comes back unchanged. Nothing the step did is undone by a later refusal.
template <class Step>
auto publish_to_checked_destination(UpdateLease lease, const UpdateSafety& safety, std::string_view destination,
                                    Step&& step) -> decltype(step()) {
  VX_ASSIGN_OR_RETURN(auto held,
                      begin_checked_destination_lease(safety, destination));  // `lease` is abandoned as it drops
  auto value = step();
  if (!value.ok()) return value;  // both abandoned as they drop
  if (auto done = complete_update_lease(std::move(held), false); !done.ok()) return publication_refusal(done.error());
  if (auto done = complete_update_lease(std::move(lease), true); !done.ok())
    return publication_refusal(done.error());
  return value;
}

// The caller's registration of a destination that already holds the bytes,
// under the publication lease alone; a failed step abandons it.
template <class Step>
auto register_under_native_publication(UpdateLease lease, Step&& step) -> decltype(step()) {
  auto value = step();
  if (!value.ok()) return value;
  VX_TRY(finish_native_image_publication(std::move(lease)));
  return value;
}

}  // namespace vexlo::update_safety

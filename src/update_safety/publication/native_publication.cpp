/*
 * Wraps publishing an image file in update-safety leases, so an update preparation and a native
 * write cannot overlap unnoticed. A caller takes a started lease first, then hands it over either
 * to be finished alone or to cover an exclusive write under a second lease on the destination.
 * Refusals become errors whose text starts with PUBLICATION_, while a failed write keeps its own
 * message.
 */
#include "vexlo/update_safety/native_publication.h"

#include <optional>
#include <string>

namespace vexlo::update_safety {
namespace {

std::string refusal(const Error& error) { return "PUBLICATION_" + text_of_error(error); }

Error text_error(std::string text) { return Error{text, text}; }

// A lease refused while an update is being prepared, saved for or
// installed: to a publication the resources are then busy, whatever gate
// of the preparation refused it.
std::string begin_refusal(const UpdateSafety& safety, const Error& error) {
  // The phase is read after the refusal, under a separate lock, so it may have moved on since. If
  // it cannot be read, the original error is reported.
  auto phase = safety.snapshot_update_phase();
  if (phase.ok() && (phase->name == UpdatePhase::Name::Preparing || phase->name == UpdatePhase::Name::Saved ||
                     phase->name == UpdatePhase::Name::Installing))
    return "PUBLICATION_ResourceBusy";
  return refusal(error);
}

}  // namespace

Result<UpdateLease> publish_native_image(const UpdateSafety& safety) {
  auto lease = safety.begin_update_lease(TaskKind::Sidecar, kPublicationLeaseLabel);
  if (!lease.ok()) return text_error(begin_refusal(safety, lease.error()));
  // Completion accepts only a started lease, so it is started before the caller gets it.
  auto started = run_under_update_lease(*lease);
  if (!started.ok()) return text_error(refusal(started.error()));  // the lease is abandoned as it drops
  return std::move(*lease);
}

Error publication_refusal(const Error& error) { return text_error(refusal(error)); }

Result<UpdateLease> begin_checked_destination_lease(const UpdateSafety& safety, std::string_view destination) {
  auto parts = runtime::split_destination_path(destination);
  if (!parts.ok()) return text_error("PUBLICATION_" + parts.error().code + "(" + parts.error().message + ")");
  auto lease =
      safety.begin_witnessed_update_lease(std::nullopt, OwnedResource(parts->key, 0), kCheckedDestinationLeaseLabel);
  if (!lease.ok()) return text_error(begin_refusal(safety, lease.error()));
  if (auto started = run_under_update_lease(*lease); !started.ok()) return text_error(refusal(started.error()));
  return std::move(*lease);
}

Status finish_native_image_publication(UpdateLease lease) {
  auto completed = complete_update_lease(std::move(lease), true);
  if (!completed.ok()) return text_error(refusal(completed.error()));
  return {};
}

// Takes the lease by value: an early return, even for a malformed path, drops it live, and the
// abandoned lease blocks later preparations in this process.
Status prepare_native_image_destination(UpdateLease lease, const UpdateSafety& safety, std::string_view destination,
                                        std::string_view bytes) {
  auto parts = runtime::split_destination_path(destination);
  if (!parts.ok()) return text_error("PUBLICATION_" + parts.error().code + "(" + parts.error().message + ")");
  auto dest_lease =
      safety.begin_witnessed_update_lease(std::nullopt, OwnedResource(parts->key, 0), kImageDestinationLeaseLabel);
  if (!dest_lease.ok()) return text_error(begin_refusal(safety, dest_lease.error()));
  if (auto started = run_under_update_lease(*dest_lease); !started.ok()) return text_error(refusal(started.error()));
  // A value here means the write failed; empty means success.
  runtime::PublicationResult published = runtime::publish_bytes_exclusive(destination, bytes);
  if (published && !published->cleanup_confirmed) return text_error(published->message);  // both abandoned
  auto completed = complete_update_lease(std::move(*dest_lease), published.has_value());
  if (!completed.ok()) return text_error(refusal(completed.error()));
  // Both leases end before a write failure is returned, so an error from ending either one hides
  // the write's message.
  VX_TRY(finish_native_image_publication(std::move(lease)));
  if (published) return text_error(published->message);
  return {};
}

}  // namespace vexlo::update_safety

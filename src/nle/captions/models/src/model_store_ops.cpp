/*
 * Lists the caption models and deletes one of them, each inside a standalone operation opened at
 * the gate. Work that changes a model's files also reserves that model's destination first and
 * releases it before returning. The release is checked explicitly, because a failed one leaves the
 * model busy and must reach the caller.
 */
#include "vexlo/nle/captions/model_store_ops.h"

#include "vexlo/core/error_text.h"
#include "vexlo/core/json.h"
#include "vexlo/nle/captions/caption_model_errors.h"
#include "vexlo/nle/captions/model_catalogue.h"
#include "vexlo/nle/captions/model_lease.h"

namespace vexlo::nle::captions {
namespace stdfs = std::filesystem;

namespace {

// One row of the listing, recovering a legacy copy when one waits.
Result<CaptionModelEntry> listed_status(const CaptionCatalogueModel& row, const update_safety::UpdateSafety& safety,
                                        const std::optional<stdfs::path>& legacy_dir) {
  CaptionModelEntry status = caption_model_status(row);
  // Recovery is tried only for a model that failed verification, and only when a legacy folder was
  // given.
  if (status.downloaded || !legacy_dir) return status;
  VX_ASSIGN_OR_RETURN(stdfs::path model, resolve_caption_model_dir(row));
  if (!legacy_caption_model_available(model, *legacy_dir, row)) return status;
  VX_ASSIGN_OR_RETURN(CaptionModelLease lease, reserve_caption_model_operation(model, safety));
  // The import's outcome is kept rather than returned at once, so the lease is released after a
  // failed import too. If both fail, the release's error is the one reported.
  Status imported = import_legacy_caption_model(lease, *legacy_dir, row);
  VX_TRY(release_caption_model_lease(std::move(lease)));
  VX_TRY(imported);
  // The state is read again, since the import may have replaced the file or found nothing left to
  // do.
  return caption_model_status(row);
}

}  // namespace

Result<std::string> list_caption_models(update_safety::StandaloneGate& gate, const update_safety::UpdateSafety& safety,
                                        const std::optional<stdfs::path>& legacy_dir) {
  auto guard = gate.begin_nle_standalone_operation();
  if (!guard) return make_error(kCaptionModelList, text_of_error(guard.error()));
  std::string out = "[";
  for (const auto& row : caption_model_catalogue()) {
    auto status = listed_status(row, safety, legacy_dir);
    if (!status) {
      // One model's failure fails the whole listing: the rows gathered so far are discarded and
      // the operation is marked as failed.
      guard->mark_standalone_operation_failed();
      return make_error(kCaptionModelList, text_of_error(status.error()));
    }
    // The text starts as "[", so a length above 1 means a record is already there and needs a
    // comma after it.
    if (out.size() > 1) out += ",";
    out += serialize_caption_model_entry(*status);
  }
  return out + "]";
}

Status delete_caption_model(update_safety::StandaloneGate& gate, const update_safety::UpdateSafety& safety,
                            std::string_view model_id) {
  VX_ASSIGN_OR_RETURN(auto guard, gate.begin_nle_standalone_operation());
  VX_ASSIGN_OR_RETURN(CaptionCatalogueModel row, find_caption_model(model_id));
  VX_ASSIGN_OR_RETURN(stdfs::path model, resolve_caption_model_dir(row));
  VX_ASSIGN_OR_RETURN(CaptionModelLease lease, reserve_caption_model_operation(model, safety));
  Status outcome = mark_legacy_caption_import(lease.destination());
  // If the marker could not be saved, the model file stays where it is, but the lease is still
  // released below.
  if (outcome.ok()) outcome = models::remove_model_file(lease.destination(), "Delete caption model");
  // The release's failure leaves state behind: it is what the page learns.
  if (Status released = release_caption_model_lease(std::move(lease)); !released.ok()) outcome = std::move(released);
  if (!outcome.ok()) guard.mark_standalone_operation_failed();
  return outcome;
}

}  // namespace vexlo::nle::captions

/*
 * Gives the generic model lease its caption wording: reservation and error codes pass the caption
 * text table on, while the other lease calls forward directly. It also admits named editor
 * operations under update safety.
 */
#include "vexlo/nle/captions/model_lease.h"

#include "vexlo/nle/captions/caption_model_errors.h"

namespace vexlo::nle::captions {
namespace us = update_safety;

std::string caption_model_error_code(const Error& refusal) {
  return models::model_error_code(kCaptionModelLeaseTexts, refusal);
}

Result<CaptionModelLease> reserve_caption_model_operation(const std::filesystem::path& destination,
                                                          const us::UpdateSafety& safety) {
  return models::reserve_model_operation(destination, safety, kCaptionModelLeaseTexts);
}

Result<CaptionModelPartial> create_caption_model_partial(CaptionModelLease& lease) {
  return models::create_model_partial(lease);
}

// The lease is taken by value and moved on, so the caller's lease is spent even when the release
// fails.
Status release_caption_model_lease(CaptionModelLease lease) { return models::release_model_lease(std::move(lease)); }

bool caption_model_reserved(const std::filesystem::path& destination) { return models::model_reserved(destination); }

Result<NamedOperationLease> admit_named_update_operation(const us::UpdateSafety& safety, us::TaskKind kind,
                                                         std::string_view label) {
  // Both refusal handlers are this one, so a refusal through either gets the same code and prefix.
  const models::RefusalError refused = [](const Error& refusal) {
    return make_error(kNleExportAdmission, us::error_code_text("NLE export admission: ", refusal));
  };
  VX_ASSIGN_OR_RETURN(us::UpdateLease lease,
                      models::start_model_update_lease(safety.begin_update_lease(kind, label), refused, refused));
  // The safety object is copied beside the lease, so the result does not refer to the caller's.
  return NamedOperationLease{std::move(lease), safety};
}

}  // namespace vexlo::nle::captions

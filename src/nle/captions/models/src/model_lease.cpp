#include "vexlo/nle/captions/model_lease.h"

namespace vexlo::nle {
namespace us = update_safety;

std::string caption_model_error_code(const us::UpdateSafetyError& refusal) {
  return models::model_error_code(kCaptionModelLeaseTexts, refusal);
}

Result<CaptionModelLease, std::string> reserve_caption_model_operation(const std::filesystem::path& destination,
                                                                       const us::UpdateSafety& safety) {
  return models::reserve_model_operation(destination, safety, kCaptionModelLeaseTexts);
}

Result<CaptionModelPartial, std::string> create_caption_model_partial(CaptionModelLease& lease) {
  return models::create_model_partial(lease);
}

Result<void, std::string> release_caption_model_lease(CaptionModelLease lease) {
  return models::release_model_lease(std::move(lease));
}

bool caption_model_reserved(const std::filesystem::path& destination) { return models::model_reserved(destination); }

Result<NamedOperationLease, std::string> admit_named_update_operation(const us::UpdateSafety& safety,
                                                                      us::TaskKind kind, std::string_view label) {
  auto begun = safety.begin_update_lease(kind, label);
  if (!begun) return us::error_code_text("NLE export admission: ", begun.error());
  us::UpdateLease lease = std::move(*begun);
  if (auto run = us::run_under_update_lease(lease); !run) {
    std::string text = us::error_code_text("NLE export admission: ", run.error());
    { us::UpdateLease abandoned = std::move(lease); }
    return text;
  }
  return NamedOperationLease{std::move(lease), safety};
}

}  // namespace vexlo::nle

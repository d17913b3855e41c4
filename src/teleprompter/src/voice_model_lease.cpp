/*
 * Begins a Sidecar update lease and hands the outcome to the model store's helper, which starts
 * it.
 */
#include "vexlo/teleprompter/voice_model_lease.h"

#include "vexlo/models/model_lease.h"
#include "vexlo/teleprompter/voice_model_errors.h"

namespace vexlo::teleprompter {
namespace us = update_safety;

// The first callback words a refusal to begin, the second a failure to start, each with its own
// code.
Result<us::UpdateLease> begin_voice_model_lease(const us::UpdateSafety& safety, std::string_view label) {
  return models::start_model_update_lease(
      safety.begin_update_lease(us::TaskKind::Sidecar, label),
      [](const Error& e) {
        return make_error(kVoiceModelSafetyRefused, us::error_message_text("Voice model update safety", e));
      },
      [](const Error& e) {
        return make_error(kVoiceModelTaskStart, us::error_message_text("Voice model task start", e));
      });
}

}  // namespace vexlo::teleprompter

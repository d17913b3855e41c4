#pragma once
#include "vexlo/nle/speech/mixed/mixed_job.h"

namespace vexlo::nle::speech::mixed {

// The held source still the one the job started with. A source that cannot
// be reopened counts as changed when `reopen_error_as_change`, else its own
// error is the failure.
Status check_mixed_source(MixedTranscriptionContext& context, bool reopen_error_as_change);

}  // namespace vexlo::nle::speech::mixed

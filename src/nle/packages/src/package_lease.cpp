/*
 * Prefixes an error's text with the stage it came from: stage "OPEN" gives
 * "NLE_UPDATE_PACKAGE_OPEN: " followed by that text.
 */
#include "vexlo/nle/packages/package_lease.h"

#include "vexlo/jobs/asset_cache.h"

namespace vexlo::nle::packages {

using vexlo::jobs::nle_text_error;

Error package_lease_error(std::string_view stage, const Error& error) {
  return nle_text_error("NLE_UPDATE_PACKAGE_" + std::string(stage) + ": " + text_of_error(error));
}

}  // namespace vexlo::nle::packages

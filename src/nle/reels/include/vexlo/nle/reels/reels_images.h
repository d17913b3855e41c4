#pragma once
// A PNG image placed into a reels project: checked strictly, published
// under a new name in the package's "assets" folder (never replacing a
// file) under an update lease, and admitted for the window's media.

#include <string>
#include <string_view>

#include "vexlo/media/package_assets.h"
#include "vexlo/nle/reels/reels_services.h"

namespace vexlo::nle::reels {

using vexlo::nle::saving::CodeResult;

CodeResult<media::AdmittedMediaPath> store_reels_image(const ReelsServices& s, std::string_view label,
                                                      const std::string& project_path, std::string_view bytes);

}  // namespace vexlo::nle::reels

#pragma once
// The files a preview frame is drawn from, looked at on every ask: a
// decoder or a running graph keeps reading a file removed after it was
// opened, so without a look the preview would go on showing a source the
// export could no longer read.

#include <optional>
#include <string>

#include "vexlo/core/json.h"

namespace vexlo::nle::export_render {

// The first file of a clip's asset on the document's tracks that is no
// longer there; none when every one is.
std::optional<std::string> missing_preview_source(const json::Value& document);

}  // namespace vexlo::nle::export_render

#pragma once
// The web view backends of Linux; `create_webview_host` picks one.

#include <memory>

#include "vexlo/platform/webview.h"

namespace vexlo::platform {

// WebKitGTK windows on GTK's main loop; fails without a display.
Result<std::unique_ptr<WebviewHost>> create_webkit_host(WebviewHostOptions options);

}  // namespace vexlo::platform

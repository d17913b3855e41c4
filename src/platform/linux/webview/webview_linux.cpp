// Pages are shown by WebKitGTK here; no other web view backend is built.
#include "webview_backends.h"

namespace vexlo::platform {

Result<std::unique_ptr<WebviewHost>> create_webview_host(WebviewHostOptions options) {
  return create_webkit_host(std::move(options));
}

}  // namespace vexlo::platform

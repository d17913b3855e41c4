// A real web view host for the platform tests, its `vexlo` scheme answering
// every request with one test page.
#pragma once

#include <memory>
#include <utility>

#include "vexlo/platform/webview.h"

namespace vexlo::platform {

// Software rendering, since Xvfb has no GPU; `events` hears the host.
inline Result<std::unique_ptr<WebviewHost>> create_page_host(const char* page, std::shared_ptr<WebviewEvents> events) {
  WebviewHostOptions options;
  options.software_rendering = true;
  options.schemes.emplace_back("vexlo", [page](WebRequest, Responder respond) {
    respond(WebResponse{200, "text/html", {}, page});
  });
  options.events = std::move(events);
  return create_webview_host(std::move(options));
}

}  // namespace vexlo::platform

#pragma once
// A WebKitGTK host for page tests: software rendering, the build's web
// extensions, attached to the bridge and its dispatcher.
#include <cstdlib>
#include <memory>
#include <string>

#include "vexlo/commands/dispatcher.h"
#include "vexlo/platform/webview.h"
#include "vexlo/webhost/web_bridge.h"

namespace vexlo::webhost::testing {

inline Result<std::unique_ptr<platform::WebviewHost>> attached_webkit_host(WebBridge& bridge,
                                                                           commands::Dispatcher& dispatcher) {
  platform::WebviewHostOptions options = bridge.host_options();
  options.software_rendering = true;
  if (const char* build = std::getenv("VEXLO_BUILD_DIR")) options.web_extension_folder = std::string(build) + "/web-extensions";
  auto host = platform::create_webkit_host(std::move(options));
  if (host.ok()) bridge.attach(**host, dispatcher);
  return host;
}

}  // namespace vexlo::webhost::testing

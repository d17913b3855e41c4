#pragma once
// The updater's HTTP client: GET over https only, redirects not followed,
// no proxy (the proxy variables of the environment are ignored), no
// compression asked for, TLS verified against the system's CA store (a test
// build names its own bundle). A connection must open within 10 seconds;
// after that only a stall ends a request: a response, and then every next
// piece of its body, must come within the piece limit (30 seconds), so a
// slow but steady download of any size goes through.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "vexlo/core/result.h"
#include "vexlo/updater/update_files.h"

namespace vexlo::updater {

struct HttpSettings {
  std::optional<std::string> ca_bundle;  // none: the system's CA store
  std::chrono::milliseconds connect_limit{10000};
  std::chrono::milliseconds piece_limit{30000};
};

// This build's settings (a test build's CA bundle is a build setting).
HttpSettings built_in_http_settings();

// Each handler is there from the start: a request left with the defaults
// is never fenced, takes any head and lets the body go by.
struct HttpHandlers {
  // Asked before the request, in every wait and before each piece: false
  // ends the request with 12 (the attempt was cancelled or superseded).
  std::function<bool()> still_current = [] { return true; };
  // The response head, before any byte of the body is taken; a fault ends
  // the request with it.
  std::function<Status(const ResponseHead&)> on_head =
      [](const ResponseHead&) -> Status { return {}; };
  // Each piece of the body in order; a fault ends the request with it.
  std::function<Status(std::string_view)> on_piece =
      [](std::string_view) -> Status { return {}; };
};

// The response head once the whole body was taken; 5 (transport), 6
// (stall), 12 (cancelled) or a handler's fault.
Result<ResponseHead> http_get(const HttpSettings& settings, const std::string& url,
                              const HttpHandlers& handlers);

}  // namespace vexlo::updater

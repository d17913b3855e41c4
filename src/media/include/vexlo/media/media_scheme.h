#pragma once
// The media scheme "vexlo-media": how pages read admitted files. Requests
// come in as method, URL and headers with the label of the requesting
// window; every answer, refusals included, is a complete response.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vexlo/media/local_media_registry.h"

namespace vexlo::media {

inline constexpr std::string_view kMediaScheme = "vexlo-media";

// The one place media URLs are made: "vexlo-media://localhost/" and the id.
std::string media_url(std::uint64_t id);

// The origins of the program's own pages, which may read replies across
// origins (the custom-scheme origin and the http and https local forms).
inline constexpr std::string_view kPageOrigins[] = {"vexlo://localhost", "http://vexlo.localhost",
                                                    "https://vexlo.localhost"};

using MediaHeaders = std::vector<std::pair<std::string, std::string>>;

struct MediaSchemeRequest {
  std::string method;
  std::string url;
  MediaHeaders headers;  // names compared without regard to ASCII case
};

struct MediaSchemeResponse {
  int status = 200;
  MediaHeaders headers;  // in the order they are sent
  std::string body;
  const std::string* header(std::string_view name) const;
};

// An empty reply with only the two security headers.
MediaSchemeResponse media_error_response(int status);

// Never fails: 405 for methods but GET and HEAD, 400 for a query or a path
// that is not "/" and 1-20 digits of a 64-bit id, 416 for an unreadable or
// refused range, 404 for everything the registry refuses (a page cannot
// tell a foreign id from a missing one).
MediaSchemeResponse handle_media_scheme_request(const LocalMediaRegistry& registry, std::string_view window_label,
                                                const MediaSchemeRequest& request);

}  // namespace vexlo::media

/*
 * Answers requests for registered media, addressed by numeric id, over a custom URL scheme. A
 * request passes the method, URL, id and Range header checks in that order before the registry is
 * asked to serve it for the window label. The outcome becomes either a full reply with type,
 * length and range headers or a bare error reply. Both carry a restrictive content policy, and
 * successful or "source gone" replies also name the page's origin when it is on the allowed list.
 */
#include "vexlo/media/media_scheme.h"

#include "vexlo/core/text.h"

namespace vexlo::media {
namespace {

constexpr std::string_view kPolicy = "default-src 'none'; sandbox";

// Later duplicates of a header are ignored. The pointer refers into headers, so it must not be
// used after that container changes or goes away.
const std::string* first_header(const MediaHeaders& headers, std::string_view name) {
  for (const auto& [key, value] : headers)
    if (equals_ascii_case_insensitive(key, name)) return &value;
  return nullptr;
}

bool visible_ascii_or_tab(std::string_view text) {
  for (unsigned char c : text)
    if (c != '\t' && (c < 0x20 || c > 0x7e)) return false;
  return true;
}

struct UrlParts {
  std::string_view path;
  bool query = false;
};

// Path and query of "scheme://authority/path?query#fragment".
UrlParts split_url(std::string_view url) {
  UrlParts parts;
  // The fragment is cut first so that a '?' behind '#' is not taken for a query.
  auto fragment = url.find('#');
  if (fragment != std::string_view::npos) url = url.substr(0, fragment);
  auto scheme_end = url.find("://");
  std::string_view rest = scheme_end == std::string_view::npos ? url : url.substr(scheme_end + 3);
  if (scheme_end != std::string_view::npos) {
    auto path_start = rest.find_first_of("/?");
    rest = path_start == std::string_view::npos ? std::string_view{} : rest.substr(path_start);
  }
  auto query = rest.find('?');
  if (query != std::string_view::npos) {
    parts.query = true;
    rest = rest.substr(0, query);
  }
  parts.path = rest;
  return parts;
}

std::optional<std::uint64_t> parse_id(std::string_view path) {
  if (path.empty()) path = "/";
  // Allows a slash and up to 20 digits, the length of the largest 64-bit value. An empty path,
  // turned into "/" above, fails here for lack of a digit.
  if (path.size() < 2 || path.size() > 21 || path[0] != '/') return std::nullopt;
  std::uint64_t value = 0;
  for (char c : path.substr(1)) {
    if (c < '0' || c > '9') return std::nullopt;
    auto d = static_cast<std::uint64_t>(c - '0');
    // Tests before multiplying, so value never wraps. At 1844674407370955161 a next digit of 5
    // still fits and gives the 64-bit maximum, while 6 lowers the bound to 1844674407370955160 and
    // is refused.
    if (value > (UINT64_MAX - d) / 10) return std::nullopt;
    value = value * 10 + d;
  }
  return value;
}

// The program's own pages may read the reply across origins.
void allow_page_origin(const MediaSchemeRequest& request, MediaSchemeResponse& response) {
  const std::string* origin = first_header(request.headers, "Origin");
  if (!origin || !visible_ascii_or_tab(*origin)) return;
  for (std::string_view page : kPageOrigins) {
    // The match is exact, and without one the response stays unchanged. Vary tells caches that the
    // reply depends on the Origin sent.
    if (*origin != page) continue;
    response.headers.emplace_back("Access-Control-Allow-Origin", *origin);
    response.headers.emplace_back("Vary", "Origin");
    return;
  }
}

}  // namespace

std::string media_url(std::uint64_t id) { return std::string(kMediaScheme) + "://localhost/" + std::to_string(id); }

const std::string* MediaSchemeResponse::header(std::string_view name) const { return first_header(headers, name); }

// The body stays empty and no cross-origin header is set; a caller that wants a page to read the
// status must add it.
MediaSchemeResponse media_error_response(int status) {
  MediaSchemeResponse response;
  response.status = status;
  response.headers = {{"Content-Security-Policy", std::string(kPolicy)}, {"X-Content-Type-Options", "nosniff"}};
  return response;
}

MediaSchemeResponse handle_media_scheme_request(const LocalMediaRegistry& registry, std::string_view window_label,
                                                const MediaSchemeRequest& request) {
  bool head = request.method == "HEAD";
  if (!head && request.method != "GET") return media_error_response(405);
  UrlParts url = split_url(request.url);
  if (url.query) return media_error_response(400);
  auto id = parse_id(url.path);
  if (!id) return media_error_response(400);
  std::optional<std::string_view> range;
  if (const std::string* value = first_header(request.headers, "Range")) {
    if (!visible_ascii_or_tab(*value)) return media_error_response(416);
    range = *value;
  }
  auto served = registry.serve_media_request(window_label, *id, range, head);
  if (!served.ok() && served.error().code == "MEDIA_SOURCE_GONE") {
    // The page asked whether its source is still there: it must be able to
    // read the answer across origins.
    MediaSchemeResponse gone = media_error_response(404);
    allow_page_origin(request, gone);
    return gone;
  }
  if (!served.ok()) {
    const std::string& code = served.error().code;
    // Registry errors other than the two range codes end as 404, so the reply does not tell their
    // causes apart.
    return media_error_response(code == "MEDIA_RANGE_INVALID" || code == "MEDIA_RANGE_REQUIRED" ? 416 : 404);
  }
  MediaSchemeResponse response;
  response.status = served->status;
  // first and last are both inclusive, so 100 to 199 makes 100 bytes. An empty source needs its
  // own case, because 0 to 0 would give 1.
  std::uint64_t length = served->total == 0 ? 0 : served->last - served->first + 1;
  response.headers.emplace_back("Content-Type", served->content_type);
  response.headers.emplace_back("Content-Length", std::to_string(length));
  response.headers.emplace_back("Accept-Ranges", "bytes");
  response.headers.emplace_back("Cache-Control", "no-store");
  response.headers.emplace_back("X-Content-Type-Options", "nosniff");
  response.headers.emplace_back("Content-Security-Policy", std::string(kPolicy));
  if (served->status == 206)
    response.headers.emplace_back("Content-Range", "bytes " + std::to_string(served->first) + "-" +
                                                       std::to_string(served->last) + "/" +
                                                       std::to_string(served->total));
  allow_page_origin(request, response);
  // Cross-origin scripts cannot read Content-Range or Accept-Ranges unless the reply names them
  // here.
  response.headers.emplace_back("Access-Control-Expose-Headers", "Content-Range, Accept-Ranges, Content-Length");
  response.body = std::move(served->body);
  return response;
}

}  // namespace vexlo::media

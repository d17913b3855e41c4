#pragma once
// Answering a window's request to the application's own origin from the
// embedded store: key fall-backs, content type, and for pages the content
// security policy with their digests and fresh nonces.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vexlo/core/result.h"
#include "vexlo/webhost/asset_store.h"

namespace vexlo::webhost {

// The application's own origin: every page and asset is served under it.
inline constexpr std::string_view kAppScheme = "vexlo";
inline constexpr std::string_view kAppOrigin = "vexlo://localhost";

// Placeholders that the build writes into the pages; every occurrence gets a
// fresh nonce of its own when the page is served.
inline constexpr std::string_view kScriptNoncePlaceholder = "__VEXLO_SCRIPT_NONCE__";
inline constexpr std::string_view kStyleNoncePlaceholder = "__VEXLO_STYLE_NONCE__";

struct AppResponse {
  int status = 200;
  std::string content_type;
  std::vector<std::pair<std::string, std::string>> headers;  // besides Content-Type
  std::string body;
  std::string served_key;  // empty when nothing was found
};

// "/" followed by the path's components ("/" and "\" separate them; empty and
// "." components are dropped, ".." kept).
std::string asset_key_of_path(std::string_view path);

// The page of `served_key` with nonces in place of the placeholders and the
// policy that admits them and the page's digests.
struct PolicedPage {
  std::string html;
  std::string policy;
};
PolicedPage apply_page_policy(std::string_view csp, std::string html, const std::vector<PolicyDigest>& digests);

std::string content_type_of(std::string_view key, std::string_view bytes);

// `window_origin` is the requesting window's origin, named by the
// Access-Control-Allow-Origin header. Fails only when no candidate exists.
Result<AppResponse> serve_app_request(const EmbeddedAssetProvider& provider, std::string_view csp,
                                      std::string_view url, std::string_view window_origin);

}  // namespace vexlo::webhost

/*
 * Runs text through a libcurl URL handle and rebuilds it from its parts, so that different
 * spellings of one address come out as the same string. Both public functions parse first and
 * finish in the same serializer, which applies the https and credential checks to the final
 * address. Any failure along the way yields an empty optional.
 */
#include "url.h"

#include <curl/curl.h>

#include <memory>

namespace vexlo::updater::url {
namespace {

struct UrlDeleter {
  void operator()(CURLU* h) const { curl_url_cleanup(h); }
};
using UrlHandle = std::unique_ptr<CURLU, UrlDeleter>;

struct CurlText {
  char* text = nullptr;
  ~CurlText() { curl_free(text); }
};

// A part the URL lacks and a failed lookup both come back as nullopt, so callers treat them alike.
std::optional<std::string> part(CURLU* h, CURLUPart which, unsigned flags = 0) {
  CurlText out;
  const CURLUcode rc = curl_url_get(h, which, &out.text, flags);
  if (rc != CURLUE_OK || out.text == nullptr) return std::nullopt;
  return std::string(out.text);
}

bool has_part(CURLU* h, CURLUPart which) {
  CurlText out;
  return curl_url_get(h, which, &out.text, 0) == CURLUE_OK;
}

std::string lower_ascii(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// Refusing bytes up to 0x20 also refuses an embedded NUL, which would otherwise cut the text short
// at the c_str() calls.
bool ascii_only(std::string_view s) {
  for (unsigned char c : s)
    if (c >= 0x80 || c <= 0x20) return false;
  return true;
}

UrlHandle parse(std::string_view text) {
  if (!ascii_only(text)) return nullptr;
  UrlHandle h(curl_url());
  if (!h) return nullptr;
  const std::string owned(text);
  if (curl_url_set(h.get(), CURLUPART_URL, owned.c_str(), 0) != CURLUE_OK) return nullptr;
  return h;
}

std::optional<std::string> serialize(CURLU* h) {
  auto scheme = part(h, CURLUPART_SCHEME);
  auto host = part(h, CURLUPART_HOST);
  auto path = part(h, CURLUPART_PATH);
  if (!scheme || !host || !path) return std::nullopt;
  if (lower_ascii(*scheme) != "https") return std::nullopt;
  // Credentials in an update address would be sent to every mirror and
  // logged with it; such an address is refused rather than serialized.
  if (has_part(h, CURLUPART_USER) || has_part(h, CURLUPART_PASSWORD)) return std::nullopt;
  std::string out = "https://" + lower_ascii(*host);
  if (auto port = part(h, CURLUPART_PORT, CURLU_NO_DEFAULT_PORT)) out += ":" + *port;
  out += path->empty() ? "/" : *path;
  if (auto query = part(h, CURLUPART_QUERY)) out += "?" + *query;
  if (auto fragment = part(h, CURLUPART_FRAGMENT)) out += "#" + *fragment;
  return out;
}

}  // namespace

std::optional<std::string> serialize_https(std::string_view text) {
  UrlHandle h = parse(text);
  if (!h) return std::nullopt;
  return serialize(h.get());
}

std::optional<std::string> resolve_https(std::string_view base, std::string_view relative) {
  UrlHandle h = parse(base);
  if (!h || !ascii_only(relative)) return std::nullopt;
  const std::string owned(relative);
  // The handle already holds the base, so libcurl resolves against it; an absolute `relative`
  // replaces it, scheme and host included.
  if (curl_url_set(h.get(), CURLUPART_URL, owned.c_str(), 0) != CURLUE_OK) return std::nullopt;
  return serialize(h.get());
}

}  // namespace vexlo::updater::url

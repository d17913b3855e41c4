/*
 * Turns a page URL into the bytes, content type and headers of an embedded asset.
 * serve_app_request cuts the URL down to a path, decodes it and answers with the first of several
 * candidate keys that the provider holds. An HTML hit also goes through apply_page_policy, which
 * writes fresh nonces into the page and the same nonces into its Content-Security-Policy, so body
 * and header must be sent as a pair.
 */
#include "vexlo/webhost/serve.h"

#include <cstdio>
#include <algorithm>
#include <cctype>
#include <random>

#include "percent_decode.h"

namespace vexlo::webhost {
namespace {

// Invalid UTF-8 sequences become U+FFFD, one for each maximal bad prefix.
std::string utf8_lossy(std::string_view in) {
  // For the bytes E2 82 41, E2 asks for two continuation bytes, 82 fits and 41 does not, so one
  // U+FFFD stands for the first two bytes and 41 is then read as the letter A.
  std::string out;
  out.reserve(in.size());
  const auto* s = reinterpret_cast<const unsigned char*>(in.data());
  const std::size_t n = in.size();
  std::size_t i = 0;
  while (i < n) {
    unsigned char c = s[i];
    if (c < 0x80) {
      out += static_cast<char>(c);
      ++i;
      continue;
    }
    // A need of zero marks a byte that cannot start a sequence, such as 80, C0 or F5. lo and hi
    // narrow the first continuation byte: the limits after E0 and F0 shut out overlong forms, the
    // one after ED shuts out surrogates, and the one after F4 stops at U+10FFFF.
    std::size_t need = 0;
    unsigned char lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) need = 1;
    else if (c == 0xE0) need = 2, lo = 0xA0;
    else if (c >= 0xE1 && c <= 0xEC) need = 2;
    else if (c == 0xED) need = 2, hi = 0x9F;
    else if (c >= 0xEE && c <= 0xEF) need = 2;
    else if (c == 0xF0) need = 3, lo = 0x90;
    else if (c >= 0xF1 && c <= 0xF3) need = 3;
    else if (c == 0xF4) need = 3, hi = 0x8F;
    std::size_t j = i + 1;
    bool good = need > 0;
    for (std::size_t k = 0; good && k < need; ++k, ++j) {
      unsigned char lower = k == 0 ? lo : 0x80, upper = k == 0 ? hi : 0xBF;
      if (j >= n || s[j] < lower || s[j] > upper) good = false;
      if (!good) break;
    }
    if (good) {
      out.append(in.substr(i, need + 1));
      i += need + 1;
    } else {
      out += "\xEF\xBF\xBD";
      // j stands on the byte that failed, which may itself start a character, so it is not
      // skipped.
      i = std::max(j, i + 1);
    }
  }
  return out;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Escapes are decoded before the UTF-8 check because one character may be spread over several of
// them, as in %C3%A9.
std::string percent_decode(std::string_view in) { return utf8_lossy(percent_decode_bytes(in)); }

std::string fresh_nonce() {
  // The system's random source; a nonce must not be guessable by content
  // that a page did not bring itself.
  static thread_local std::random_device device;
  // Two 32-bit draws fill 64 bits; the decimal form needs no escaping in an attribute or a policy.
  std::uint64_t value = (static_cast<std::uint64_t>(device()) << 32) | device();
  return std::to_string(value);
}

// Replaces every occurrence of the placeholder, each with its own nonce.
std::string fill_nonces(std::string text, std::string_view placeholder, std::vector<std::string>& nonces) {
  // The scan resumes behind each placeholder, so an inserted nonce is not searched again. The
  // placeholder must not be empty, or from would stop advancing.
  std::string out;
  out.reserve(text.size());
  std::size_t from = 0;
  for (;;) {
    std::size_t at = text.find(placeholder, from);
    if (at == std::string::npos) break;
    out.append(text, from, at - from);
    nonces.push_back(fresh_nonce());
    out += nonces.back();
    from = at + placeholder.size();
  }
  out.append(text, from, std::string::npos);
  return out;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

std::string_view sniff(std::string_view b) {
  if (b.starts_with("\x89PNG\r\n\x1a\n")) return "image/png";
  if (b.starts_with("\xFF\xD8\xFF")) return "image/jpeg";
  if (b.starts_with("GIF87a") || b.starts_with("GIF89a")) return "image/gif";
  // RIFF is a container shared by WebP and WAV, so the form name at offset 8 decides. The length
  // test comes first because substr throws on an offset past the end.
  if (b.size() >= 12 && b.starts_with("RIFF") && b.substr(8, 4) == "WEBP") return "image/webp";
  if (b.size() >= 12 && b.starts_with("RIFF") && b.substr(8, 4) == "WAVE") return "audio/wav";
  // The explicit length matters: a plain literal would end at its first NUL, and the empty prefix
  // left over would match every input.
  if (b.starts_with(std::string_view("\x00\x00\x01\x00", 4))) return "image/x-icon";
  if (b.starts_with("wOF2")) return "font/woff2";
  if (b.starts_with("wOFF")) return "font/woff";
  if (b.starts_with(std::string_view("\x00\x01\x00\x00", 4)) || b.starts_with("true")) return "font/ttf";
  if (b.starts_with("OTTO")) return "font/otf";
  // The literal is split because a hex escape swallows all hex digits that follow, and the a of
  // asm is one.
  if (b.starts_with(std::string_view("\x00" "asm", 4))) return "application/wasm";
  if (b.starts_with("\x1A\x45\xDF\xA3")) return "video/webm";
  if (b.size() >= 12 && b.substr(4, 4) == "ftyp") return "video/mp4";
  if (b.starts_with("OggS")) return "audio/ogg";
  if (b.starts_with("ID3")) return "audio/mpeg";
  if (b.starts_with("fLaC")) return "audio/flac";
  return {};
}

std::string_view by_extension(std::string_view key) {
  // Only the last segment is searched for a dot, so "/v1.2/readme" counts as having no extension.
  std::size_t slash = key.rfind('/');
  std::string_view name = slash == std::string_view::npos ? key : key.substr(slash + 1);
  std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return "application/octet-stream";
  std::string ext(name.substr(dot + 1));
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  static constexpr std::pair<std::string_view, std::string_view> kTable[] = {
      {"html", "text/html"},          {"htm", "text/html"},
      {"css", "text/css"},            {"js", "text/javascript"},
      {"mjs", "text/javascript"},     {"json", "application/json"},
      {"map", "application/json"},    {"svg", "image/svg+xml"},
      {"ico", "image/vnd.microsoft.icon"}, {"txt", "text/plain"},
      {"csv", "text/csv"},            {"wasm", "application/wasm"},
      {"png", "image/png"},           {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"},         {"gif", "image/gif"},
      {"webp", "image/webp"},         {"woff", "font/woff"},
      {"woff2", "font/woff2"},        {"ttf", "font/ttf"},
      {"otf", "font/otf"},            {"wav", "audio/wav"},
      {"mp3", "audio/mpeg"},          {"ogg", "audio/ogg"},
      {"webm", "video/webm"},         {"mp4", "video/mp4"},
  };
  for (const auto& [e, type] : kTable)
    if (e == ext) return type;
  return "text/html";
}

}  // namespace

// Decodes in a single pass, so "%2541" becomes "%41" and not "A". A percent sign without two hex
// digits behind it stays as it is.
std::string percent_decode_bytes(std::string_view in) {
  std::string out;
  out.reserve(in.size());
  for (std::size_t i = 0; i < in.size(); ++i) {
    if (in[i] == '%' && i + 2 < in.size()) {
      int hi = hex_value(in[i + 1]), lo = hex_value(in[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
        continue;
      }
    }
    out += in[i];
  }
  return out;
}

// Builds the key from the non-empty segments other than ".", so "a//b/./c" becomes "/a/b/c"; a
// path with no such segment gives "/".
std::string asset_key_of_path(std::string_view path) {
  std::string key;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= path.size(); ++i) {
    if (i == path.size() || path[i] == '/' || path[i] == '\\') {
      std::string_view part = path.substr(start, i - start);
      if (!part.empty() && part != ".") {
        key += '/';
        key.append(part);
      }
      start = i + 1;
    }
  }
  return key.empty() ? "/" : key;
}

std::string content_type_of(std::string_view key, std::string_view bytes) {
  // SVG is settled by its key before the bytes are looked at, since sniff knows no signature for
  // it.
  if (key.ends_with(".svg")) return "image/svg+xml";
  std::string_view sniffed = sniff(bytes);
  if (!sniffed.empty()) return std::string(sniffed);
  return std::string(by_extension(key));
}

// With one script placeholder in the page and the policy "script-src 'self'; img-src *", the
// script-src entry gains one 'nonce-…' source and the Script digests, while img-src stays as it
// is. A directive that the policy lacks is not added, so an empty policy stays empty.
PolicedPage apply_page_policy(std::string_view csp, std::string html, const std::vector<PolicyDigest>& digests) {
  std::vector<std::string> script_nonces, style_nonces;
  html = fill_nonces(std::move(html), kScriptNoncePlaceholder, script_nonces);
  html = fill_nonces(std::move(html), kStyleNoncePlaceholder, style_nonces);

  std::vector<std::string> directives;
  std::size_t from = 0;
  while (from <= csp.size()) {
    std::size_t end = csp.find(';', from);
    if (end == std::string_view::npos) end = csp.size();
    std::string_view directive = trim(csp.substr(from, end - from));
    if (!directive.empty()) directives.emplace_back(directive);
    from = end + 1;
  }
  auto extend = [&](std::string_view name, const std::vector<std::string>& nonces, PolicyDigest::Kind kind) {
    std::vector<std::string_view> hashes;
    for (const PolicyDigest& d : digests)
      if (d.kind == kind) hashes.push_back(d.source);
    if (nonces.empty() && hashes.empty()) return;
    for (std::string& directive : directives) {
      std::string_view text = directive;
      std::size_t space = text.find(' ');
      if (text.substr(0, space) != name) continue;
      bool has_self = false;
      for (std::size_t at = 0; at < text.size();) {
        std::size_t next = text.find(' ', at);
        if (next == std::string_view::npos) next = text.size();
        if (text.substr(at, next - at) == "'self'") has_self = true;
        at = next + 1;
      }
      // text views the directive's own buffer, which appending may move, so it must not be read
      // from here on.
      if (!has_self) directive += " 'self'";
      for (const std::string& nonce : nonces) directive += " 'nonce-" + nonce + "'";
      for (std::string_view hash : hashes) {
        directive += ' ';
        directive.append(hash);
      }
      return;
    }
  };
  extend("script-src", script_nonces, PolicyDigest::Kind::Script);
  extend("style-src", style_nonces, PolicyDigest::Kind::Style);

  PolicedPage page;
  page.html = std::move(html);
  for (std::size_t i = 0; i < directives.size(); ++i) {
    if (i) page.policy += "; ";
    page.policy += directives[i];
  }
  return page;
}

Result<AppResponse> serve_app_request(const EmbeddedAssetProvider& provider, std::string_view csp,
                                      std::string_view url, std::string_view window_origin) {
  // Queries and fragments only concern the page's own script.
  std::string_view rest = url.substr(0, url.find_first_of("?#"));
  std::string_view path;
  // The origin must be followed by a slash or nothing, so a longer host name does not pass; a URL
  // that fails here leaves the path empty and gets the index page.
  if (rest.substr(0, kAppOrigin.size()) == kAppOrigin &&
      (rest.size() == kAppOrigin.size() || rest[kAppOrigin.size()] == '/'))
    path = rest.substr(kAppOrigin.size());
  if (!path.empty() && path.back() == '/') path.remove_suffix(1);
  // The query was cut off before decoding, so an escaped question mark stays part of the name.
  std::string decoded = percent_decode(path);
  if (decoded.empty()) decoded = "index.html";
  else if (decoded.front() == '/') decoded.erase(0, 1);

  // The path "/settings/" tries "/settings", "/settings.html", "/settings/index.html" and last
  // "/index.html", which lets the page's own script handle routes that have no asset.
  const std::string candidates[] = {asset_key_of_path(decoded), asset_key_of_path(decoded + ".html"),
                                    asset_key_of_path(decoded + "/index.html"), "/index.html"};
  for (const std::string& key : candidates) {
    auto bytes = asset_bytes(provider, key);
    if (!bytes) continue;
    AppResponse response;
    response.served_key = key;
    response.headers.emplace_back("Access-Control-Allow-Origin", std::string(window_origin));
    if (key.ends_with(".html")) {
      PolicedPage page = apply_page_policy(csp, utf8_lossy(*bytes), page_digests(provider, key));
      response.body = std::move(page.html);
      response.headers.emplace_back("Content-Security-Policy", std::move(page.policy));
      response.content_type = "text/html";
    } else {
      // The type must be worked out before the next line moves the bytes away.
      response.content_type = content_type_of(key, *bytes);
      response.body = std::move(*bytes);
    }
    return response;
  }
  std::fprintf(stderr, "vexlo: no embedded asset for %.*s\n", static_cast<int>(url.size()), url.data());
  return make_error("ASSET_NOT_FOUND", "no embedded asset for " + std::string(url));
}

}  // namespace vexlo::webhost

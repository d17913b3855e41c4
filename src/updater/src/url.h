#pragma once
// The few URL operations the release policy needs, on libcurl's URL parser:
// parsing an absolute HTTPS address, resolving a relative path against it, and
// the serialized form (lower-case scheme and host, no default port, "/" for an
// empty path) that texts are compared with byte for byte.

#include <optional>
#include <string>
#include <string_view>

namespace vexlo::updater::url {

// The serialized form of an absolute https URL without user information,
// or absent when the text does not parse as one.
std::optional<std::string> serialize_https(std::string_view text);

// `relative` resolved against `base` and serialized, or absent.
std::optional<std::string> resolve_https(std::string_view base, std::string_view relative);

}  // namespace vexlo::updater::url

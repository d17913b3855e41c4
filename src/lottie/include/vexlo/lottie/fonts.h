#pragma once
// The process-wide font registry: font files handed to the text layout under
// the names that Lottie text documents use. A name, once registered, stands
// for one content for the life of the process.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "vexlo/core/json.h"
#include "vexlo/lottie/error.h"

namespace vexlo::lottie {

inline constexpr std::size_t kMaxFontNameBytes = 256;
inline constexpr std::uint64_t kMaxFontBytes = 64ull * 1024 * 1024;

// Registers `bytes` (TrueType or OpenType, not a collection) under `name`; the
// same content again is a success that does nothing.
Status register_lottie_font(std::string_view name, std::string_view bytes);
bool lottie_font_is_registered(std::string_view name);
// The registered bytes, shared; null when the name is unknown.
std::shared_ptr<const std::string> registered_lottie_font(std::string_view name);

// 64-bit content fingerprint: SipHash-1-3, zero key, over the length (8 bytes
// little-endian) followed by the bytes.
std::uint64_t lottie_font_fingerprint(std::string_view bytes);

// Fonts the document's texts need from the registry: every used name except
// fonts whose glyphs travel in the document's `chars` table. Unique, sorted.
std::vector<std::string> required_lottie_fonts(const std::vector<std::string>& used_names,
                                               const json::Node* chars, const json::Node* font_list);

// Stable sort of `fonts.list` entries by their string `fName`; entries
// without one come first in their given order.
void sort_lottie_fonts_by_name(std::vector<const json::Node*>& entries);

}  // namespace vexlo::lottie

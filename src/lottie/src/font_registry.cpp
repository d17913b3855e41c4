// The registry of fonts given to the text layout. FreeType reads every face
// from these bytes in memory; nothing is looked up on disk by name.
#include <ft2build.h>
#include FT_FREETYPE_H

#include <map>
#include <mutex>

#include "vexlo/core/text.h"
#include "vexlo/lottie/engine.h"
#include "vexlo/lottie/fonts.h"

namespace vexlo::lottie {
namespace {

struct Entry {
  std::uint64_t fingerprint;
  std::shared_ptr<const std::string> bytes;
};

struct Registry {
  std::mutex lock;
  std::map<std::string, Entry, std::less<>> fonts;
};

Registry& registry() {
  static Registry r;
  return r;
}

bool name_is_clean(std::string_view name) {
  for (std::size_t i = 0; i < name.size(); ++i) {
    const auto c = static_cast<unsigned char>(name[i]);
    if (c < 0x20 || c == 0x7F) return false;
    // U+0080..U+009F are C2 80..C2 9F in UTF-8.
    if (c == 0xC2 && i + 1 < name.size() && static_cast<unsigned char>(name[i + 1]) <= 0x9F) return false;
  }
  return true;
}

bool is_sfnt(std::string_view b) {
  if (b.size() < 4) return false;
  const std::string_view tag = b.substr(0, 4);
  return tag == "true" || tag == std::string_view("\0\1\0\0", 4) || tag == "OTTO";
}

// The bytes must open as a face before they are recorded, so a broken file
// fails at registration instead of at the first text drawn with it.
Status check_face(std::string_view bytes) {
  FT_Library lib = nullptr;
  if (FT_Error err = FT_Init_FreeType(&lib)) return LottieError::engine_call("FT_Init_FreeType", err);
  FT_Face face = nullptr;
  FT_Error err = FT_New_Memory_Face(lib, reinterpret_cast<const FT_Byte*>(bytes.data()),
                                    static_cast<FT_Long>(bytes.size()), 0, &face);
  if (face) FT_Done_Face(face);
  FT_Done_FreeType(lib);
  if (err) return LottieError::engine_call("FT_New_Memory_Face", err);
  return {};
}

}  // namespace

Status register_lottie_font(std::string_view name, std::string_view bytes) {
  if (name.empty() || name.size() > kMaxFontNameBytes || !name_is_clean(name)) {
    return LottieError::font_error("font name " + debug_quoted(name) + " must be 1..=" +
                                   std::to_string(kMaxFontNameBytes) + " bytes without control characters");
  }
  if (bytes.empty() || bytes.size() > kMaxFontBytes) {
    return LottieError::font_error("font " + debug_quoted(name) + " is " + std::to_string(bytes.size()) +
                                   " bytes, expected 1..=" + std::to_string(kMaxFontBytes));
  }
  if (!is_sfnt(bytes)) return LottieError::font_error("font " + debug_quoted(name) + " is not a TrueType/OpenType font");
  const std::uint64_t fingerprint = lottie_font_fingerprint(bytes);
  VX_TRY(ensure_lottie_engine());

  Registry& r = registry();
  std::lock_guard guard(r.lock);
  if (auto it = r.fonts.find(name); it != r.fonts.end()) {
    if (it->second.fingerprint == fingerprint) return {};
    return LottieError::font_error("font name " + debug_quoted(name) + " is already registered with different data");
  }
  VX_TRY(check_face(bytes));
  r.fonts.emplace(std::string(name), Entry{fingerprint, std::make_shared<const std::string>(bytes)});
  return {};
}

bool lottie_font_is_registered(std::string_view name) {
  Registry& r = registry();
  std::lock_guard guard(r.lock);
  return r.fonts.find(name) != r.fonts.end();
}

std::shared_ptr<const std::string> registered_lottie_font(std::string_view name) {
  Registry& r = registry();
  std::lock_guard guard(r.lock);
  auto it = r.fonts.find(name);
  return it == r.fonts.end() ? nullptr : it->second.bytes;
}

}  // namespace vexlo::lottie

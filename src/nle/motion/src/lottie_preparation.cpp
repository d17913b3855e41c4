// prepare_lottie_animation and its process-wide cache: preview frames come
// at editing speed, so an unchanged animation costs one open, one stat per
// file and one copy.
#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <mutex>

#include "vexlo/core/bounded_read.h"
#include "vexlo/core/digest.h"
#include "vexlo/core/text.h"
#include "vexlo/lottie/assets.h"
#include "vexlo/lottie/fonts.h"
#include "vexlo/nle/motion/lottie_template.h"
#include "vexlo/nle/motion/motion_errors.h"
#include "vexlo/nle/motion/template_files.h"

namespace vexlo::nle::motion {
namespace {

// Tells whether a file has changed without reading it: path, size and modification time in
// nanoseconds must all agree.
struct FileStamp {
  std::filesystem::path path;
  std::uint64_t size = 0;
  std::int64_t mtime_ns = 0;
  bool operator==(const FileStamp&) const = default;
};

using FontMap = std::vector<std::pair<std::string, std::string>>;

// One finished preparation with the stamps of the files it was made from. It may be reused only
// while every one of these stamps still holds.
struct CacheEntry {
  FileStamp animation;
  // The font files the preparation read: a changed font must change the
  // render hash, or a stale master would be reused.
  std::vector<FileStamp> fonts;
  PreparedLottieAnimation prepared;
};

// The font map is part of the key because the same animation can resolve its font names to other
// files under another template's map. The mutex guards the map for all threads.
struct AnimationCache {
  std::mutex mutex;
  std::map<std::pair<std::string, FontMap>, CacheEntry> entries;
};

AnimationCache& animation_cache() {
  static AnimationCache cache;
  return cache;
}

// Checks a font file by its path, without opening it. A font that was deleted or replaced by a
// symbolic link fails here, which sends the caller through a full preparation. The time is joined
// into one number: 2 s and 5 ns become 2000000005.
bool stamp_still_holds(const FileStamp& stamp) {
  struct stat info {};
  if (::lstat(stamp.path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  const std::int64_t mtime = static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
  return static_cast<std::uint64_t>(info.st_size) == stamp.size && mtime == stamp.mtime_ns;
}

Error animation_error(std::string_view file, std::string_view error) {
  return motion_template_error("animation " + std::string(file) + ": " + std::string(error));
}

std::string read_error_text(const Error& error, std::uint64_t limit) {
  if (error.code == fs::kFileTooLarge) return "larger than " + std::to_string(limit) + " bytes";
  return error.message;
}

// A mapped font has exactly one candidate, with no fallback to its own name. An unmapped "Title"
// gives "Title.ttf" and then "Title.otf", as long as the name passes as a template file name.
std::vector<std::string> font_candidates(const std::string& name, const FontMap& font_map) {
  for (const auto& [font, file] : font_map)
    if (font == name) return {file};
  std::vector<std::string> out;
  for (const char* suffix : {".ttf", ".otf"})
    if (is_safe_template_file_name(name + suffix, {".ttf", ".otf"})) out.push_back(name + suffix);
  return out;
}

// The digests go into the render hash, while the stamps go into the cache entry.
struct RegisteredFonts {
  std::vector<std::pair<std::string, std::string>> digests;
  std::vector<FileStamp> stamps;
};

// Registers the fonts that the animation's font list names and that the
// fonts folder has; a font without a file is left to the document check.
Result<RegisteredFonts> register_fonts(const json::Node& root, const std::filesystem::path& fonts_folder,
                                       const FontMap& font_map) {
  // These pointers refer to nodes inside root, which must stay unchanged while they are in use.
  std::vector<const json::Node*> records;
  if (const json::Node* fonts = root.find("fonts"); fonts != nullptr)
    if (const json::Node* list = fonts->find("list"); list != nullptr && list->kind == json::Kind::Array)
      for (const json::Node& record : list->items) records.push_back(&record);
  lottie::sort_lottie_fonts_by_name(records);
  RegisteredFonts out;
  for (const json::Node* record : records) {
    const json::Node* name_node = record->find("fName");
    if (name_node == nullptr || name_node->kind != json::Kind::String) continue;
    const std::string& name = name_node->string_value;
    // A name listed twice is registered once, so it also appears once in the digests.
    if (std::any_of(out.digests.begin(), out.digests.end(), [&](const auto& d) { return d.first == name; })) continue;
    for (const std::string& candidate : font_candidates(name, font_map)) {
      const std::filesystem::path path = fonts_folder / candidate;
      auto file = open_plain_file_no_follow(path);
      // A candidate that cannot be opened gives way to the next one. Once a file is open, a failed
      // read or registration ends the whole preparation.
      if (!file.ok()) continue;
      // The bytes come from the descriptor whose stat fills the stamp below, so digest and stamp
      // speak of the same file even if the path is replaced meanwhile.
      auto bytes = fs::read_fd_bounded(file->fd.get(), lottie::kMaxFontBytes);
      if (!bytes.ok())
        return motion_template_error("font " + debug_quoted(name) + ": " + read_error_text(bytes.error(), lottie::kMaxFontBytes));
      if (auto registered = lottie::register_lottie_font(name, *bytes); !registered.ok())
        return motion_template_error("font " + debug_quoted(name) + ": " + registered.error().message);
      out.digests.emplace_back(name, sha256_hex(*bytes));
      out.stamps.push_back({path, file->stat.size, file->stat.mtime_ns});
      break;
    }
  }
  // Sorted so that the same fonts always give the same list, and with it the same render hash.
  std::sort(out.digests.begin(), out.digests.end());
  return out;
}

// An absent or non-numeric value counts as zero, so an animation without "ip" passes the start
// check.
bool is_nonzero_number(const json::Node* node) { return node != nullptr && node->is_number() && node->as_double() != 0; }

}  // namespace

// Returns the cached preparation if the animation and all its fonts are unchanged. Otherwise it
// reads, checks and registers everything anew and stores the result. Failures are not cached, so
// the next call tries again.
Result<PreparedLottieAnimation> prepare_lottie_animation(const std::filesystem::path& templates_root,
                                                         const std::filesystem::path& template_folder,
                                                         const LottieTemplateSpec& spec,
                                                         std::string_view animation_file) {
  const std::filesystem::path path = template_folder / std::string(animation_file);
  auto file = open_plain_file_no_follow(path);
  if (!file.ok()) return animation_error(animation_file, file.error().message);
  // The stamp is taken before the bytes are read. If the file is written to in between, the entry
  // keeps the older stamp and the next call prepares again.
  const FileStamp stamp{path, file->stat.size, file->stat.mtime_ns};
  // Normalising works on the text alone, so "a/./b.json" and "a/b.json" share one entry.
  std::pair<std::string, FontMap> key{path.lexically_normal().string(), spec.fonts};
  AnimationCache& cache = animation_cache();
  {
    std::lock_guard lock(cache.mutex);
    auto it = cache.entries.find(key);
    if (it != cache.entries.end() && it->second.animation == stamp &&
        std::all_of(it->second.fonts.begin(), it->second.fonts.end(), stamp_still_holds))
      return it->second.prepared;
  }
  // The lock is not held from here to the store, so slow reads do not block other animations. Two
  // threads may prepare the same file at once; the later one replaces the entry.
  auto bytes = fs::read_fd_bounded(file->fd.get(), kMaxAnimationBytes);
  if (!bytes.ok()) return animation_error(animation_file, read_error_text(bytes.error(), kMaxAnimationBytes));
  auto root = json::parse_document(*bytes);
  if (!root.ok()) return animation_error(animation_file, root.error().message);
  if (is_nonzero_number(root->find("ip")))
    return motion_template_error("animation " + std::string(animation_file) + " must start at ip 0");
  // Fonts must be registered before the document is opened, because opening refuses a font that is
  // not registered.
  VX_ASSIGN_OR_RETURN(auto fonts, register_fonts(*root, templates_root / "_fonts", spec.fonts));
  const auto missing_font = [&](const std::string& name) {
    return animation_error(animation_file, "font " + debug_quoted(name) + " has no _fonts/ file and no embedded glyphs");
  };
  lottie::RejectExternalLottieAssets no_external_images;
  auto document = lottie::open_lottie_document(*bytes, no_external_images);
  if (!document.ok()) {
    const lottie::LottieError* refusal = detail_of<lottie::LottieError>(document.error());
    if (refusal && refusal->kind == lottie::LottieErrorKind::FontNotRegistered) return missing_font(refusal->subject);
    return animation_error(animation_file, document.error().message);
  }
  // A font registered earlier by another template does not count: this
  // template must bring every font it needs.
  for (const std::string& needed : *document->required_fonts)
    if (std::none_of(fonts.digests.begin(), fonts.digests.end(), [&](const auto& d) { return d.first == needed; }))
      return missing_font(needed);
  PreparedLottieAnimation prepared{sha256_hex(*bytes), fonts.digests, std::move(*document)};
  std::lock_guard lock(cache.mutex);
  // Assigning, not just inserting, is needed here: a stale entry under the same key would
  // otherwise stay and miss on every call.
  cache.entries.insert_or_assign(std::move(key), CacheEntry{stamp, std::move(fonts.stamps), prepared});
  return prepared;
}

}  // namespace vexlo::nle::motion

/*
 * Takes a generated caption file into a window's package in two stages. Adoption confines the path
 * to the package's media/owned folder, checks size, encoding and cue list, and fills a record with
 * count, duration and fingerprint. Admission then takes that record, resolves the paths again,
 * compares the package with the one approved for the window, checks the file's name and place, and
 * adds the resource address. Adoption must come first, because admission relies on the record's
 * path.
 */
#include "vexlo/nle/captions/caption_adoption.h"

#include <errno.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <memory>

#include "vexlo/core/bounded_read.h"
#include "vexlo/core/io_error.h"
#include "vexlo/media/export_destination.h"
#include "vexlo/media/generated_media.h"
#include "vexlo/media/grant_store.h"
#include "vexlo/media/media_paths.h"
#include "vexlo/media/media_types.h"
#include "vexlo/media/package_admission.h"
#include "vexlo/nle/captions/caption_file.h"

namespace vexlo::nle::captions {

using vexlo::media_probe::probe_media_asset;
using vexlo::media_probe::serialize_asset_probe;

namespace {

Error adoption_error(std::string message) { return make_error("NLE_CAPTION_ADOPTION", std::move(message)); }
// Admission refusals carry only a code and an empty message, because the command answers with the
// code; for adoption errors it answers with the message.
Error media_code(const char* code) { return make_error(code, ""); }

// realpath follows every link and fails when the path does not exist. It allocates the result with
// malloc, hence the free deleter; errno is handed back through the parameter only on failure.
std::optional<std::string> resolve(const std::string& path, int& error) {
  std::unique_ptr<char, decltype(&::free)> resolved(::realpath(path.c_str(), nullptr), &::free);
  if (!resolved) {
    error = errno;
    return std::nullopt;
  }
  return std::string(resolved.get());
}

// Valid UTF-8 without overlong forms, surrogates or values past U+10FFFF.
bool is_utf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    std::size_t n = 0;
    std::uint32_t cp = 0;
    if (c < 0x80) {
      ++i;
      continue;
    } else if (c >= 0xC2 && c <= 0xDF) {
      // Lead bytes C0 and C1 are left out because they could only begin overlong forms. For C3 A9
      // the lead gives 3, and the next byte makes it (3 << 6) | 0x29 = 0xE9.
      n = 1, cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      n = 2, cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      n = 3, cp = c & 0x07;
    } else {
      return false;
    }
    for (std::size_t k = 1; k <= n; ++k) {
      // A sequence cut off by the end of the text is invalid.
      if (i + k >= s.size()) return false;
      const auto b = static_cast<unsigned char>(s[i + k]);
      if ((b & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (b & 0x3F);
    }
    // Some bad values pass the lead byte ranges and show only once decoded: E0 80 80 gives 0,
    // which is overlong, and ED A0 80 gives the surrogate D800.
    if ((n == 2 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) || (n == 3 && (cp < 0x10000 || cp > 0x10FFFF)))
      return false;
    i += n + 1;
  }
  return true;
}

// Takes the maximum instead of the last cue's end, so the cues need not be sorted: ends of 1500000
// and 900000 give 1500000. Cues without a non-negative integer "endUs" are passed over, and an
// empty list gives 0.
std::uint64_t largest_end(const json::Value& cues) {
  std::uint64_t largest = 0;
  for (const json::Value& cue : cues) {
    if (!cue.is_object()) continue;
    auto end = cue.find("endUs");
    if (end == cue.end()) continue;
    if (end->is_number_unsigned() || (end->is_number_integer() && end->get<std::int64_t>() >= 0))
      largest = std::max(largest, end->get<std::uint64_t>());
  }
  return largest;
}

}  // namespace

std::string serialize_adopted_captions(const NleAdoptedCaptions& record) {
  std::string out = "{\"path\":" + json::quote(record.path);
  // The address is present only after admission; without it the key is left out rather than
  // written as null.
  if (record.resourceUrl) out += ",\"resourceUrl\":" + json::quote(*record.resourceUrl);
  out += ",\"cueCount\":" + std::to_string(record.cueCount);
  out += ",\"durationUs\":" + std::to_string(record.durationUs);
  out += ",\"fingerprint\":" + serialize_asset_probe(record.fingerprint) + "}";
  return out;
}

// The path as written lies under the package's owned media, by the folder's
// name as given or as it really is, with no ".." in it: a path elsewhere is
// refused before anything is looked up there, so the answer says nothing of
// what stands at it.
bool written_under_owned(const std::string& caption_path, const std::string& owned_text, const std::string& owned) {
  const std::string text = media::rebuilt_path(caption_path);
  // Only a whole ".." component is refused; a name such as "a..b.json" passes.
  if (text.find("/../") != std::string::npos || text.ends_with("/..")) return false;
  // Both spellings of the folder are accepted, since the package path may itself run through a
  // link and the caption may be written either way.
  return media::media_path_within(text, media::rebuilt_path(owned_text)) || media::media_path_within(text, owned);
}

Result<NleAdoptedCaptions> adopt_generated_captions(const std::string& package, const std::string& caption_path) {
  int error = 0;
  const std::optional<std::string> owned = resolve(package + "/media/owned", error);
  if (!owned) return adoption_error("Resolve project media: " + io::errno_text(error));
  if (!written_under_owned(caption_path, package + "/media/owned", *owned))
    return adoption_error("Generated captions are outside project-owned media");
  const std::optional<std::string> caption = resolve(caption_path, error);
  if (!caption) return adoption_error("Resolve generated captions: " + io::errno_text(error));
  // The check on the written path cannot see links, so the resolved path is checked again: a link
  // inside the folder that leads elsewhere is refused here. The folder itself is not a caption
  // file either.
  if (!media::media_path_within(*caption, *owned) || *caption == *owned)
    return adoption_error("Generated captions are outside project-owned media");
  struct stat st {};
  if (::stat(caption->c_str(), &st) != 0) return adoption_error("Read captions: " + io::errno_text(errno));
  // The lower bound is tested first, so the cast to unsigned sees only positive sizes.
  if (st.st_size < 1 || static_cast<std::uint64_t>(st.st_size) > kGeneratedCaptionsLimit)
    return adoption_error("Generated captions are empty or exceed the 32 MiB safety limit");
  // The read has the same limit, so a file that grows after the size check still cannot be read
  // without bound.
  auto text = fs::read_file_bounded(*caption, kGeneratedCaptionsLimit);
  if (!text.ok()) return adoption_error("Read generated captions as UTF-8: " + text.error().message);
  if (!is_utf8(*text)) return adoption_error("Read generated captions as UTF-8: stream did not contain valid UTF-8");
  VX_ASSIGN_OR_RETURN(json::Value parsed, parse_caption_file(*text));
  auto cues = parsed.find("cues");
  if (cues == parsed.end() || !cues->is_array()) return adoption_error("Generated caption cues are invalid");
  NleAdoptedCaptions record;
  record.path = media::path_text(*caption);
  // Every array element is counted, including those that contribute nothing to the duration.
  record.cueCount = cues->size();
  record.durationUs = largest_end(*cues);
  record.fingerprint = probe_media_asset(*caption);
  return record;
}

Result<NleAdoptedCaptions> admit_adopted_captions(const media::PackageMediaApprovals& approvals,
                                                  media::LocalMediaRegistry& registry, std::string_view label,
                                                  const std::string& package, NleAdoptedCaptions record) {
  // The paths are resolved afresh instead of relying on adoption, as files or links may have
  // changed in between.
  int error = 0;
  const std::optional<std::string> root = resolve(package, error);
  if (!root) return media_code("MEDIA_PACKAGE_UNAVAILABLE");
  const std::optional<std::string> approved = approvals.package_for(label);
  if (!approved || *approved != *root) return media_code("MEDIA_OWNER_PROJECT_MISMATCH");
  const std::optional<std::string> caption = resolve(record.path, error);
  const std::optional<std::string> owned = resolve(*root + "/media/owned", error);
  if (!caption || !owned) return media_code("MEDIA_CAPTION_UNAVAILABLE");
  // If media/owned is a link that leads out of the package, the captions in it are refused.
  if (!media::media_path_within(*owned, *root)) return media_code("MEDIA_CAPTION_ESCAPE");
  const std::string_view name = media::path_leaf(*caption);
  // The name must start with "captions-" or "reels-captions-" and end in ".json", so
  // "captions-1.json" passes and "notes.json" does not.
  const bool named = media::path_text(name) == name && name.size() > 8 && name.ends_with(".json") &&
                     (name.starts_with("captions-") || (name.size() >= 15 && name.starts_with("reels-captions-")));
  // The file must lie directly in the owned folder. Adoption also accepts subfolders, so a file in
  // one passes there and is refused here.
  if (!named || !media::media_path_within(*caption, *owned) || media::path_parent(*caption) != *owned)
    return media_code("MEDIA_CAPTION_TYPE");
  // The address is made for the window's current owner token under this package's key, so without
  // such a token no address is issued.
  VX_ASSIGN_OR_RETURN(media::MediaOwnerToken token,
                      registry.current_media_owner(label, media::package_owner_key(*root)));
  // Trusted only as the document this program generated and granted.
  VX_ASSIGN_OR_RETURN(media::MediaGrantStore store, media::resolve_local_media_grants_dir());
  VX_ASSIGN_OR_RETURN(std::string url, media::generated_json_media_url(registry, token, *caption,
                                                                       media::GeneratedRole::Caption, store));
  record.resourceUrl = std::move(url);
  return record;
}

}  // namespace vexlo::nle::captions

// The files an HTML template page is served from: listed and hashed once,
// copied into a fresh render folder with the content checked again, and
// named together with the parameters and the output settings by the render
// hash.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <fstream>

#include "html_render.h"
#include "vexlo/core/bounded_read.h"
#include "vexlo/core/digest.h"
#include "vexlo/core/io_error.h"
#include "vexlo/core/text.h"
#include "vexlo/nle/motion/motion_encoder.h"

namespace vexlo::nle::motion {
namespace {

// 256 MiB for the whole render: template, font, runtime and media files count towards one running
// total. It is also the read limit for a single file.
constexpr std::uint64_t kTotalBytes = 268435456;
// Counted separately for the template, font and runtime lists, subfolders included. The 4096th
// file is still accepted, the next one refused.
constexpr std::size_t kFilesPerList = 4096;
// The listed folder itself is depth 0, so files may lie up to 16 folders below it.
constexpr int kMaxDepth = 16;
constexpr std::size_t kMaxMedia = 64;

// Lower case and without the dot, because the listing compares them with the lower-cased text
// after a name's last dot.
const std::vector<std::string> kTemplateExtensions = {"html", "htm", "js",  "mjs",  "css",  "json",
                                                      "svg",  "png", "jpg", "jpeg", "webp", "gif",
                                                      "avif", "woff", "woff2", "ttf", "otf"};
const std::vector<std::string> kFontExtensions = {"woff", "woff2", "ttf", "otf"};

// Everything not named here falls to default-src 'none'. Inline scripts and styles are allowed,
// while connections reach only the page's own origin. The text goes inside a double-quoted
// attribute, so it must not contain a double quote itself.
constexpr const char* kPagePolicy =
    "default-src 'none'; script-src 'self' 'unsafe-inline'; style-src 'self' 'unsafe-inline'; img-src 'self' "
    "data: blob:; font-src 'self' data:; media-src 'self' data: blob:; connect-src 'self'; worker-src 'none'; "
    "child-src 'none'; frame-src 'none'; object-src 'none'; manifest-src 'none'; base-uri 'none'; form-action "
    "'none'";

Error err(MotionErrorKind kind, std::string message) { return motion_error(kind, std::move(message)); }
Error io_err(const std::string& action, const std::filesystem::path& path, int errnum) {
  return motion_error(MotionErrorKind::Io, action + " " + path.string() + ": " + io::errno_text(errnum));
}

std::array<std::uint8_t, 32> digest_of(std::string_view bytes) { return sha256_bytes(bytes); }

Result<std::string> read_whole(const std::filesystem::path& path, const char* action) {
  auto bytes = fs::read_file_bounded(path, kTotalBytes);
  if (!bytes.ok()) return err(MotionErrorKind::Io, std::string(action) + " " + path.string() + ": " + bytes.error().message);
  return std::move(*bytes);
}

// Names that differ only in ASCII case count as the same file, since on a disk that ignores case
// the second would overwrite the first.
bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) { return ascii_lower(a) == ascii_lower(b); }

// Walks one source folder and records the files whose extension is accepted. `total` is a
// reference so that several listers add to one sum; a lister with its own counter would get the
// full size limit again.
struct Lister {
  const std::vector<std::string>& extensions;
  bool enter_folders;
  std::uint64_t& total;

  // Appends to `out` in directory order, with names relative to the first folder and "/" between
  // parts. An error stops the walk and leaves earlier entries in `out`, so the caller must drop
  // the list then.
  Result<bool> list(const std::filesystem::path& folder, const std::string& prefix, int depth,
                    std::vector<MotionAssetFile>& out) {
    if (depth > kMaxDepth) return err(MotionErrorKind::Template, folder.string() + " is nested too deeply");
    std::error_code ec;
    std::filesystem::directory_iterator it(folder, ec);
    if (ec) return err(MotionErrorKind::Io, "list template folder " + folder.string() + ": " + ec.message());
    for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
      if (ec) return err(MotionErrorKind::Io, "list template folder " + folder.string() + ": " + ec.message());
      const std::string name = it->path().filename().string();
      // Such names are passed over, not reported. A recorded name is later split at "/" and turned
      // into a path in the render folder, so its parts must be plain.
      if (name.empty() || name.front() == '.' || name.find_first_of("/:\\") != std::string::npos ||
          !is_valid_utf8(name))
        continue;
      struct stat st {};
      // lstat describes a link itself rather than its target, which is what lets the next test see
      // it.
      if (::lstat(it->path().c_str(), &st) != 0) return io_err("inspect template file", it->path(), errno);
      // Skipping links keeps the walk inside the folder and free of loops.
      if (S_ISLNK(st.st_mode)) continue;
      const std::string relative = prefix.empty() ? name : prefix + "/" + name;
      if (S_ISDIR(st.st_mode)) {
        if (!enter_folders) continue;
        VX_TRY(list(it->path(), relative, depth + 1, out));
        continue;
      }
      // Opening a FIFO could block the render, so special files are dropped before the read.
      if (!S_ISREG(st.st_mode)) continue;
      const auto dot = name.rfind('.');
      if (dot == std::string::npos) continue;
      const std::string ext = ascii_lower(name.substr(dot + 1));
      if (std::find(extensions.begin(), extensions.end(), ext) == extensions.end()) continue;
      // The size is added before the file is read, so one that breaks the limit is refused without
      // loading it.
      total += static_cast<std::uint64_t>(st.st_size);
      if (out.size() >= kFilesPerList || total > kTotalBytes)
        return err(MotionErrorKind::Template, folder.string() + " exceeds the template size limits");
      VX_ASSIGN_OR_RETURN(auto bytes, read_whole(it->path(), "read template file"));
      // Only the digest is kept, not the content. write_render_folder reads the file again and
      // compares.
      out.push_back({relative, it->path(), digest_of(bytes)});
    }
    return true;
  }
};

// "_media/<stem>.<ext>" with a plain stem and an image extension.
std::optional<std::string> media_name_fault(const std::string& name) {
  // The length test comes first so that name[6] exists; a bare "_media" is refused here.
  if (name.size() <= 6 || name.compare(0, 6, "_media") != 0 || name[6] != '/') return "must be inside _media/";
  const std::string file = name.substr(7);
  const auto dot = file.rfind('.');
  if (dot == std::string::npos) return "has no extension";
  const std::string stem = file.substr(0, dot), ext = file.substr(dot + 1);
  // The stem may hold neither "." nor "/", so "_media/a.b.png" and "_media/x/a.png" are both
  // refused and media stays one level deep.
  if (stem.empty() || !std::all_of(stem.begin(), stem.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
      }))
    return "name must be [A-Za-z0-9_-]";
  // Compared as written: "PNG" in capitals is refused, unlike the extensions of template files.
  if (ext != "png" && ext != "jpg" && ext != "jpeg" && ext != "webp") return "extension must be png, jpg, jpeg or webp";
  return std::nullopt;
}

// Directory order varies between disks, and the render hash depends on the order of the lists.
void sort_by_name(std::vector<MotionAssetFile>& files) {
  std::stable_sort(files.begin(), files.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
}

// The offset just past the ">" of the first tag that starts with `opening`, or nothing. `lower`
// must already be lower-cased.
std::optional<std::size_t> find_tag_end(const std::string& lower, std::string_view opening) {
  for (std::size_t at = lower.find(opening); at != std::string::npos; at = lower.find(opening, at + 1)) {
    const std::size_t after = at + opening.size();
    if (after >= lower.size()) continue;
    const char c = lower[after];
    // The tag name must end here; otherwise "<head" would match "<header>".
    if (c != '\t' && c != '\n' && c != '\r' && c != ' ' && c != '/' && c != '>') continue;
    const std::size_t close = lower.find('>', at);
    if (close == std::string::npos) return std::nullopt;
    return close + 1;
  }
  return std::nullopt;
}

}  // namespace

// Gives equal parameters one spelling, so that spacing and key order do not change the render
// hash: {"b": 1, "a": 2} becomes {"a":2,"b":1}. Blank text counts as an empty object; any other
// JSON type is refused.
Result<std::string> canonical_params_json(const std::string& params_json) {
  const std::string_view trimmed = trim_unicode_whitespace(params_json);
  if (trimmed.empty()) return std::string("{}");
  auto parsed = json::parse_value(trimmed);
  if (!parsed.ok()) return err(MotionErrorKind::InvalidRequest, "params_json: " + parsed.error().message);
  if (!parsed->is_object()) return err(MotionErrorKind::InvalidRequest, "params_json must be a JSON object");
  // The generic value keeps every object's keys in byte order already.
  return json::to_compact(*parsed);
}

// A policy in a meta tag governs only what follows it, so it goes in as early as the page allows:
// after <head>, else after <html>, else after the doctype, else at the very start. In "<!doctype
// html><html><head><title>" it is inserted at offset 27. Offsets found in the lower-cased copy fit
// the page because ASCII lower-casing keeps the length.
std::string insert_page_policy(const std::string& page) {
  const std::string lower = ascii_lower(page);
  std::size_t at = 0;
  for (std::string_view tag : {"<head", "<html", "<!doctype"})
    if (auto end = find_tag_end(lower, tag)) {
      at = *end;
      break;
    }
  return page.substr(0, at) + "<meta http-equiv=\"Content-Security-Policy\" content=\"" + kPagePolicy + "\">" +
         page.substr(at);
}

// Lists and hashes the sources in a fixed order: template, fonts, runtime, media. Each later group
// is checked against the names already taken, so no two entries share a destination. Parameters
// are checked first, before the disk is touched.
Result<MotionRenderAssets> collect_render_assets(const MotionAssetSources& sources) {
  MotionRenderAssets out;
  VX_ASSIGN_OR_RETURN(auto params, canonical_params_json(sources.params_json));
  out.params_json = std::move(params);
  struct stat st {};
  // As lstat does not follow a link, a template folder that is itself a link is refused as not
  // plain.
  if (::lstat(sources.template_folder.c_str(), &st) != 0)
    return err(MotionErrorKind::Template,
               "template folder " + sources.template_folder.string() + ": " + io::errno_text(errno));
  if (!S_ISDIR(st.st_mode))
    return err(MotionErrorKind::Template, "template folder " + sources.template_folder.string() + " is not a plain directory");
  std::uint64_t total = 0;
  Lister templates{kTemplateExtensions, true, total};
  VX_TRY(templates.list(sources.template_folder, "", 0, out.template_files));
  // The page must lie at the top level under exactly this name; "sub/index.html" or "Index.html"
  // does not count.
  if (std::none_of(out.template_files.begin(), out.template_files.end(), [](const auto& f) { return f.name == "index.html"; }))
    return err(MotionErrorKind::Template, "template folder " + sources.template_folder.string() + " has no index.html");
  if (sources.fonts_folder) {
    // Fonts are taken only from the folder itself, not from its subfolders.
    Lister fonts{kFontExtensions, false, total};
    VX_TRY(fonts.list(*sources.fonts_folder, "", 0, out.font_files));
    for (auto& font : out.font_files) {
      // Prefixed before the comparison, because a template may carry its own "_fonts" folder with
      // the same file in it.
      font.name = "_fonts/" + font.name;
      for (const auto& t : out.template_files)
        if (equal_ignoring_ascii_case(font.name, t.name))
          return err(MotionErrorKind::Template, "font " + font.name + " collides with a template file");
    }
  }
  if (sources.runtime_folder) {
    Lister runtime{kTemplateExtensions, true, total};
    VX_TRY(runtime.list(*sources.runtime_folder, "", 0, out.runtime_files));
    for (auto& file : out.runtime_files) {
      file.name = "_runtime/" + file.name;
      for (const auto* list : {&out.template_files, &out.font_files})
        for (const auto& other : *list)
          if (equal_ignoring_ascii_case(file.name, other.name))
            return err(MotionErrorKind::Template, "runtime file " + file.name + " collides with another file");
    }
  }
  if (sources.media.size() > kMaxMedia)
    return err(MotionErrorKind::InvalidRequest, "at most " + std::to_string(kMaxMedia) + " media files");
  for (const MotionImageAsset& media : sources.media) {
    const auto refuse = [&](const std::string& why) {
      return err(MotionErrorKind::InvalidRequest, "media " + media.media_name + ": " + why);
    };
    if (auto fault = media_name_fault(media.media_name)) return refuse(*fault);
    const std::filesystem::path source(media.source_path);
    // A relative path would depend on the process's working directory.
    if (!source.is_absolute()) return refuse("source must be an absolute path");
    struct stat ms {};
    if (::lstat(source.c_str(), &ms) != 0) return io_err("inspect media file", source, errno);
    if (!S_ISREG(ms.st_mode)) return refuse("source must be a plain file");
    total += static_cast<std::uint64_t>(ms.st_size);
    if (total > kTotalBytes) return refuse("exceeds the render size limits");
    VX_ASSIGN_OR_RETURN(auto bytes, read_whole(source, "read media file"));
    MotionAssetFile entry{media.media_name, source, digest_of(bytes)};
    // The media list is searched too, so one name given twice, or "_media/A.png" beside
    // "_media/a.png", is refused.
    for (const auto* list : {&out.template_files, &out.font_files, &out.runtime_files, &out.media_files})
      for (const auto& other : *list)
        if (equal_ignoring_ascii_case(entry.name, other.name))
          return err(MotionErrorKind::InvalidRequest, "media file " + entry.name + " collides with another file");
    out.media_files.push_back(std::move(entry));
  }
  for (auto* list : {&out.template_files, &out.font_files, &out.runtime_files, &out.media_files}) sort_by_name(*list);
  return out;
}

// Reads the sources again and writes them under `folder`. A failure returns at once and leaves the
// files already written, so the caller has to clear the folder.
Result<bool> write_render_folder(const MotionRenderAssets& assets, const std::filesystem::path& folder) {
  for (const auto* list : {&assets.template_files, &assets.font_files, &assets.runtime_files, &assets.media_files}) {
    for (const MotionAssetFile& file : *list) {
      std::filesystem::path destination = folder;
      // Appends the name part by part. For "css/a.css", 9 characters long, the first pass adds
      // "css" and moves to 4; the second finds no slash, adds "a.css" and moves to 10, which ends
      // the loop.
      for (std::size_t at = 0; at <= file.name.size();) {
        const std::size_t slash = std::min(file.name.find('/', at), file.name.size());
        destination /= file.name.substr(at, slash - at);
        at = slash + 1;
      }
      std::error_code ec;
      std::filesystem::create_directories(destination.parent_path(), ec);
      if (ec) return err(MotionErrorKind::Io, "create render folder " + destination.parent_path().string() + ": " + ec.message());
      VX_ASSIGN_OR_RETURN(auto bytes, read_whole(file.source, "read template file"));
      // The render hash is built from the recorded digests, so a file edited since the listing
      // must stop the render; otherwise the output would carry the hash of other content.
      if (digest_of(bytes) != file.sha256)
        return err(MotionErrorKind::Template, file.source.string() + " changed while rendering");
      // The policy goes in after the digest check, since the digest was taken from the source
      // without it. Only the top-level page gets one.
      if (file.name == "index.html") {
        if (!is_valid_utf8(bytes)) return err(MotionErrorKind::Template, "index.html must be UTF-8");
        bytes = insert_page_policy(bytes);
      }
      std::ofstream out(destination, std::ios::binary | std::ios::trunc);
      out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
      // Closing flushes the buffer, so a full disk may show only now; the stream is tested
      // afterwards for that reason.
      out.close();
      if (!out) return err(MotionErrorKind::Io, "write render folder " + destination.string() + ": write failed");
    }
  }
  return true;
}

// Names a render by its inputs: a digest of the file listing, then parameters, output settings and
// encoder profile. The lists must be sorted as collect_render_assets leaves them. The rate is not
// reduced, so 30/1 and 60/2 give different hashes.
std::string compute_render_hash(const MotionRenderAssets& assets, std::uint32_t width, std::uint32_t height,
                                std::uint32_t fps_numerator, std::uint32_t fps_denominator,
                                std::optional<std::uint32_t> frame_count) {
  Hasher listing(DigestKind::Sha256);
  const std::pair<const char*, const std::vector<MotionAssetFile>*> sections[] = {
      {"template", &assets.template_files},
      {"fonts", &assets.font_files},
      {"runtime", &assets.runtime_files},
      {"media", &assets.media_files}};
  const char zero = '\0';
  for (const auto& [label, files] : sections) {
    const std::string_view l = label;
    // An empty runtime or media section leaves no trace, while the template and fonts labels are
    // written even when their lists are empty.
    if (files->empty() && (l == "runtime" || l == "media")) continue;
    listing.update(l);
    listing.update(&zero, 1);
    for (const MotionAssetFile& f : *files) {
      listing.update(f.name);
      // The zero byte marks where a name ends, so a name and the bytes after it cannot be read
      // another way. The digest has a fixed length and needs no mark.
      listing.update(&zero, 1);
      listing.update(f.sha256.data(), f.sha256.size());
    }
  }
  Hasher hash(DigestKind::Sha256);
  // The length is given because the text ends in a zero byte that belongs to the hash: 21
  // characters and the zero make 22.
  hash.update(std::string_view("vexlo-motion-render/1\0", 22));
  hash.update(listing.finish_hex());
  hash.update(&zero, 1);
  hash.update(assets.params_json);
  hash.update(&zero, 1);
  // Reads like "1920x1080@30000/1001 frames=90", or "frames=template" when no count is given.
  hash.update(std::to_string(width) + "x" + std::to_string(height) + "@" + std::to_string(fps_numerator) + "/" +
              std::to_string(fps_denominator) +
              " frames=" + (frame_count ? std::to_string(*frame_count) : std::string("template")));
  hash.update(&zero, 1);
  // With the profile in the hash, a changed encoder setting gives a new name, and a master encoded
  // the old way is not reused.
  hash.update(std::string_view(kMotionEncodeProfile));
  return hash.finish_hex();
}

}  // namespace vexlo::nle::motion

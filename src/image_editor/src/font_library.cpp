/*
 * Keeps the font library on disk as an index, index-v1.json, beside an objects folder whose files
 * are named by the SHA-256 of their contents. An import takes an update lease, checks the font,
 * stores the object, rewrites the index and then announces the font. Listing walks the index and
 * hashes each object again before putting its bytes in the JSON. No lock is taken here, so callers
 * must keep imports from overlapping: two that read the same index would each write it back
 * without the other's font.
 */
#include "vexlo/image_editor/font_library.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <system_error>

#include "utf8_text.h"
#include "vexlo/core/base64.h"
#include "vexlo/core/bounded_read.h"
#include "vexlo/core/digest.h"
#include "vexlo/core/durable_write.h"
#include "vexlo/core/json_fields.h"
#include "vexlo/core/text.h"
#include "vexlo/core/time_format.h"

namespace vexlo::image_editor {
namespace {

namespace us = update_safety;
namespace stdfs = std::filesystem;

constexpr const char* kFontError = "FONT_LIBRARY";
constexpr std::string_view kImportLeaseLabel = "application font import";

Error font_error(std::string text) { return make_error(kFontError, std::move(text)); }

struct FontKind {
  const char* format;
  std::vector<std::string_view> media_types;
};

// The format the first four bytes announce, or none.
const FontKind* kind_of(std::string_view bytes) {
  static const FontKind ttf{"ttf", {"font/ttf", "application/font-sfnt", "application/x-font-ttf",
                                    "application/octet-stream"}};
  static const FontKind otf{"otf", {"font/otf", "application/font-sfnt", "application/x-font-opentype",
                                    "application/octet-stream"}};
  static const FontKind woff{"woff", {"font/woff", "application/font-woff", "application/octet-stream"}};
  static const FontKind woff2{"woff2", {"font/woff2", "application/octet-stream"}};
  const std::string_view head = bytes.substr(0, 4);
  // The length is given because this signature contains NUL bytes: built from the literal alone,
  // the view would end at the first one and be empty.
  if (head == std::string_view("\x00\x01\x00\x00", 4) || head == "true") return &ttf;
  if (head == "OTTO") return &otf;
  if (head == "wOFF") return &woff;
  if (head == "wOF2") return &woff2;
  return nullptr;
}

std::string trim_unicode(std::string_view text) { return std::string(trim_unicode_whitespace(text)); }

bool has_control(std::string_view name) {
  for (std::size_t i = 0; i < name.size(); ++i) {
    const auto b = static_cast<unsigned char>(name[i]);
    if (b < 0x20 || b == 0x7F) return true;
    // U+0080..U+009F are C2 80..C2 9F in UTF-8.
    if (b == 0xC2 && i + 1 < name.size() && static_cast<unsigned char>(name[i + 1]) <= 0x9F) return true;
  }
  return false;
}

// Cuts at the last dot, so "Open Sans.v2.ttf" shows as "Open Sans.v2". A dot in first place does
// not start an extension here: ".ttf" keeps its whole name.
std::string display_name_of(std::string_view file_name) {
  const auto dot = file_name.rfind('.');
  std::string stem = trim_unicode(dot == std::string_view::npos || dot == 0 ? file_name : file_name.substr(0, dot));
  return stem.empty() ? std::string("Imported font") : stem;
}

// Installing and listing both find the file through this, so it may depend only on values stored
// in the record. A different scheme would lose the objects already on disk.
stdfs::path object_path(const stdfs::path& fonts, const ApplicationFontRecord& record) {
  return fonts / "objects" / (record.sha256 + "." + record.format);
}

// Repeats checks that import_font has already made, so an install holds to them whoever calls it.
Status check_font(std::string_view clean_name, std::string_view media_type, std::string_view bytes,
                  std::string* format) {
  if (bytes.empty() || bytes.size() > kFontLimit) return font_error("Font exceeds the 10 MB limit");
  VX_ASSIGN_OR_RETURN(std::string sanitized, sanitize_font_file_name(clean_name));
  VX_ASSIGN_OR_RETURN(*format, detect_font_format(sanitized, media_type, bytes));
  return {};
}

// Steps of an install that run once its lease is started.
Result<InstalledFont> install_under_lease(const stdfs::path& fonts, std::string_view clean_name,
                                          std::string_view media_type, std::string_view bytes) {
  std::string format;
  VX_TRY(check_font(clean_name, media_type, bytes, &format));
  ApplicationFontRecord record;
  // The hash of the bytes is the font's identity: its id, its object name and the duplicate test
  // follow from it, not from the file name.
  record.sha256 = sha256_hex(bytes);
  record.font_id = "font:" + record.sha256;
  VX_ASSIGN_OR_RETURN(ApplicationFontIndex index, read_font_library_index(fonts));
  // The same bytes under another name give back the first record unchanged with added false.
  // Nothing is written, and the library limit below is not applied.
  for (const ApplicationFontRecord& existing : index.fonts)
    if (existing.font_id == record.font_id) return InstalledFont{existing, false};
  std::uint64_t total = 0;
  for (const ApplicationFontRecord& existing : index.fonts) total += existing.byte_length;
  // A total already over the limit is pinned just above it instead of growing further. Under the
  // 300 MB limit, 295 MB stored plus a 5 MB font is accepted, and plus a 6 MB font is refused.
  total = total > kFontLibraryLimit ? kFontLibraryLimit + 1 : total + bytes.size();
  if (total > kFontLibraryLimit) return font_error("Font library exceeds the 300 MB limit");

  std::error_code ec;
  stdfs::create_directories(fonts / "objects", ec);
  if (ec) return font_error(ec.message());
  // Must be set before object_path, which takes the file's extension from it.
  record.format = format;
  const stdfs::path object = object_path(fonts, record);
  struct stat st {};
  // lstat does not follow links, so a link at this path counts as present even if it leads
  // nowhere, and is not written over.
  if (::lstat(object.c_str(), &st) == 0) {
    // Left by an import whose index write failed, or put there by hand: kept
    // only when it holds exactly these bytes.
    auto existing = vexlo::fs::read_file_bounded(object, kFontLibraryLimit);
    if (!existing.ok()) return font_error(existing.error().message);
    if (sha256_hex(*existing) != record.sha256) return font_error("Existing font object failed its integrity check");
  } else if (auto written = durable_write_file(object, bytes); !written.ok()) {
    return font_error(written.error().message);
  }

  record.schema_version = 1;
  // Derived from the detected format, not copied from the caller: a TrueType file sent as
  // application/octet-stream is recorded as font/ttf.
  record.media_type = font_media_type(format);
  record.byte_length = bytes.size();
  record.file_name = std::string(clean_name);
  record.display_name = display_name_of(clean_name);
  record.installed_at = format_rfc3339_utc(std::chrono::system_clock::now());
  // Copied rather than moved, because the record is still needed for the return value.
  index.fonts.push_back(record);
  // Timestamps are compared as text and equal ones fall back to the id, so the order in the index
  // does not depend on where a record was inserted.
  std::stable_sort(index.fonts.begin(), index.fonts.end(), [](const auto& a, const auto& b) {
    if (a.installed_at != b.installed_at) return a.installed_at < b.installed_at;
    return a.font_id < b.font_id;
  });
  // Written after the object on purpose. If this fails, what remains is an unlisted object that a
  // later import of the same bytes can reuse; the other order could leave a listed font without
  // its file, which makes listing fail.
  VX_TRY(write_font_library_index(fonts, index));
  return InstalledFont{std::move(record), true};
}

// One list of fields drives both reading and writing, so the two cannot drift apart. Renaming a
// key or adding a required one makes indexes already on disk unreadable.
constexpr auto kFontRecordFields = [](auto& s, auto&& field) {
  field("schemaVersion", s.schema_version, json::Absent::Fails);
  field("fontId", s.font_id, json::Absent::Fails);
  field("sha256", s.sha256, json::Absent::Fails);
  field("format", s.format, json::Absent::Fails);
  field("mediaType", s.media_type, json::Absent::Fails);
  field("byteLength", s.byte_length, json::Absent::Fails);
  field("fileName", s.file_name, json::Absent::Fails);
  field("displayName", s.display_name, json::Absent::Fails);
  field("installedAt", s.installed_at, json::Absent::Fails);
};

constexpr auto kFontIndexFields = [](auto& s, auto&& field) {
  field("version", s.version);
  field("fonts", s.fonts);
};

}  // namespace

Status read_json(const json::Node& node, ApplicationFontRecord& out) {
  return json::read_record("ApplicationFontRecordV1", node, out, kFontRecordFields);
}

void write_json(const ApplicationFontRecord& record, json::Writer& w) {
  json::write_record(record, w, kFontRecordFields);
}

Status read_json(const json::Node& node, ApplicationFontIndex& out) {
  // Starts from a fresh index so that nothing the caller had in it survives the read.
  out = ApplicationFontIndex{};
  return json::read_record("ApplicationFontIndexV1", node, out, kFontIndexFields);
}

// Writes the members without the enclosing braces, which lets write_font_entry add dataUrl to the
// same object.
void write_font_record(json::Writer& w, const ApplicationFontRecord& record) {
  json::write_members(record, w, kFontRecordFields);
}

std::string font_record_json(const ApplicationFontRecord& record) {
  json::Writer w;
  write_json(record, w);
  return w.take();
}

namespace {
void write_font_entry(json::Writer& w, const ApplicationFontRecord& record, std::string_view bytes) {
  w.begin_object();
  write_font_record(w, record);
  w.member("dataUrl", "data:" + record.media_type + ";base64," + encode_base64(bytes));
  w.end_object();
}
}  // namespace

std::string font_entry_json(const ApplicationFontRecord& record, std::string_view bytes) {
  json::Writer w;
  write_font_entry(w, record, bytes);
  return w.take();
}

std::string font_index_json(const ApplicationFontIndex& index) {
  json::Writer w(true);
  json::write_record(index, w, kFontIndexFields);
  return w.take();
}

stdfs::path font_library_dir(const stdfs::path& base) { return base / "fonts"; }

Result<std::string> sanitize_font_file_name(std::string_view name) {
  // A full path from either family of systems gives its last component.
  const auto slash = name.find_last_of("/\\");
  if (slash != std::string_view::npos) name = name.substr(slash + 1);
  std::string clean = trim_unicode(name);
  if (clean.empty() || clean == "." || clean == ".." || clean.size() > kFontFileNameMax || has_control(clean) ||
      !is_nul_free_utf8(clean))
    return font_error("Font file name is invalid");
  return clean;
}

// Name, media type and contents must all agree, with the signature deciding which format the other
// two are held to. "Arial.TTF" sent as "Font/TTF" with the bytes 00 01 00 00 gives "ttf"; the same
// bytes named "Arial.otf" are refused. A name without a dot has an empty extension and matches no
// format.
Result<std::string> detect_font_format(std::string_view clean_name, std::string_view media_type,
                                       std::string_view bytes) {
  if (bytes.size() < 4) return font_error("Font file is malformed");
  const auto dot = clean_name.rfind('.');
  const std::string extension = dot == std::string_view::npos ? std::string() : ascii_lower(clean_name.substr(dot + 1));
  const FontKind* kind = kind_of(bytes);
  if (!kind) return font_error("Font signature is invalid");
  if (extension != kind->format) return font_error("Font extension does not match its contents");
  // An empty media type is refused outright, whereas application/octet-stream is in the list of
  // each format.
  const bool accepted = !media_type.empty() && std::any_of(kind->media_types.begin(), kind->media_types.end(),
                                                           [&](std::string_view t) {
                                                             return equals_ascii_case_insensitive(media_type, t);
                                                           });
  if (!accepted) return font_error("Font media type does not match its contents");
  return std::string(kind->format);
}

// Anything not named here comes out as WOFF2, so a new format needs its own line as well as an
// entry in kind_of.
std::string font_media_type(std::string_view format) {
  if (format == "woff") return "font/woff";
  if (format == "ttf") return "font/ttf";
  if (format == "otf") return "font/otf";
  return "font/woff2";
}

Result<ApplicationFontIndex> read_font_library_index(const stdfs::path& fonts) {
  const stdfs::path file = fonts / "index-v1.json";
  struct stat st {};
  // A library without an index yet reads as empty, so listing works before the first import.
  if (::stat(file.c_str(), &st) != 0) return ApplicationFontIndex{};
  auto text = vexlo::fs::read_file_bounded(file, kFontIndexLimit);
  if (!text.ok()) {
    if (text.error().code == vexlo::fs::kFileTooLarge) return font_error("Font library index exceeds the safety limit");
    return font_error(text.error().message);
  }
  auto parsed = json::parse_document(*text);
  if (!parsed.ok()) return font_error("Font library index is invalid: " + parsed.error().message);
  ApplicationFontIndex index;
  if (auto read = read_json(*parsed, index); !read.ok())
    return font_error("Font library index is invalid: " + read.error().message);
  // An import reads the index before writing it, so refusing here also keeps it from rewriting an
  // index whose version this code does not know.
  if (index.version != 1) return font_error("Unsupported font library index version");
  return index;
}

Status write_font_library_index(const stdfs::path& fonts, const ApplicationFontIndex& index) {
  if (auto written = durable_write_file(fonts / "index-v1.json", font_index_json(index)); !written.ok())
    return font_error(written.error().message);
  return {};
}

// Wraps the install in an update lease, which is ended on each return path once it has been
// granted: released if it could not start, completed as failed if the install was refused,
// completed normally otherwise. The announcer may be empty.
Result<InstalledFont> install_application_font(const us::UpdateSafety& safety, const stdfs::path& fonts,
                                               std::string_view clean_name, std::string_view media_type,
                                               std::string_view bytes, const FontAnnouncer& announce) {
  auto begun = safety.begin_update_lease(us::TaskKind::Sidecar, kImportLeaseLabel);
  if (!begun.ok()) return font_error("Font import admission: " + text_of_error(begun.error()));
  us::UpdateLease lease = std::move(begun).value();
  if (auto started = us::run_under_update_lease(lease); !started.ok()) {
    (void)us::release_update_lease(std::move(lease));
    return font_error("Font import start: " + text_of_error(started.error()));
  }
  Result<InstalledFont> installed = install_under_lease(fonts, clean_name, media_type, bytes);
  if (!installed.ok()) {
    // A refused import wrote nothing it leaves behind (the durable writer
    // removes its temporary or says it could not): the lease ends as a
    // failure instead of staying registered and blocking every update.
    (void)us::complete_update_lease(std::move(lease), true);
    return installed;
  }
  // A duplicate changed nothing in the library, so it is not announced.
  if (installed->added && announce) announce(installed->record);
  // By now the font is stored and announced, and an error here does not undo that; importing it
  // again finds the existing record.
  if (auto completed = us::complete_update_lease(std::move(lease), false); !completed.ok())
    return font_error("Font import cleanup: " + text_of_error(completed.error()));
  return installed;
}

// Goes by the index alone, so an object without a record is not listed. The first font that cannot
// be read or verified fails the whole listing.
Result<std::string> list_application_fonts_json(const stdfs::path& fonts) {
  VX_ASSIGN_OR_RETURN(ApplicationFontIndex index, read_font_library_index(fonts));
  json::Writer w;
  w.begin_array();
  for (const ApplicationFontRecord& record : index.fonts) {
    const std::string unavailable = "Font object " + record.font_id;
    // The recorded length is the read limit. For a record of 1000 bytes, a file of 1200 ends as
    // too large and one of 900 fails the size test; both are reported as integrity failures, while
    // other read errors are reported as unavailable.
    auto bytes = vexlo::fs::read_file_bounded(object_path(fonts, record), record.byte_length);
    if (!bytes.ok() && bytes.error().code != vexlo::fs::kFileTooLarge)
      return font_error(unavailable + " is unavailable: " + bytes.error().message);
    if (!bytes.ok() || bytes->size() != record.byte_length || sha256_hex(*bytes) != record.sha256)
      return font_error(unavailable + " failed its integrity check");
    write_font_entry(w, record, *bytes);
  }
  w.end_array();
  return w.take();
}

}  // namespace vexlo::image_editor

#include "vexlo/nle/captions/caption_import.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

#include "vexlo/core/json.h"
#include "vexlo/media/admission_forms.h"
#include "vexlo/media/generated_media.h"
#include "vexlo/media/grant_store.h"
#include "vexlo/media/media_files.h"
#include "vexlo/media/media_staging.h"
#include "vexlo/nle/packages/consolidation.h"
#include "vexlo/nle/packages/package_files.h"
#include "vexlo/nle/captions/caption_file.h"
#include "vexlo/runtime/publication.h"
#include "vexlo/update_safety/native_publication.h"

namespace vexlo::nle::captions {

using vexlo::nle::packages::normalize_nle_package_path;
using vexlo::nle::packages::read_window_project_document;

namespace stdfs = std::filesystem;
namespace us = update_safety;

namespace {

Error text_error(std::string text) { return make_error("CAPTION_IMPORT", std::move(text)); }

// Strict UTF-8: no overlong forms, surrogates or values past U+10FFFF.
bool is_utf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    std::size_t n = 0;
    std::uint32_t cp = 0;
    if (c < 0x80) { ++i; continue; }
    if (c >= 0xC2 && c <= 0xDF) { n = 1; cp = c & 0x1F; }
    else if (c >= 0xE0 && c <= 0xEF) { n = 2; cp = c & 0x0F; }
    else if (c >= 0xF0 && c <= 0xF4) { n = 3; cp = c & 0x07; }
    else return false;
    if (i + n >= s.size()) return false;
    for (std::size_t k = 1; k <= n; ++k) {
      const auto d = static_cast<unsigned char>(s[i + k]);
      if ((d & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (d & 0x3F);
    }
    if ((n == 2 && cp < 0x800) || (n == 3 && (cp < 0x10000 || cp > 0x10FFFF)) || (cp >= 0xD800 && cp <= 0xDFFF))
      return false;
    i += n + 1;
  }
  return true;
}

// Writes a parsed document as it came: members in the order of the text; of
// a key given twice only the last, as every reader takes it.
void write_as_it_came(json::Writer& out, const json::Node& node) {
  switch (node.kind) {
    case json::Kind::Null: out.null(); return;
    case json::Kind::Bool: out.boolean(node.boolean); return;
    case json::Kind::Unsigned: out.unsigned_integer(node.unsigned_value); return;
    case json::Kind::Integer: out.integer(node.integer_value); return;
    case json::Kind::Float: out.f64(node.float_value); return;
    case json::Kind::String: out.string(node.string_value); return;
    case json::Kind::Array:
      out.begin_array();
      for (const json::Node& item : node.items) write_as_it_came(out, item);
      out.end_array();
      return;
    case json::Kind::Object:
      out.begin_object();
      for (std::size_t i = 0; i < node.members.size(); ++i) {
        const std::string& key = node.members[i].first;
        const auto later = std::find_if(node.members.begin() + static_cast<std::ptrdiff_t>(i) + 1, node.members.end(),
                                        [&](const auto& member) { return member.first == key; });
        if (later != node.members.end()) continue;
        out.key(key);
        write_as_it_came(out, node.members[i].second);
      }
      out.end_object();
      return;
  }
}

// The stored text of an imported caption file, indented by two spaces: a
// JSON document with its own cues as it came, members in its order; the
// document read from SRT or WebVTT in its value's order.
std::string stored_caption_text(std::string_view file_text, const json::Value& document) {
  auto parsed = json::parse_document(file_text);
  if (parsed.ok() && parsed->kind == json::Kind::Object) {
    const json::Node* cues = parsed->find("cues");
    if (cues != nullptr && cues->kind == json::Kind::Array) {
      json::Writer out(true);
      write_as_it_came(out, *parsed);
      return out.take();
    }
  }
  return json::to_pretty(document);
}

// Reads the admitted file through the registry's own descriptor: at most
// one byte past the limit, from offset 0, then checks that it is still the
// file that was admitted.
Result<std::string> read_admitted_caption(const media::HeldMediaSource& source) {
  std::string bytes(kCaptionFileLimit + 1, '\0');
  std::size_t got = 0;
  while (got < bytes.size()) {
    const ssize_t n = ::pread(source.handle.get(), bytes.data() + got, bytes.size() - got, static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return media::media_error("MEDIA_CAPTION_READ");
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  if (got > kCaptionFileLimit) return text_error("Caption file exceeds the 32 MiB safety limit");
  bytes.resize(got);
  if (!is_utf8(bytes)) return text_error("Caption file must be UTF-8");
  auto facts = media::read_file_facts(source.handle.get());
  if (!facts.ok()) return media::media_error("MEDIA_CAPTION_READ");
  if (facts->size != source.size || facts->modified != source.modified || got != source.size)
    return media::media_error("MEDIA_CAPTION_SOURCE_CHANGED");
  return bytes;
}

std::uint64_t utc_micros() {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
          .count());
}

// The checked publication of the produced document: under a publication
// lease and a lease on the destination, the file is written durably,
// admitted and adopted; a failure anywhere in between leaves both leases
// abandoned, the evidence update safety keeps of an unsettled write.
Result<NleAdoptedCaptions> publish_and_adopt(const CaptionImportContext& c, const media::MediaOwnerToken& token,
                                             const std::string& package, const std::string& destination,
                                             const std::string& bytes) {
  VX_ASSIGN_OR_RETURN(us::UpdateLease publication, us::publish_native_image(c.safety));
  return us::publish_to_checked_destination(
      std::move(publication), c.safety, destination, [&]() -> Result<NleAdoptedCaptions> {
        VX_ASSIGN_OR_RETURN(media::MediaGrantStore store, media::resolve_local_media_grants_dir());
        VX_ASSIGN_OR_RETURN(std::string url, media::publish_generated_output(c.registry, token, destination,
                                                                             media::GeneratedRole::Caption, bytes,
                                                                             store));
        VX_ASSIGN_OR_RETURN(NleAdoptedCaptions record, adopt_generated_captions(package, destination));
        record.resourceUrl = std::move(url);
        return record;
      });
}

// The package folder the window's project is bound to, when it is the one
// approved for the window's media.
Result<std::string> owned_package_root(const Result<std::string>& bound,
                                       const media::PackageMediaBinding& binding) {
  VX_TRY(bound);
  struct stat st {};
  if (::stat((stdfs::path(*bound) / "project.json").c_str(), &st) != 0 || !S_ISREG(st.st_mode))
    return text_error("Caption import requires an open Vexlo package project");
  auto root = media::canonical_path(*bound);
  if (!root.ok()) return media::media_error("MEDIA_PACKAGE_UNAVAILABLE");
  if (!binding.package_root || *binding.package_root != *root) return media::media_error("MEDIA_OWNER_PROJECT_MISMATCH");
  return root;
}

}  // namespace

Result<std::optional<NleAdoptedCaptions>> import_caption_file(const CaptionImportContext& c,
                                                              const std::string& project_path,
                                                              const std::optional<std::string>& source_path) {
  VX_ASSIGN_OR_RETURN(stdfs::path package, normalize_nle_package_path(project_path));
  auto bound = read_window_project_document(c.approvals, c.window_label, package);
  if (!bound.ok() && bound.error().message != "PACKAGE_PATH_NOT_BOUND") return bound.error();
  if (!media::canonical_path(package.string()).ok()) return media::media_error("MEDIA_PACKAGE_UNAVAILABLE");
  VX_ASSIGN_OR_RETURN(media::PackageMediaBinding binding,
                      media::bind_package_media_owner(c.approvals, c.registry, c.window_label));

  std::optional<std::string> chosen;
  if (!source_path) {
    chosen = c.choose();
    if (!chosen) return std::optional<NleAdoptedCaptions>();
  }
  VX_ASSIGN_OR_RETURN(std::string root, owned_package_root(bound, binding));

  const std::string file = chosen ? *chosen : *source_path;
  VX_ASSIGN_OR_RETURN(media::MediaOwnerToken token,
                      media::check_package_lock_owner(c.approvals, c.registry, binding));
  if (chosen) VX_TRY(c.registry.admit_media_file(token, file, media::MediaKind::Text));
  VX_ASSIGN_OR_RETURN(media::HeldMediaSource source, c.registry.reopen_admitted_media_source_for_captions(token, file));
  VX_ASSIGN_OR_RETURN(std::string text, read_admitted_caption(source));
  VX_ASSIGN_OR_RETURN(json::Value document, parse_caption_file(text));

  const std::string destination = root + "/media/owned/captions-" + std::to_string(utc_micros()) + ".json";
  VX_TRY(media::media_output_path_under_root(root, destination));
  VX_ASSIGN_OR_RETURN(NleAdoptedCaptions record,
                      publish_and_adopt(c, token, root, destination, stored_caption_text(text, document)));
  return std::optional<NleAdoptedCaptions>(std::move(record));
}

Result<NleAdoptedCaptions> store_caption_document(const CaptionImportContext& c, const std::string& project_path,
                                                  const json::Value& data) {
  VX_TRY(check_caption_cues(data));
  VX_ASSIGN_OR_RETURN(stdfs::path package, normalize_nle_package_path(project_path));
  auto bound = read_window_project_document(c.approvals, c.window_label, package);
  VX_ASSIGN_OR_RETURN(media::PackageMediaBinding binding,
                      media::bind_package_media_owner(c.approvals, c.registry, c.window_label));
  VX_ASSIGN_OR_RETURN(std::string root, owned_package_root(bound, binding));
  // The page names the package it edits; a document for another one never
  // lands in the window's own.
  auto named = media::canonical_path(package.string());
  if (!named.ok() || *named != root) return media::media_error("MEDIA_OWNER_PROJECT_MISMATCH");
  VX_ASSIGN_OR_RETURN(media::MediaOwnerToken token,
                      media::check_package_lock_owner(c.approvals, c.registry, binding));
  const std::string bytes = json::to_compact(data);
  if (bytes.size() > kCaptionFileLimit) return text_error("Caption data exceeds 32 MiB");
  // Named as the publication names a produced file: the time, the process
  // and a sequence number, so two saves never meet, and under the prefix the
  // media checks count as the package's own captions.
  VX_ASSIGN_OR_RETURN(std::string name, runtime::publication_temp_name("captions", "json"));
  const std::string destination = root + "/media/owned/" + name;
  VX_TRY(media::media_output_path_under_root(root, destination));
  return publish_and_adopt(c, token, root, destination, bytes);
}

}  // namespace vexlo::nle::captions

/*
 * Copies an image or font chosen by the user into the editor's assets folder and later returns
 * such a copy as bytes or a data URL. An import admits the source to the media registry, copies it
 * under an update lease to a new file, admits that copy and stores a grant for it. Reading back
 * goes the other way: the folder, path, open file and grant are checked before any byte is read.
 * Both directions compare size and modification time after reading, so a file that changed
 * meanwhile is refused. Imports report what failed, while the data URL functions answer with
 * nothing.
 */
#include "vexlo/image_editor/editor_assets.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <functional>
#include <system_error>

#include "vexlo/core/base64.h"
#include "vexlo/core/io_error.h"
#include "vexlo/core/text.h"
#include "vexlo/core/time_format.h"
#include "vexlo/core/unique_fd.h"
#include "vexlo/core/app_paths.h"
#include "vexlo/media/admission_forms.h"
#include "vexlo/media/grant_store.h"
#include "vexlo/media/media_files.h"
#include "vexlo/media/media_grants.h"
#include "vexlo/media/media_scheme.h"
#include "vexlo/runtime/publication.h"

namespace vexlo::image_editor {
namespace {

namespace us = update_safety;
namespace stdfs = std::filesystem;

constexpr std::string_view kDestinationLeaseLabel = "Native editor asset destination";
constexpr std::size_t kCopyChunk = 1 << 16;

// All errors here share one code; the text carries the specific code or a sentence for the user.
Error asset_error(std::string text) { return make_error("EDITOR_ASSET", std::move(text)); }
Error code(const char* text) { return asset_error(text); }

std::string asset_update_error(const Error& error) { return us::error_code_text("EDITOR_ASSET_", error); }

// The extension of a name's last component as spelled; none for a name whose
// only dot leads it.
std::string extension_as_spelled(std::string_view path) {
  const std::string_view leaf = media::path_leaf(path);
  const auto dot = leaf.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {};
  // "a/Photo.v2.PNG" gives "PNG" with its case kept. "photo." gives an empty string, which callers
  // treat as no extension.
  return std::string(leaf.substr(dot + 1));
}

// The folder resolved, checked to be its parent's own child of that name (not
// a link leading elsewhere).
Result<std::string> genuine_assets_folder(const stdfs::path& assets, const char* escape_code) {
  // Both the folder and its parent are resolved, so links above the parent do no harm. If
  // /data/editor-assets is a link to /tmp/x, the parent gives /data/editor-assets, which differs
  // from /tmp/x, and the caller's escape code is returned.
  auto resolved = media::canonical_path(assets.string());
  if (!resolved.ok()) return code("EDITOR_ASSET_DIRECTORY");
  auto parent = media::canonical_path(assets.parent_path().string());
  if (!parent.ok() || assets.filename().empty()) return code("EDITOR_ASSET_DIRECTORY");
  if (stdfs::path(*parent) / assets.filename() != stdfs::path(*resolved)) return code(escape_code);
  return std::move(resolved).value();
}

// Copies the held source into a new file at `destination`; `created` tells
// whether the file was made. Reply: the copy's media URL.
Result<std::string> write_copy(media::LocalMediaRegistry& registry, const media::MediaOwnerToken& token,
                               const media::HeldMediaSource& source, const std::string& destination,
                               media::MediaKind kind, std::uint64_t maximum, bool& created) {
  // Exclusive creation fails on an existing name, so no file is overwritten. It also keeps
  // `created` false in that case, and the caller then does not delete a file this call did not
  // make.
  vexlo::fs::UniqueFd out(::open(destination.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644));
  if (!out.valid()) return code("EDITOR_ASSET_CREATE");
  created = true;
  std::string buffer(kCopyChunk, '\0');
  std::uint64_t copied = 0;
  // Reading goes on while the count is at most the maximum, so a source of exactly that size gets
  // one more read that returns zero. A source that keeps growing is dropped after at most one
  // chunk beyond the maximum and fails the size check below.
  while (copied <= maximum) {
    const ssize_t n = ::pread(source.handle.get(), buffer.data(), buffer.size(), static_cast<off_t>(copied));
    if (n < 0) {
      if (errno == EINTR) continue;
      return code("EDITOR_ASSET_SOURCE");
    }
    if (n == 0) break;
    std::size_t done = 0;
    while (done < static_cast<std::size_t>(n)) {
      // A write may take fewer bytes than asked, so the rest of the chunk is sent again from where
      // it stopped.
      const ssize_t w = ::write(out.get(), buffer.data() + done, static_cast<std::size_t>(n) - done);
      if (w < 0 && errno == EINTR) continue;
      // Zero bytes written counts as failure; otherwise the loop could spin without progress.
      if (w <= 0) return code("EDITOR_ASSET_COPY");
      done += static_cast<std::size_t>(w);
    }
    copied += static_cast<std::uint64_t>(n);
  }
  auto after = media::read_file_facts(source.handle.get());
  if (!after.ok()) return code("EDITOR_ASSET_SOURCE");
  // The bytes copied must equal the size seen when the source was opened, and its size and time
  // must not have moved. Otherwise the copy could mix two states of the file.
  if (copied != source.size || after->size != source.size || after->modified != source.modified)
    return code("EDITOR_ASSET_CHANGED");
  // The data is flushed before the copy is admitted, so a URL is not given out for content that
  // failed to reach the disk.
  if (::fsync(out.get()) != 0) return code("EDITOR_ASSET_WRITE");
  // The identity comes from the descriptor that was written, before it is closed, and is passed on
  // with the path when the copy is admitted.
  auto written = media::read_file_facts(out.get());
  if (!written.ok()) return code("EDITOR_ASSET_IDENTITY");
  out.reset();
  VX_ASSIGN_OR_RETURN(auto id,
                      media::admit_media_file_editor_asset(registry, token, destination, kind, written->identity));
  return media::media_url(id);
}

struct CopiedAsset {
  std::string path;
  std::string url;
};

// Makes the copy and settles its lease on success and failure alike. The one exception is a
// partial file that can't be removed, where the lease is deliberately left uncompleted.
Result<CopiedAsset> copy_editor_asset(const us::UpdateSafety& safety, media::LocalMediaRegistry& registry,
                                      const media::MediaOwnerToken& token, const stdfs::path& assets,
                                      const stdfs::path& source_path, media::MediaKind kind, std::uint64_t maximum) {
  VX_TRY(registry.admit_media_file(token, source_path.string(), kind));
  // From here the content is read through this held handle, not by opening the chosen path again.
  VX_ASSIGN_OR_RETURN(media::HeldMediaSource source,
                      registry.reopen_admitted_media_source(token, source_path.string(), kind));
  if (source.size < 1 || source.size > maximum) return code("EDITOR_ASSET_SIZE");
  std::error_code ec;
  stdfs::create_directories(assets, ec);
  if (ec) return code("EDITOR_ASSET_DIRECTORY");
  VX_ASSIGN_OR_RETURN(std::string folder, genuine_assets_folder(assets, "EDITOR_ASSET_DIRECTORY_ESCAPE"));
  const std::string extension = extension_as_spelled(source.path);
  if (extension.empty()) return code("EDITOR_ASSET_TYPE");
  auto nanos = unix_nanos(std::chrono::system_clock::now());
  if (!nanos.ok()) return code("EDITOR_ASSET_CLOCK");
  // Process id and clock in nanoseconds keep names apart: process 812 at clock value 5000 with a
  // png gives native-812-5000.png. Should two still collide, exclusive creation refuses the
  // second.
  const std::string destination = (stdfs::path(folder) / ("native-" + std::to_string(::getpid()) + "-" +
                                                         u128_to_string(*nanos) + "." + extension))
                                      .string();

  auto parts = runtime::split_destination_path(destination);
  if (!parts.ok()) return asset_error("EDITOR_ASSET_" + parts.error().message);
  // The lease covers the destination path and names no owner, since an asset belongs to no
  // document session.
  auto begun = safety.begin_witnessed_update_lease(std::nullopt, us::OwnedResource(parts->key, 0),
                                                   kDestinationLeaseLabel);
  if (!begun.ok()) return asset_error(asset_update_error(begun.error()));
  us::UpdateLease lease = std::move(begun).value();
  // No file exists yet, so the lease is simply released.
  if (auto started = us::run_under_update_lease(lease); !started.ok()) {
    (void)us::release_update_lease(std::move(lease));
    return asset_error(asset_update_error(started.error()));
  }
  bool created = false;
  // The result is kept and not returned at once, because a failure must still pass through the
  // cleanup and the lease below.
  Result<std::string> url = write_copy(registry, token, source, destination, kind, maximum, created);
  // Only a file this call created is removed, and one already gone counts as removed.
  if (!url.ok() && created && ::unlink(destination.c_str()) != 0 && errno != ENOENT)
    return code("EDITOR_ASSET_CLEANUP_UNCONFIRMED");  // the lease stays registered
  // The flag is true when the copy failed. An error in completing the lease is reported ahead of
  // the copy's own error.
  if (auto completed = us::complete_update_lease(std::move(lease), !url.ok()); !completed.ok())
    return asset_error(asset_update_error(completed.error()));
  VX_TRY(url);
  return CopiedAsset{destination, std::move(url).value()};
}

// Other kinds get an empty role, which read_granted_copy refuses.
std::string_view role_of(media::MediaKind kind) {
  if (kind == media::MediaKind::Image) return "editor-image";
  if (kind == media::MediaKind::Font) return "editor-font";
  return {};
}

// The table is in lower case, so the extension is looked up lower-cased. One outside the table
// gives no type, and so no data URL.
std::optional<std::string_view> data_url_type(std::string_view path) {
  const std::string extension = media::media_extension_lower(path);
  static const std::pair<std::string_view, std::string_view> kTypes[] = {
      {"woff2", "font/woff2"}, {"woff", "font/woff"}, {"ttf", "font/ttf"},     {"otf", "font/otf"},
      {"png", "image/png"},    {"webp", "image/webp"}, {"svg", "image/svg+xml"},
  };
  for (const auto& [ext, type] : kTypes)
    if (extension == ext) return type;
  return std::nullopt;
}

}  // namespace

stdfs::path editor_assets_dir(const stdfs::path& base) { return base / "editor-assets"; }

// Returns a lease that is already running; the caller owns it and has to finish it. If it can't
// start, it is released here.
Result<us::UpdateLease> begin_editor_asset_lease(const us::UpdateSafety& safety) {
  auto begun = safety.begin_update_lease(us::TaskKind::Sidecar, kEditorAssetLeaseLabel);
  if (!begun.ok()) return asset_error(asset_update_error(begun.error()));
  us::UpdateLease lease = std::move(begun).value();
  if (auto started = us::run_under_update_lease(lease); !started.ok()) {
    (void)us::release_update_lease(std::move(lease));
    return asset_error(asset_update_error(started.error()));
  }
  return lease;
}

// Checks the choice early to give readable messages, then copies and grants. The copy repeats the
// size check on the opened source, as the file may change after this first look.
Result<EditorAssetImport> import_editor_asset_file(const us::UpdateSafety& safety, media::LocalMediaRegistry& registry,
                                                   const media::MediaOwnerToken& token, const stdfs::path& base,
                                                   media::MediaKind kind, const stdfs::path& chosen,
                                                   const std::vector<std::string>& allowed, std::uint64_t maximum) {
  // Lower-cased for the comparison, so the allowed list must hold lower-case extensions without a
  // dot.
  const std::string extension = ascii_lower(extension_as_spelled(chosen.string()));
  if (extension.empty()) return asset_error("The selected file has no extension");
  if (std::find(allowed.begin(), allowed.end(), extension) == allowed.end())
    return asset_error("The selected file type is not supported");
  struct stat st {};
  if (::stat(chosen.c_str(), &st) != 0) return asset_error(io::errno_text(errno));
  // An empty file passes here; the copy refuses it by its admitted size.
  if (!S_ISREG(st.st_mode) || static_cast<std::uint64_t>(st.st_size) > maximum)
    return asset_error(std::string(kEmptyOrTooLargeText));
  const stdfs::path assets = editor_assets_dir(base);
  std::error_code ec;
  stdfs::create_directories(assets, ec);
  if (ec) return asset_error(ec.message());
  const std::string leaf(media::path_leaf(chosen.string()));
  const auto dot = leaf.rfind('.');
  EditorAssetImport result;
  // Only the last extension is cut: "Logo.v2.png" is shown as "Logo.v2".
  result.display_name = dot == std::string::npos || dot == 0 ? std::string() : leaf.substr(0, dot);
  VX_ASSIGN_OR_RETURN(CopiedAsset copy, copy_editor_asset(safety, registry, token, assets, chosen, kind, maximum));

  // Granted, or no URL at all: a new epoch revokes what was just admitted.
  Status granted = [&]() -> Status {
    // The grant is made from the copy, reopened through the registry, and not from the file the
    // user chose.
    VX_ASSIGN_OR_RETURN(media::HeldMediaSource stored, registry.reopen_admitted_media_source(token, copy.path, kind));
    VX_ASSIGN_OR_RETURN(media::MediaGrantStore store, media::resolve_local_media_grants_dir());
    return media::grant_editor_asset(store, assets.string(), stored);
  }();
  // By now the copy exists and is admitted. Only the admission is withdrawn here and the file
  // stays, so the error says cleanup is unconfirmed, whatever made the grant fail.
  if (!granted.ok()) {
    (void)registry.renew_media_owner_epoch(token);
    return code("EDITOR_ASSET_CLEANUP_UNCONFIRMED");
  }
  result.url = std::move(copy.url);
  result.stored_path = std::move(copy.path);
  return result;
}

namespace {

// The copy's bytes, read only while it is still the granted file directly in
// the genuine folder, within the maximum and unchanged while read.
Result<std::string> read_granted_copy(const stdfs::path& assets, const stdfs::path& stored, media::MediaKind kind,
                                      std::uint64_t maximum) {
  auto folder = genuine_assets_folder(assets, "EDITOR_ASSET_REIMPORT_REQUIRED");
  if (!folder.ok()) return code("EDITOR_ASSET_REIMPORT_REQUIRED");
  auto resolved = media::canonical_path(stored.string());
  // The parent must be the folder itself: a file in a subfolder is refused, and so is a link whose
  // target lies elsewhere.
  if (!resolved.ok() || media::path_parent(*resolved) != *folder) return code("EDITOR_ASSET_REIMPORT_REQUIRED");
  const std::string_view role = role_of(kind);
  if (role.empty()) return code("EDITOR_ASSET_REIMPORT_REQUIRED");
  vexlo::fs::UniqueFd fd(::open(resolved->c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
  if (!fd.valid()) return code("EDITOR_ASSET_REIMPORT_REQUIRED");
  // Checked on the open descriptor, because the path could have come to name another file between
  // resolving and opening.
  VX_TRY(media::verify_final_media_path(fd.get(), *resolved));
  auto facts = media::read_file_facts(fd.get());
  if (!facts.ok()) return code("EDITOR_ASSET_SOURCE");
  if (facts->size < 1 || facts->size > maximum) return code("EDITOR_ASSET_SIZE");
  {
    VX_ASSIGN_OR_RETURN(media::MediaGrantStore store, media::resolve_local_media_grants_dir());
    // The grant is checked against the open file and its facts before any content is read, and the
    // store is let go before the reading starts.
    VX_TRY(media::check_media_grant(store, *folder, *resolved, role, fd.get(), *facts));
  }
  std::string bytes;
  // One byte more than the maximum makes growth visible. With a maximum of 100 and a file of 100,
  // a byte added meanwhile gives 101 read, which no longer equals the size taken before.
  bytes.resize(maximum + 1);
  std::uint64_t got = 0;
  while (got < bytes.size()) {
    const ssize_t n = ::pread(fd.get(), bytes.data() + got, bytes.size() - got, static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return code("EDITOR_ASSET_SOURCE");
    if (n == 0) break;
    got += static_cast<std::uint64_t>(n);
  }
  // Cut to what was read, so the padding never reaches the caller.
  bytes.resize(got);
  auto after = media::read_file_facts(fd.get());
  if (!after.ok()) return code("EDITOR_ASSET_SOURCE");
  if (got != facts->size || after->size != facts->size || after->modified != facts->modified)
    return code("EDITOR_ASSET_CHANGED");
  return bytes;
}

// The stored copy as a data URL of the type its extension names; none
// whatever went wrong. `read` reads it from the folder.
std::optional<std::string> data_url_of_granted(
    std::string_view stored,
    const std::function<Result<std::string>(const stdfs::path& assets, const stdfs::path& path)>& read) {
  // The trimmed path is used both for reading and for finding the type.
  const std::string path(trim_unicode_whitespace(stored));
  if (path.empty()) return std::nullopt;
  // The assets folder is derived here from the application data folder, so callers supply only the
  // stored path.
  auto base = roaming_app_data_dir();
  if (!base.ok()) return std::nullopt;
  auto bytes = read(editor_assets_dir(*base), path);
  if (!bytes.ok()) return std::nullopt;
  auto type = data_url_type(path);
  if (!type) return std::nullopt;
  return "data:" + std::string(*type) + ";base64," + encode_base64(*bytes);
}

}  // namespace

Result<std::string> read_granted_editor_asset(std::string_view label, std::uint32_t monitor, const stdfs::path& assets,
                                              const stdfs::path& stored, media::MediaKind kind,
                                              std::uint64_t maximum) {
  // The label must name the overlay of the same monitor, "overlay-2" for monitor 2. It is compared
  // before any file is touched.
  if (label != "overlay-" + std::to_string(monitor)) return code("EDITOR_ASSET_CAPTURE_OWNER");
  return read_granted_copy(assets, stored, kind, maximum);
}

std::optional<std::string> read_editor_asset_data_url(std::string_view label, std::uint32_t monitor,
                                                      std::string_view stored, media::MediaKind kind,
                                                      std::uint64_t maximum) {
  // Goes through the overlay check above, so a wrong label gives nothing, just like a missing
  // file.
  return data_url_of_granted(stored, [&](const stdfs::path& assets, const stdfs::path& path) {
    return read_granted_editor_asset(label, monitor, assets, path, kind, maximum);
  });
}

std::optional<std::string> read_settings_editor_asset_data_url(std::string_view label, std::string_view stored,
                                                               media::MediaKind kind, std::uint64_t maximum) {
  // The settings window has no monitor number, so its label is compared here and the copy is read
  // directly, past the overlay check that would refuse it.
  if (label != kSettingsWindowLabel) return std::nullopt;
  return data_url_of_granted(stored, [&](const stdfs::path& assets, const stdfs::path& path) {
    return read_granted_copy(assets, path, kind, maximum);
  });
}

}  // namespace vexlo::image_editor

/*
 * Copies a recording's media into media/owned of the staging folder and returns the path the copy
 * will have in the final package. With receipts, the source is read through the recorder's held
 * descriptor and checked before and after the copy, and a read-only hold on the copy is appended
 * for the caller. Without them, the file is copied by path and flushed. Both ways need the
 * media/owned folder to exist already.
 */
#include "vexlo/nle/recording_import/media_import.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <system_error>

#include "vexlo/core/file_at.h"
#include "vexlo/core/io_error.h"
#include "vexlo/media/media_files.h"
#include "vexlo/platform/files.h"

namespace vexlo::nle::recording_import {
namespace {

Error code(const char* c) { return make_error(c, c); }

std::string extension_of(std::string_view leaf) {
  // The text after the last dot, case kept: "a.b.MP4" gives "MP4". A name whose only dot comes
  // first, such as ".mp4", has no extension.
  const auto dot = leaf.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {};
  return std::string(leaf.substr(dot + 1));
}

std::string lower(std::string text) {
  // Changes ASCII letters only, so the result does not depend on the locale.
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

// The size and time must still be the receipt's.
Status check_unchanged(const media::FileFacts& facts, const HeldRecordingFile& receipt) {
  if (facts.before_1970) return code("RECORDING_SOURCE_METADATA");
  // Equal length alone is not enough: a rewrite in place can keep the size but move the time.
  if (facts.size != receipt.byte_length || facts.modified != receipt.modified) return code("RECORDING_SOURCE_CHANGED");
  return ok_status();
}

// Copies at most `limit` bytes and returns how many were copied; a source that ends early gives a
// smaller count, not an error, and the caller must compare.
Result<std::uint64_t> copy_bytes(int from, int to, std::uint64_t limit) {
  std::array<char, 1 << 16> buffer;
  std::uint64_t copied = 0;
  while (copied < limit) {
    // With a limit of 100,000 the reads ask for 65,536 and then 34,464 bytes, so data appended to
    // the source meanwhile is not copied.
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), limit - copied));
    // Reading at an explicit offset starts at byte 0 wherever the held descriptor's own position
    // stands, and leaves that position alone.
    const ssize_t n = ::pread(from, buffer.data(), want, static_cast<off_t>(copied));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return code("RECORDING_PACKAGE_COPY");
    if (n == 0) break;
    if (!fs::write_all(to, buffer.data(), static_cast<std::size_t>(n)).ok()) return code("RECORDING_PACKAGE_COPY");
    copied += static_cast<std::uint64_t>(n);
  }
  return copied;
}

struct PlacedFile {
  fs::UniqueFd fd;
  std::uint64_t bytes = 0;
};

Result<PlacedFile> copy_into(int source, int owned, const std::string& name, std::uint64_t size) {
  auto staged = fs::create_new_at(owned, name, 0644);
  if (!staged.ok()) return code("RECORDING_PACKAGE_CREATE");
  VX_ASSIGN_OR_RETURN(std::uint64_t copied, copy_bytes(source, staged->get(), size));
  // Flushed while the writing descriptor is still open; the caller reads the copy's facts only
  // after this.
  if (!fs::sync_fd(staged->get()).ok()) return code("RECORDING_PACKAGE_FLUSH");
  return PlacedFile{std::move(*staged), copied};
}

// The order matters: find the receipt, prove the source unchanged, copy, prove it again, then swap
// the writing descriptor for a read-only hold. `held_copies` grows only when each step has
// succeeded.
Result<std::string> import_held(const std::filesystem::path& source, const std::filesystem::path& staging_root,
                                const std::filesystem::path& package, std::string_view stem,
                                const std::vector<HeldRecordingFile>& receipts,
                                std::vector<HeldRecordingFile>& held_copies) {
  auto canonical = media::canonical_path(source.string());
  if (!canonical.ok()) return code("RECORDING_SOURCE_UNAVAILABLE");
  const HeldRecordingFile* receipt = nullptr;
  for (const auto& r : receipts)
    if (r.path == *canonical || std::filesystem::path(r.path) == std::filesystem::path(*canonical)) {
      // The first match wins. Comparing as paths as well lets spellings that differ only in
      // repeated separators match.
      receipt = &r;
      break;
    }
  if (receipt == nullptr) return code("RECORDING_SOURCE_RECEIPT_REQUIRED");
  // The held descriptor must still be the file at this path; the bytes are later read from the
  // descriptor, not by name.
  VX_TRY(media::verify_final_media_path(receipt->fd.get(), *canonical));
  auto before = media::read_file_facts(receipt->fd.get());
  if (!before.ok()) return code("RECORDING_SOURCE_UNAVAILABLE");
  VX_TRY(check_unchanged(*before, *receipt));

  const std::string ext = extension_of(media::path_leaf(*canonical));
  // The role fixes the expected type. Telemetry gets an empty string and is therefore refused
  // below.
  const std::string want = receipt->role == RecordingFileRole::Video   ? "mp4"
                           : receipt->role == RecordingFileRole::Audio ? "m4a"
                                                                       : "";
  if (ext.empty() || want.empty() || lower(ext) != want) return code("RECORDING_SOURCE_TYPE");

  // The extension keeps its original case: stem "video" and source "demo.MP4" give "video.MP4".
  const std::string name = std::string(stem) + "." + ext;
  auto owned = fs::open_dir(staging_root / "media" / "owned");
  if (!owned.ok()) return code("RECORDING_PACKAGE_CREATE");
  // A copy of its own, not a second name of the recording's file: an edit
  // of either in place must not reach the other.
  VX_ASSIGN_OR_RETURN(PlacedFile placed, copy_into(receipt->fd.get(), owned->get(), name, before->size));
  fs::UniqueFd* staged = &placed.fd;
  const std::uint64_t copied = placed.bytes;

  auto after = media::read_file_facts(receipt->fd.get());
  if (!after.ok()) return code("RECORDING_SOURCE_UNAVAILABLE");
  // A source of 1,000 bytes that yields only 900, or has grown to 1,100 since, is rejected here.
  if (copied != before->size || after->size != before->size) return code("RECORDING_SOURCE_CHANGED");
  VX_TRY(check_unchanged(*after, *receipt));

  // Taken after the last write, so the recorded length and time are those of the finished copy.
  auto copy_facts = media::read_file_facts(staged->get());
  if (!copy_facts.ok()) return code("RECORDING_PACKAGE_METADATA");
  // The hold is a second descriptor of the same open file, without write
  // access: the writing one is closed below.
  const std::string self = platform::descriptor_reopen_path(staged->get());
  fs::UniqueFd hold(::open(self.c_str(), O_RDONLY | O_CLOEXEC));
  if (!hold.valid()) return code("RECORDING_PACKAGE_HOLD");
  VX_ASSIGN_OR_RETURN(std::string hold_id, media::media_file_identity(hold.get()));
  VX_ASSIGN_OR_RETURN(std::string staged_id, media::media_file_identity(staged->get()));
  // Equal identities prove that the reopened path led to the very file just written.
  if (hold_id != staged_id) return code("RECORDING_PACKAGE_IDENTITY");
  // From here on this function keeps the copy open for reading only.
  staged->reset();
  if (copy_facts->before_1970) return code("RECORDING_SOURCE_METADATA");

  HeldRecordingFile copy;
  // This names the place in the final package, although the file still lies in the staging folder.
  copy.path = (package / "media" / "owned" / name).string();
  copy.modified = copy_facts->modified;
  copy.byte_length = copy_facts->size;
  copy.fd = std::move(hold);
  copy.role = receipt->role;
  held_copies.push_back(std::move(copy));
  // `copy` has been moved from, so the path is read from the stored element.
  return held_copies.back().path;
}

Result<std::string> import_legacy(const std::filesystem::path& source, const std::filesystem::path& staging_root,
                                  const std::filesystem::path& package, std::string_view stem) {
  std::error_code ec;
  // A missing file, a folder and a failed query all end in the same error.
  if (!std::filesystem::is_regular_file(source, ec))
    return make_error("RECORDING_SOURCE_UNAVAILABLE", "Recording asset is missing: " + source.string());
  const std::string name = std::string(stem) + "." + legacy_media_extension(source);
  const std::filesystem::path staged = staging_root / "media" / "owned" / name;
  // Called without options, copy_file fails when the target name already exists instead of
  // replacing it.
  if (!std::filesystem::copy_file(source, staged, ec))
    return make_error("RECORDING_PACKAGE_COPY", "Copy recording asset " + source.string() + ": " + ec.message());
  // copy_file leaves no descriptor behind, so the copy is opened again just to be flushed.
  fs::UniqueFd fd(::open(staged.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW));
  if (!fd.valid() || !fs::sync_fd(fd.get()).ok())
    return make_error("RECORDING_PACKAGE_FLUSH",
                      "Flush recording asset " + source.string() + ": " + io::errno_text(errno ? errno : EIO));
  return (package / "media" / "owned" / name).string();
}

}  // namespace

std::string legacy_media_extension(const std::filesystem::path& source) {
  std::string ext = lower(extension_of(source.filename().string()));
  // "Clip.MP4" gives "mp4", while "clip", "clip." and an extension of 13 characters give "bin".
  if (ext.empty() || ext.size() > 12) return "bin";
  for (char c : ext)
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return "bin";
  return ext;
}

Result<std::string> import_recording_media_file(const std::filesystem::path& source,
                                                const std::filesystem::path& staging_root,
                                                const std::filesystem::path& package, std::string_view stem,
                                                const std::vector<HeldRecordingFile>* receipts,
                                                std::vector<HeldRecordingFile>& held_copies) {
  // Only a null pointer selects the plain copy. An empty list still means receipt mode, where a
  // source without a receipt is refused.
  if (receipts == nullptr) return import_legacy(source, staging_root, package, stem);
  return import_held(source, staging_root, package, stem, *receipts, held_copies);
}

}  // namespace vexlo::nle::recording_import

/*
 * Moves a finished output to its final name and shows that the content did not change on the way.
 * The two publish entry points differ in error codes, accepted extensions and whether the folder
 * must stay the same; both go through checked_publish to publish_finished_output. That one freezes
 * the file, hashes it, renames it through its descriptor, hashes it again and returns a fresh read
 * descriptor. reopen_generated_output rebuilds a FinishedOutput from a path and a receipt, so that
 * a file produced earlier can enter the same path.
 */
#include "vexlo/media/staged_publication.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "vexlo/core/file_at.h"
#include "vexlo/core/file_publish.h"
#include "vexlo/core/io_error.h"
#include "vexlo/media/media_files.h"
#include "vexlo/media/media_paths.h"
#include "vexlo/media/recording_package.h"
#include "vexlo/platform/files.h"

namespace vexlo::media {
namespace {

// Together with the process id this keeps temporary names apart between threads: the first rename
// in process 812 uses ".vexlo-rename-812-1.tmp", the next one "-2".
std::atomic<std::uint64_t> rename_sequence{1};

// `path` names the very file `fd` has open (never following a link there).
Status names_file(std::string_view path, int fd) {
  // O_PATH needs no read permission on the file. With O_NOFOLLOW a link in the last place is
  // opened as the link itself, so its identity differs from that of `fd` and the result is
  // MEDIA_TARGET_CHANGED.
  int probe = ::open(std::string(path).c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
  if (probe < 0) return media_error("MEDIA_TARGET_UNVERIFIED");
  fs::UniqueFd held(probe);
  auto there = fs::identity_of_fd(probe);
  auto ours = fs::identity_of_fd(fd);
  if (!there.ok() || !ours.ok()) return media_error("MEDIA_TARGET_UNVERIFIED");
  if (*there != *ours) return media_error("MEDIA_TARGET_CHANGED");
  return {};
}

// Problems with the staged folder give `parent_code`, those with the destination `location_code`.
// Everything here is checked before the file is touched.
Result<PublishedOutput> checked_publish(FinishedOutput finished, std::string_view staged,
                                        std::string_view destination, const char* parent_code,
                                        const char* location_code, std::initializer_list<std::string_view> extensions,
                                        bool same_folder) {
  std::string_view staged_parent = path_parent(staged);
  if (staged_parent.empty()) return media_error(parent_code);
  auto folder = canonical_path(staged_parent);
  if (!folder.ok()) return media_error(parent_code);
  std::string_view destination_parent = path_parent(destination);
  if (destination_parent.empty()) return media_error(location_code);
  auto canonical_destination_parent = canonical_path(destination_parent);
  if (!canonical_destination_parent.ok()) return media_error(location_code);
  // Both folders are compared in canonical, normalized form, so two spellings of one folder count
  // as the same.
  if (same_folder && normalized_media_path(*canonical_destination_parent) != normalized_media_path(*folder))
    return media_error(location_code);
  std::string_view leaf = path_leaf(destination);
  auto dot = leaf.rfind('.');
  // Takes the text after the last dot: "clip.final.mp4" gives "mp4", and "clip" gives an empty
  // extension, which is refused. The comparison is exact, so "MP4" does not pass for "mp4".
  std::string_view extension = dot == std::string_view::npos ? std::string_view{} : leaf.substr(dot + 1);
  bool allowed = false;
  for (std::string_view e : extensions) allowed = allowed || extension == e;
  if (!allowed) return media_error(location_code);
  return publish_finished_output(std::move(finished), staged, destination, *folder);
}

}  // namespace

// The receipt is the record of what was produced; identity, length and digest must all match it.
Result<FinishedOutput> reopen_generated_output(std::string_view path, const ProducedFileReceipt& receipt) {
  VX_ASSIGN_OR_RETURN(CheckedFolder parent,
                      open_checked_parent(path, "GENERATED_OUTPUT_PARENT", "GENERATED_OUTPUT_REPARSE"));
  const std::string name(path_leaf(path));
  if (path.ends_with("/") || !fs::is_plain_name(name)) return media_error("GENERATED_OUTPUT_NAME");
  // Never through a link, and never a folder: either is not the file made.
  const int raw = ::openat(parent.fd.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  // ELOOP is what O_NOFOLLOW yields for a link, hence its own code. O_NONBLOCK keeps the open from
  // waiting for a writer if the name is a FIFO, which the regular-file test below then refuses.
  if (raw < 0) return media_error(errno == ELOOP ? "GENERATED_OUTPUT_REPARSE" : "GENERATED_OUTPUT_OPEN");
  fs::UniqueFd opened(raw);
  auto facts = read_file_facts(opened.get());
  if (!facts.ok()) return media_error("GENERATED_OUTPUT_METADATA");
  if (facts->symlink || facts->directory || !facts->regular) return media_error("GENERATED_OUTPUT_REPARSE");
  if (facts->size == 0) return media_error("GENERATED_OUTPUT_EMPTY");
  // Held without writers, as the publication left it: one that has the file
  // open for writing makes it not openable this way.
  auto frozen = freeze_for_reading(opened.get());
  if (!frozen.ok()) return media_error("GENERATED_OUTPUT_OPEN");
  fs::UniqueFd file = std::move(frozen->fd);
  VX_TRY(verify_final_media_path(file.get(), join_media_path(parent.canonical, name)));
  VX_ASSIGN_OR_RETURN(std::string identity, media_file_identity(file.get()));
  // Identity and length come before the digest because they cost little, while the digest depends
  // on the file's content.
  if (identity != receipt.identity || facts->size != receipt.length) return media_error("GENERATED_OUTPUT_CHANGED");
  // A second hard link would be another name leading to the same data, so exactly one is accepted.
  if (facts->links != 1) return media_error("GENERATED_OUTPUT_CHANGED");
  VX_ASSIGN_OR_RETURN(std::string digest, package_asset_digest(file.get(), facts->size));
  if (digest != receipt.digest) return media_error("GENERATED_OUTPUT_CHANGED");
  VX_ASSIGN_OR_RETURN(UnixNanos modified, modified_time_ns(*facts));
  return FinishedOutput{modified, facts->identity, std::move(file), std::move(parent.fd), facts->size};
}

// Reads with pread and its own offset, so the descriptor's position neither matters nor moves and
// one descriptor can be hashed repeatedly. With full reads, 150000 bytes arrive as 65536, 65536
// and 18928, then 0 ends the loop. An empty file gives the digest of no data.
Result<Sha256Digest> sha256_of_open_file(int fd) {
  Hasher hasher(DigestKind::Sha256);
  std::string buffer(65536, '\0');
  off_t at = 0;
  for (;;) {
    ssize_t n = ::pread(fd, buffer.data(), buffer.size(), at);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return media_error("PROXY_OUTPUT_READ");
    if (n == 0) break;
    hasher.update(buffer.data(), static_cast<std::size_t>(n));
    at += n;
  }
  std::string raw = hasher.finish();
  Sha256Digest digest{};
  std::copy(raw.begin(), raw.end(), digest.begin());
  return digest;
}

// Gives the open file a new name without trusting its old path: link it under a private name in
// the target folder, rename that over the target, then drop the old name. An existing file at the
// target is replaced.
Status rename_open_file_by_handle(int fd, std::string_view target) {
  // An embedded NUL would cut the name short once it is passed on as a C string.
  if (target.empty() || target.find('\0') != std::string_view::npos) return io::other("export destination leaf");
  std::string_view parent = path_parent(target);
  std::string name(path_leaf(target));
  if (parent.empty() || !fs::is_plain_name(name)) return io::other("export destination leaf");
  // Taken before the new name is made. A failure does not stop the rename; the old name is then
  // simply left in place.
  auto old_path = final_path_of_fd(fd);
  VX_ASSIGN_OR_RETURN(fs::FileIdentity identity, fs::identity_of_fd(fd));
  VX_ASSIGN_OR_RETURN(fs::UniqueFd dir, fs::open_dir(std::string(parent)));
  const std::string private_name =
      ".vexlo-rename-" + std::to_string(::getpid()) + "-" + std::to_string(rename_sequence.fetch_add(1)) + ".tmp";
  const std::string self = platform::descriptor_reopen_path(fd);
  // Linking from the descriptor's path ties the new name to the open file, whatever its old name
  // now means. Hard links cannot cross file systems, so a target on another one fails here with
  // the old name untouched.
  if (::linkat(AT_FDCWD, self.c_str(), dir.get(), private_name.c_str(), AT_SYMLINK_FOLLOW) != 0)
    return io::from_errno(errno);
  // linkat cannot replace an existing name but renameat can, in one step, so someone opening the
  // target finds either the previous file or the complete new one.
  if (::renameat(dir.get(), private_name.c_str(), dir.get(), name.c_str()) != 0) {
    // The error is built before the cleanup, whose own calls may overwrite errno.
    Error error = io::from_errno(errno);
    (void)fs::delete_if_identity_at(dir.get(), private_name, identity);
    return error;
  }
  (void)fs::sync_fd(dir.get());
  // The file now has its new name; the old one goes only while it is ours.
  if (old_path.ok() && normalized_media_path(*old_path) != normalized_media_path(target)) {
    auto old_dir = fs::open_dir(std::string(path_parent(*old_path)));
    if (old_dir.ok()) {
      auto removed = fs::delete_if_identity_at(old_dir->get(), path_leaf(*old_path), identity);
      if (removed.ok()) (void)fs::sync_fd(old_dir->get());
    }
  }
  VX_ASSIGN_OR_RETURN(auto canonical, canonical_path(target));
  Status landed = names_file(canonical, fd);
  if (!landed.ok()) return io::other(landed.error().code);
  return {};
}

Result<PublishedOutput> publish_finished_output(FinishedOutput finished, std::string_view staged,
                                                std::string_view destination, std::string_view folder) {
  // Consumes `finished`. The order matters: folder and path are checked, the file is frozen, and
  // just then are facts and hash taken, so they describe content held without writers.
  VX_TRY(verify_final_media_path(finished.parent.get(), folder));
  auto canonical_staged = canonical_path(staged);
  if (!canonical_staged.ok()) return media_error("PROXY_OUTPUT_CHANGED");
  VX_TRY(verify_final_media_path(finished.file.get(), *canonical_staged));
  auto frozen = freeze_for_reading(finished.file.get());
  if (!frozen.ok()) return media_error("PROXY_OUTPUT_FREEZE");
  const int held = frozen->fd.get();
  auto facts = read_file_facts(held);
  if (!facts.ok()) return media_error("PROXY_OUTPUT_METADATA");
  if (facts->identity != finished.identity || facts->size != finished.length) return media_error("PROXY_OUTPUT_CHANGED");
  VX_ASSIGN_OR_RETURN(UnixNanos modified, modified_time_ns(*facts));
  if (modified != finished.modified) return media_error("PROXY_OUTPUT_CHANGED");
  VX_ASSIGN_OR_RETURN(Sha256Digest first, sha256_of_open_file(held));
  // A failure may come before or after the new name appeared, so the caller learns only that
  // publication is unconfirmed and must not assume the destination is unchanged.
  if (!rename_open_file_by_handle(held, destination).ok()) return media_error("PROXY_OUTPUT_PUBLICATION_UNCONFIRMED");
  VX_TRY(verify_final_media_path(finished.parent.get(), folder));
  // Same descriptor, second pass: equal digests show that the bytes hashed before the rename are
  // those now under the new name.
  VX_ASSIGN_OR_RETURN(Sha256Digest second, sha256_of_open_file(held));
  if (second != first) return media_error("PROXY_OUTPUT_CHANGED");
  auto reader = freeze_for_reading(held);
  if (!reader.ok()) return media_error("PROXY_OUTPUT_READONLY");
  // `held` is this descriptor's number and must not be used from here on; the checks below go
  // through `reader`, the one that is returned.
  frozen->fd.reset();
  auto canonical_destination = canonical_path(destination);
  if (!canonical_destination.ok()) return media_error("PROXY_OUTPUT_CHANGED");
  VX_TRY(names_file(*canonical_destination, reader->fd.get()));
  auto after = read_file_facts(reader->fd.get());
  if (!after.ok()) return media_error("PROXY_OUTPUT_METADATA");
  VX_ASSIGN_OR_RETURN(UnixNanos after_modified, modified_time_ns(*after));
  if (after->identity != finished.identity || after->size != finished.length || after_modified != finished.modified)
    return media_error("PROXY_OUTPUT_CHANGED");
  finished.file.reset();
  return PublishedOutput{*canonical_destination, finished.modified, finished.length, std::move(reader->fd),
                         MediaKind::Video,       first,             std::move(finished.parent)};
}

// The destination must be in the staged file's own folder and end in "webm" or "mp4".
Result<PublishedOutput> publish_staged_proxy(FinishedOutput finished, std::string_view staged,
                                             std::string_view destination) {
  return checked_publish(std::move(finished), staged, destination, "PROXY_OUTPUT_PARENT", "PROXY_OUTPUT_LOCATION",
                         {"webm", "mp4"}, true);
}

// The destination may be in another folder, but the hard link made during the rename still
// requires the same file system.
Result<PublishedOutput> publish_staged_generated(FinishedOutput finished, std::string_view staged,
                                                 std::string_view destination) {
  return checked_publish(std::move(finished), staged, destination, "GENERATED_OUTPUT_PARENT",
                         "GENERATED_OUTPUT_LOCATION", {"webm", "mov"}, false);
}

}  // namespace vexlo::media

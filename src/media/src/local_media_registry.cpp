/*
 * Keeps a table of admitted media files under numeric ids, and answers requests for their bytes
 * from descriptors held open since admission. An entry belongs to an owner, a window label plus a
 * key, at one epoch; moving the epoch on makes earlier tokens stale. Admission does its file
 * checks and hashing first, then takes the mutex and tests the token again before the entry goes
 * in. That mutex guards the owners, the entries and the id counter together. Serving goes by
 * window label and id, while reopening a source by path needs a current token.
 */
#include "vexlo/media/local_media_registry.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <limits>

#include "vexlo/media/media_mime.h"

namespace vexlo::media {
namespace {

// Epochs and ids stop with an error at this value instead of wrapping, because a wrapped counter
// could match an old token or id again.
constexpr std::uint64_t kMaxU64 = std::numeric_limits<std::uint64_t>::max();
constexpr std::uint64_t kMaxProducedOutput = 34'359'738'368ull;  // 32 GiB

// Takes plain digits: a sign, a space or an empty text gives nothing, while "007" reads as 7.
std::optional<std::uint64_t> parse_u64_digits(std::string_view text) {
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    auto d = static_cast<std::uint64_t>(c - '0');
    // Tests before multiplying, so the product cannot wrap. With 1844674407370955161 read so far,
    // a next digit of 5 gives exactly the largest value and passes; a 6 is refused.
    if (value > (kMaxU64 - d) / 10) return std::nullopt;
    value = value * 10 + d;
  }
  return value;
}

// Both ends are inclusive, so a range holds last - first + 1 bytes and cannot express an empty
// one.
struct ByteRange {
  std::uint64_t first = 0, last = 0;
};

// One "bytes=" range against an entry of `size` bytes, capped at 8 MiB.
std::optional<ByteRange> parse_range(std::string_view value, std::uint64_t size) {
  // An empty file is refused here because size - 1 below would wrap to a huge number.
  if (size == 0 || value.size() < 6 || value.size() > 80 || value.substr(0, 6) != "bytes=") return std::nullopt;
  std::string_view rest = value.substr(6);
  auto dash = rest.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  std::string_view before = rest.substr(0, dash), after = rest.substr(dash + 1);
  ByteRange r;
  if (before.empty()) {
    auto n = parse_u64_digits(after);
    if (!n || *n == 0) return std::nullopt;
    // A range without a start means the last n bytes. For 1000 bytes, "bytes=-200" gives 800 to
    // 999, and "bytes=-5000" gives the whole file, 0 to 999.
    r.first = *n > size ? 0 : size - *n;
    r.last = size - 1;
  } else {
    auto first = parse_u64_digits(before);
    if (!first) return std::nullopt;
    r.first = *first;
    if (after.empty()) {
      r.last = size - 1;
    } else {
      // A list of ranges fails here: in "bytes=0-1,5-6" the text after the first dash is "1,5-6",
      // which is not a number.
      auto last = parse_u64_digits(after);
      if (!last) return std::nullopt;
      // An end past the file is pulled back: for 1000 bytes, "bytes=900-5000" becomes 900 to 999.
      r.last = std::min(*last, size - 1);
    }
  }
  // Runs after the end was pulled back, so it catches a start beyond the file as well as a
  // reversed range. For 1000 bytes, both "bytes=1000-" and "bytes=5-2" are refused. The
  // subtraction below relies on this order of the two ends.
  if (r.first >= size || r.last < r.first) return std::nullopt;
  // A long range is shortened, not refused. Starting at 100, the last byte becomes 100 +
  // kMaxRangedReply - 1, and the reader has to ask again for what follows.
  if (r.last - r.first > kMaxRangedReply - 1) r.last = r.first + (kMaxRangedReply - 1);
  return r;
}

// Facts that cannot be read count as a difference, so callers treat a failed check like a changed
// file.
bool same_facts(int fd, std::uint64_t size, UnixNanos modified) {
  auto facts = read_file_facts(fd);
  return facts.ok() && !facts->before_1970 && facts->size == size && facts->modified == modified;
}

// Whether an admitted file is still where it was admitted from. The held
// descriptor reads a deleted file on, so only the name tells a page that
// its source is gone; a file with no recorded name is not asked about.
bool still_named(const std::string& path) {
  if (path.empty()) return true;
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

}  // namespace

// Reads owners_ without locking, so the caller must already hold mutex_. An owner that was never
// begun is not current.
bool LocalMediaRegistry::is_current(const MediaOwnerToken& token) const {
  auto it = owners_.find({token.window_label, token.owner_key});
  return it != owners_.end() && it->second == token.epoch;
}

// The first call for a label and key gives epoch 1 and later calls give one more than the last.
// Entries of the earlier epochs go under the same lock, so no other thread sees the new epoch
// beside old entries.
Result<MediaOwnerToken> LocalMediaRegistry::begin_media_owner_epoch(std::string_view label, std::string_view key) {
  if (label.empty() || key.empty()) return media_error("MEDIA_OWNER_INVALID");
  std::lock_guard lock(mutex_);
  auto [it, inserted] = owners_.try_emplace({std::string(label), std::string(key)}, 0);
  // Tested before anything changes: on this error the epoch and the entries stay as they were.
  if (!inserted && it->second == kMaxU64) return media_error("MEDIA_EPOCH_EXHAUSTED");
  it->second = inserted ? 1 : it->second + 1;
  std::erase_if(entries_, [&](const auto& item) {
    return item.second.owner.window_label == label && item.second.owner.owner_key == key;
  });
  return MediaOwnerToken{std::string(label), std::string(key), it->second};
}

// Hands out a token for the epoch already in force and changes nothing; the owner must have been
// begun before.
Result<MediaOwnerToken> LocalMediaRegistry::current_media_owner(std::string_view label, std::string_view key) const {
  std::lock_guard lock(mutex_);
  auto it = owners_.find({std::string(label), std::string(key)});
  if (it == owners_.end()) return media_error("MEDIA_OWNER_UNAVAILABLE");
  return MediaOwnerToken{std::string(label), std::string(key), it->second};
}

Status LocalMediaRegistry::renew_media_owner_epoch(const MediaOwnerToken& token) {
  std::lock_guard lock(mutex_);
  auto it = owners_.find({token.window_label, token.owner_key});
  // An unknown or outdated token is a success that does nothing. Calling twice with the same token
  // therefore moves the epoch once. The new token is not returned; current_media_owner supplies
  // it.
  if (it == owners_.end() || it->second != token.epoch) return {};
  if (it->second == kMaxU64) return media_error("MEDIA_EPOCH_EXHAUSTED");
  it->second = token.epoch + 1;
  std::erase_if(entries_, [&](const auto& item) { return item.second.owner == token; });
  return {};
}

Status LocalMediaRegistry::revoke_media_owner(const MediaOwnerToken& token) {
  std::lock_guard lock(mutex_);
  if (!is_current(token)) return media_error("MEDIA_OWNER_REVOKED");
  std::erase_if(entries_, [&](const auto& item) { return item.second.owner == token; });
  return {};
}

Status LocalMediaRegistry::reset_window_media_owner(std::string_view label) {
  std::lock_guard lock(mutex_);
  for (auto& [owner, epoch] : owners_) {
    if (owner.first != label) continue;
    if (epoch == kMaxU64) return media_error("MEDIA_EPOCH_EXHAUSTED");
    // The owner stays in the table with a higher epoch instead of being removed. If it were
    // removed, the next begin would start at 1 again and an old token could match. A token of
    // epoch 3 is stale after the reset to 4, and the next begin gives 5.
    ++epoch;
  }
  std::erase_if(entries_, [&](const auto& item) { return item.second.owner.window_label == label; });
  return {};
}

Status LocalMediaRegistry::release_media_entry(const MediaOwnerToken& token, std::uint64_t id) {
  std::lock_guard lock(mutex_);
  auto it = entries_.find(id);
  // An unknown id or another owner's entry is left alone without an error. Erasing drops the
  // table's share of the descriptor, while a reply still being read keeps its own.
  if (it != entries_.end() && it->second.owner == token) entries_.erase(it);
  return {};
}

Status LocalMediaRegistry::release_media_output_path(const MediaOwnerToken& token, std::string_view output_path) {
  std::string_view name = path_leaf(output_path);
  std::string_view parent = path_parent(output_path);
  if (parent.empty() || name.empty() || name == "/" || name == "." || name == "..")
    return media_error("MEDIA_OUTPUT_PATH");
  auto canonical_parent = canonical_path(parent);
  if (!canonical_parent.ok()) return media_error("MEDIA_OUTPUT_PATH");
  // Only the parent is resolved; the last name is joined as given, so the output itself need not
  // exist any more. The root is a special case: "/" and "a.mp4" must give "/a.mp4", not "//a.mp4",
  // to equal a recorded path.
  std::string target = *canonical_parent == "/" ? "/" + std::string(name) : *canonical_parent + "/" + std::string(name);
  std::lock_guard lock(mutex_);
  if (!is_current(token)) return media_error("MEDIA_OWNER_REVOKED");
  std::erase_if(entries_, [&](const auto& item) { return item.second.owner == token && item.second.path == target; });
  return {};
}

// The answer holds for the moment of the call, since the lock is dropped on return.
// hold_immutable_media_input asks it as its test of whether the work is still wanted.
Status LocalMediaRegistry::with_current_media_owner(const MediaOwnerToken& token) const {
  std::lock_guard lock(mutex_);
  if (!is_current(token)) return media_error("MEDIA_OWNER_REVOKED");
  return {};
}

Result<std::uint64_t> LocalMediaRegistry::insert(const MediaOwnerToken& token, Entry entry) {
  std::lock_guard lock(mutex_);
  // The caller did its file work without the lock, so the owner may have moved on since. Testing
  // in the same locked section as the insertion keeps a stale token from leaving an entry behind.
  if (!is_current(token)) return media_error("MEDIA_OWNER_REVOKED");
  if (next_id_ == kMaxU64) return media_error("MEDIA_IDS_EXHAUSTED");
  std::uint64_t id = ++next_id_;
  entry.owner = token;
  entries_.emplace(id, std::move(entry));
  return id;
}

Result<std::uint64_t> LocalMediaRegistry::admit_media_file(const MediaOwnerToken& token, std::string_view path,
                                                           MediaKind kind, const AdmissionOptions& options) {
  auto entry_path = canonical_entry(path);
  if (!entry_path.ok()) return media_error("MEDIA_FILE_UNAVAILABLE");
  // The type is settled from the extension before the file is opened, so a denied type costs no
  // file access beyond resolving the path.
  VX_ASSIGN_OR_RETURN(std::string content_type, check_media_mime(kind, media_extension_lower(entry_path->path)));

  // The last component is never followed: a link is refused as a link, not
  // admitted as whatever it points to at this moment.
  int raw = ::openat(entry_path->parent.get(), entry_path->name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  // ELOOP is how O_NOFOLLOW reports a link as the last component. O_NONBLOCK keeps the open from
  // waiting for a writer when the name is a pipe; the regular-file test further down then refuses
  // it.
  if (raw < 0) return media_error(errno == ELOOP ? "MEDIA_FILE_DENIED" : "MEDIA_FILE_UNAVAILABLE");
  fs::UniqueFd fd(raw);
  VX_TRY(verify_final_media_path(fd.get(), entry_path->path));
  auto facts = read_file_facts(fd.get());
  if (!facts.ok()) return media_error("MEDIA_FILE_UNAVAILABLE");

  bool frozen = false;
  if (options.freeze) {
    if (facts->before_1970) return media_error("MEDIA_FILE_UNAVAILABLE");
    if (!verify_final_media_path(fd.get(), entry_path->path).ok()) return media_error("MEDIA_OUTPUT_FREEZE");
    auto held = freeze_for_reading(fd.get());
    if (!held.ok()) return media_error("MEDIA_OUTPUT_FREEZE");
    // The facts were read before the freeze, so a write in between would leave the entry with an
    // outdated size or time. Comparing on the frozen descriptor closes that gap.
    if (!same_facts(held->fd.get(), facts->size, facts->modified)) return media_error("MEDIA_OUTPUT_FREEZE");
    fd = std::move(held->fd);
    frozen = true;
  }

  if (facts->directory || !facts->regular) return media_error("MEDIA_FILE_DENIED");
  // The validator gets the open descriptor that the entry will keep, and runs before the lock is
  // taken, so a slow check does not hold up other requests.
  VX_TRY(options.validator(entry_path->path, fd.get(), *facts));

  std::lock_guard lock(mutex_);
  // The token is first tested here, after the file work. On refusal the descriptor closes with its
  // local owner and the table is unchanged.
  if (!is_current(token)) return media_error("MEDIA_OWNER_REVOKED");
  if (next_id_ == kMaxU64) return media_error("MEDIA_IDS_EXHAUSTED");
  std::uint64_t id = ++next_id_;
  if (facts->before_1970) return media_error("MEDIA_FILE_UNAVAILABLE");  // the id stays used
  Entry entry;
  entry.path = std::move(entry_path->path);
  entry.content_type = std::move(content_type);
  entry.modified = facts->modified;
  entry.owner = token;
  entry.handle = std::make_shared<fs::UniqueFd>(std::move(fd));
  entry.size = facts->size;
  entry.kind = kind;
  entry.frozen = frozen;
  entries_.emplace(id, std::move(entry));
  return id;
}

// Freezes the output first and hashes it afterwards, so that the digest stands for the content
// later served. Size and time are compared both before and after the hash, and any failure closes
// the descriptors and adds no entry.
Result<std::uint64_t> LocalMediaRegistry::admit_produced_output(const MediaOwnerToken& token, FrozenMediaOutput output,
                                                                const std::optional<Sha256Digest>& expected_hash,
                                                                const std::optional<std::string>& content_type,
                                                                OutputShare) {
  // Linux cannot keep others from deleting or moving a file, so both share
  // modes freeze alike: against writers only.
  fs::UniqueFd frozen_record = std::move(output.handle);
  // Comes first so that an oversized output is refused before it is read through for the hash. The
  // limit itself is allowed: 34359738368 bytes pass, one more does not.
  if ((output.kind != MediaKind::Image && output.kind != MediaKind::Video && output.kind != MediaKind::Audio) ||
      output.size > kMaxProducedOutput)
    return media_error("MEDIA_TYPE_DENIED");
  VX_TRY(verify_final_media_path(frozen_record.get(), output.path));
  auto held = freeze_for_reading(frozen_record.get());
  if (!held.ok()) return media_error("MEDIA_OUTPUT_FREEZE");
  fs::UniqueFd fd = std::move(held->fd);
  if (!same_facts(fd.get(), output.size, output.modified)) return media_error("MEDIA_OUTPUT_CHANGED");

  std::string extension = media_extension_lower(output.path);
  if (extension.empty()) return media_error("MEDIA_TYPE_DENIED");
  std::string type;
  if (content_type) {
    // A type given by the caller is used as it is, without check_media_mime; the path must still
    // have an extension.
    type = *content_type;
  } else {
    VX_ASSIGN_OR_RETURN(type, check_media_mime(output.kind, extension));
  }
  if (extension == "flac") {
    char head[4] = {};
    // A file shorter than four bytes gives a short count and is refused like a wrong header.
    // Reading with pread leaves the descriptor's offset alone.
    ssize_t n = ::pread(fd.get(), head, sizeof(head), 0);
    if (n != 4 || std::string_view(head, 4) != "fLaC") return media_error("MEDIA_OUTPUT_HEADER");
  }
  // Starts as a read failure, so that is what gets reported unless the hash says otherwise. A file
  // that ended early is shorter than its recorded size and counts as changed.
  HashFailure why = HashFailure::Read;
  auto digest = hash_fd_prefix(fd.get(), output.size, &why);
  if (!digest.ok()) return media_error(why == HashFailure::EndedEarly ? "MEDIA_OUTPUT_CHANGED" : "MEDIA_READ_FAILED");
  if (expected_hash && *expected_hash != *digest) return media_error("MEDIA_OUTPUT_CHANGED");
  // A writer that slipped in while the content was hashed (the lease gives
  // way) shows as a changed size or time.
  if (!same_facts(fd.get(), output.size, output.modified)) return media_error("MEDIA_OUTPUT_CHANGED");
  // Asked a second time because hashing a large file leaves time for its name to be moved or
  // replaced.
  VX_TRY(verify_final_media_path(fd.get(), output.path));

  Entry entry;
  entry.path = std::move(output.path);
  entry.content_type = std::move(type);
  entry.modified = output.modified;
  entry.handle = std::make_shared<fs::UniqueFd>(std::move(fd));
  entry.size = output.size;
  entry.hash = *digest;
  entry.kind = output.kind;
  entry.frozen = true;
  return insert(token, std::move(entry));
}

Result<std::uint64_t> LocalMediaRegistry::admit_produced_flac(const MediaOwnerToken& token, FrozenMediaOutput output) {
  std::string_view name = path_leaf(output.path);
  // Needs at least one character before ".flac" and matches lower case only, so "a.flac" passes
  // while ".flac" and "A.FLAC" do not. The header is then checked in admit_produced_output.
  bool flac = name.size() > 5 && name.substr(name.size() - 5) == ".flac";
  if (output.kind != MediaKind::Audio || !flac) return media_error("MEDIA_TYPE_DENIED");
  return admit_produced_output(token, std::move(output), std::nullopt, std::nullopt, OutputShare::Read);
}

// Takes the validation result itself, not just the output, so a failed validation cannot be passed
// over. Its own error code is replaced by one general code.
Result<std::uint64_t> LocalMediaRegistry::admit_validated_export(const MediaOwnerToken& token,
                                                                 Result<FrozenMediaOutput> validated) {
  if (!validated.ok()) return media_error("MEDIA_EXPORT_NOT_VALIDATED");
  return admit_produced_output(token, std::move(*validated), std::nullopt, std::string("video/mp4"),
                               OutputShare::ReadDelete);
}

Result<Sha256Digest> LocalMediaRegistry::registered_output_hash(const MediaOwnerToken& token, std::uint64_t id) const {
  std::lock_guard lock(mutex_);
  auto it = entries_.find(id);
  // An unknown id, another owner's entry and an outdated token all get the same error, so the
  // caller cannot tell which it was.
  if (it == entries_.end() || !(it->second.owner == token) || !is_current(token))
    return media_error("MEDIA_OWNER_REVOKED");
  // Files let in through admit_media_file carry no digest and end here; those from
  // admit_produced_output have one.
  if (!it->second.hash) return media_error("MEDIA_OUTPUT_HASH_REQUIRED");
  return *it->second.hash;
}

Result<std::vector<HeldMediaSource>> LocalMediaRegistry::list_window_media(std::string_view label) const {
  std::lock_guard lock(mutex_);
  std::vector<HeldMediaSource> out;
  for (const auto& [id, entry] : entries_) {
    if (entry.owner.window_label != label) continue;
    // The duplicate outlives the entry, so the caller can go on reading after a release. It shares
    // its file offset with the entry's descriptor, so a plain read or seek on one moves the other.
    int dup = ::fcntl(entry.handle->get(), F_DUPFD_CLOEXEC, 0);
    if (dup < 0) return media_error("MEDIA_READ_FAILED");  // the duplicates made so far close with `out`
    out.push_back(HeldMediaSource{entry.path, entry.modified, entry.size, fs::UniqueFd(dup), entry.kind});
  }
  return out;
}

Result<HeldMediaSource> LocalMediaRegistry::window_media_entry(std::string_view label, std::uint64_t id) const {
  std::lock_guard lock(mutex_);
  auto it = entries_.find(id);
  if (it == entries_.end()) return media_error("MEDIA_RESOURCE_UNAVAILABLE");
  const Entry& entry = it->second;
  if (entry.owner.window_label != label) return media_error("MEDIA_WINDOW_DENIED");
  int dup = ::fcntl(entry.handle->get(), F_DUPFD_CLOEXEC, 0);
  if (dup < 0) return media_error("MEDIA_READ_FAILED");
  return HeldMediaSource{entry.path, entry.modified, entry.size, fs::UniqueFd(dup), entry.kind};
}

Result<HeldMediaSource> LocalMediaRegistry::reopen(const MediaOwnerToken& token, std::string_view path,
                                                   ReopenScan scan,
                                                   const std::function<bool(MediaKind)>& kind_ok) const {
  auto canonical = canonical_entry(path);
  if (!canonical.ok()) {
    // A path that names nothing is the window's own file gone since only
    // when it is an entry's path; any other is refused as a file never
    // given is, so a page cannot learn which paths exist.
    std::lock_guard lock(mutex_);
    // Without a canonical form the path is compared as given, so another spelling of a recorded
    // path gets the unadmitted answer.
    for (const auto& [id, e] : entries_)
      if (e.owner.window_label == token.window_label && e.path == path) return media_error("MEDIA_FILE_UNAVAILABLE");
    return media_error("MEDIA_SOURCE_UNADMITTED");
  }
  std::lock_guard lock(mutex_);
  if (!is_current(token)) return media_error("MEDIA_OWNER_REVOKED");
  auto matches = [&](const Entry& e) {
    if (e.owner.window_label != token.window_label || e.path != canonical->path || !kind_ok(e.kind)) return false;
    // The exact scan wants the very owner and epoch of the token. The window scan also accepts
    // entries of other owners in that window, provided their epochs are current.
    if (scan == ReopenScan::ExactTokenNewestFirst) return e.owner == token;
    return is_current(e.owner);
  };
  const Entry* found = nullptr;
  if (scan == ReopenScan::ExactTokenNewestFirst) {
    // Ids grow with each admission, so walking backwards meets the newest first. For a file
    // admitted as 3 and again as 7, this scan picks 7 and the forward one picks 3.
    for (auto it = entries_.rbegin(); it != entries_.rend() && !found; ++it)
      if (matches(it->second)) found = &it->second;
  } else {
    for (auto it = entries_.begin(); it != entries_.end() && !found; ++it)
      if (matches(it->second)) found = &it->second;
  }
  if (!found) return media_error("MEDIA_SOURCE_UNADMITTED");
  // Goes through the held descriptor and not the path, so a different file since put under that
  // name is not picked up. The lock stays held because found points into the table. The size and
  // time returned are those of admission, for the caller to compare against.
  auto fd = reopen_for_reading(found->handle->get());
  if (!fd.ok()) return media_error("MEDIA_READ_FAILED");
  return HeldMediaSource{found->path, found->modified, found->size, std::move(*fd), found->kind};
}

Result<HeldMediaSource> LocalMediaRegistry::reopen_admitted_media_source(const MediaOwnerToken& token,
                                                                         std::string_view path, MediaKind kind) const {
  return reopen(token, path, ReopenScan::ExactTokenNewestFirst, [kind](MediaKind k) { return k == kind; });
}

// Searches the whole window, so a proxy can be made from a file that another current owner in it
// admitted. Audio counts only when the caller allows it.
Result<HeldMediaSource> LocalMediaRegistry::reopen_admitted_media_source_for_proxy(const MediaOwnerToken& token,
                                                                                   std::string_view path,
                                                                                   bool allow_audio) const {
  return reopen(token, path, ReopenScan::WindowOldestFirst, [allow_audio](MediaKind k) {
    return k == MediaKind::Video || (allow_audio && k == MediaKind::Audio);
  });
}

Result<HeldMediaSource> LocalMediaRegistry::reopen_admitted_media_source_for_captions(const MediaOwnerToken& token,
                                                                                      std::string_view path) const {
  return reopen(token, path, ReopenScan::WindowOldestFirst, [](MediaKind k) { return k == MediaKind::Text; });
}

// Looks the entry up under the lock, then reads without it. A reply is complete or an error: no
// shortened body is returned.
Result<ServedMedia> LocalMediaRegistry::serve_media_request(std::string_view label, std::uint64_t id,
                                                            std::optional<std::string_view> range, bool head) const {
  ServedMedia served;
  std::shared_ptr<fs::UniqueFd> handle;
  std::string path;
  bool frozen = false;
  UnixNanos modified = 0;
  {
    // Only the lookup happens under the lock; the read below uses pread on
    // a descriptor kept alive by its own reference, so replies never hold up
    // admissions or other replies.
    std::lock_guard lock(mutex_);
    auto it = entries_.find(id);
    if (it == entries_.end()) return media_error("MEDIA_RESOURCE_UNAVAILABLE");
    const Entry& entry = it->second;
    if (entry.owner.window_label != label) return media_error("MEDIA_WINDOW_DENIED");
    served.total = entry.size;
    served.content_type = entry.content_type;
    if (range) {
      auto r = parse_range(*range, entry.size);
      // A malformed range is an error, not a reason to send the whole file. An empty file refuses
      // every range.
      if (!r) return media_error("MEDIA_RANGE_INVALID");
      served.first = r->first;
      served.last = r->last;
      served.status = 206;
    } else {
      served.first = 0;
      // An empty file reports 0 for both ends, which would otherwise read as one byte; that is why
      // the length below is worked out from the size first.
      served.last = entry.size == 0 ? 0 : entry.size - 1;
      served.status = 200;
    }
    // This extra reference keeps the descriptor open if the entry is released while the reply is
    // being read.
    handle = entry.handle;
    if (head) path = entry.path;
    std::uint64_t length = entry.size == 0 ? 0 : served.last - served.first + 1;
    // A HEAD request has no body, so it can report the size of a file too large to send whole. A
    // GET for such a file has to name a range.
    if (!head && length > kMaxWholeReply) return media_error("MEDIA_RANGE_REQUIRED");
    frozen = entry.frozen;
    modified = entry.modified;
  }
  if (head) return still_named(path) ? Result<ServedMedia>(std::move(served)) : media_error("MEDIA_SOURCE_GONE");
  std::uint64_t length = served.total == 0 ? 0 : served.last - served.first + 1;
  // Checked before and after the read: the first spares reading a file already changed, the second
  // catches a write made meanwhile, and the filled body is then dropped. Entries that were not
  // frozen skip both.
  if (frozen && !same_facts(handle->get(), served.total, modified)) return media_error("MEDIA_READ_FAILED");
  served.body.resize(static_cast<std::size_t>(length));
  std::uint64_t done = 0;
  while (done < length) {
    ssize_t n = ::pread(handle->get(), served.body.data() + done, static_cast<std::size_t>(length - done),
                        static_cast<off_t>(served.first + done));
    if (n < 0 && errno == EINTR) continue;
    // Zero means the file ended before its recorded size. Failing here keeps a body padded with
    // the zeros from resize from going out.
    if (n <= 0) return media_error("MEDIA_READ_FAILED");
    done += static_cast<std::uint64_t>(n);
  }
  if (frozen && !same_facts(handle->get(), served.total, modified)) return media_error("MEDIA_READ_FAILED");
  return served;
}

std::size_t LocalMediaRegistry::entry_count() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

}  // namespace vexlo::media

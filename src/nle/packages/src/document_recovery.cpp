/*
 * Rebuilds the latest usable state of a document from the saved document, a checkpoint file and a
 * journal of patches. Recovery takes the checkpoint when its revision is higher, then replays the
 * journal on top, one revision at a time. Each step works on a validated copy, so a damaged
 * journal ends the replay at the last good state. Revision numbers tie the three sources together,
 * and the helpers that write checkpoint names and journal lines produce the form that the readers
 * here expect.
 */
#include "vexlo/nle/packages/document_recovery.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <cerrno>
#include <system_error>
#include <vector>

#include "vexlo/core/bounded_read.h"
#include "vexlo/core/file_at.h"
#include "vexlo/core/io_error.h"
#include "vexlo/core/refusal_cause.h"
#include "vexlo/core/text.h"
#include "vexlo/nle/packages/document_validation.h"
#include "vexlo/nle/packages/package_files.h"

namespace vexlo::nle::packages {
namespace {

// The greatest 64-bit value, 18446744073709551615, has 20 digits. Padding to that width makes name
// order equal revision order, which the search for the newest checkpoint relies on.
constexpr std::size_t kCheckpointDigits = 20;
constexpr const char* kRecoveryCode = "NLE_RECOVERY";

Error recovery_error(std::string message) { return make_error(kRecoveryCode, std::move(message)); }

// A document without a usable revision counts as revision 0, so the first journal line that can
// apply to it is revision 1.
std::uint64_t revision_or_zero(const json::Value& document) { return document_revision(document).value_or(0); }

// The entry with the greatest path among the "*.json" ones (any letter
// case); of equal paths the later listed.
std::optional<std::filesystem::path> newest_checkpoint_path(const std::filesystem::path& folder) {
  std::optional<std::filesystem::path> best;
  std::error_code ec;
  // A folder that is missing or cannot be opened sets the error code and the loop never starts. An
  // error partway ends the loop with the best entry found so far.
  std::filesystem::directory_iterator it(folder, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    const std::filesystem::path& path = it->path();
    if (!equals_ascii_case_insensitive(path.extension().native(), ".json")) continue;
    if (!best || !(path < *best)) best = path;
  }
  return best;
}

// Journal lines, read through a small buffer; a line longer than a package
// file may be ends the replay like a torn one.
class JournalLines {
 public:
  explicit JournalLines(fs::UniqueFd fd) : fd_(std::move(fd)) {}
  // False at the end; `error` set when the read failed or the line is too long.
  bool next(std::string& line, std::optional<std::string>& error) {
    // The caller's string is reused between calls. It may be filled over several reads when a line
    // crosses the end of the buffer.
    line.clear();
    for (;;) {
      if (pos_ == len_) {
        // A last line with no newline is still handed out. The following call starts with an empty
        // line and returns false here.
        if (eof_) return !line.empty();
        ssize_t n = ::read(fd_.get(), buffer_, sizeof buffer_);
        // A signal may interrupt a read before any data arrives; that is no failure, so the read
        // is tried again.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
          error = io::errno_text(errno);
          return false;
        }
        if (n == 0) {
          eof_ = true;
          return !line.empty();
        }
        pos_ = 0;
        len_ = static_cast<std::size_t>(n);
      }
      const char* start = buffer_ + pos_;
      const char* lf = static_cast<const char*>(std::memchr(start, '\n', len_ - pos_));
      const std::size_t take = lf ? static_cast<std::size_t>(lf - start) : len_ - pos_;
      // Tested before appending, so the line held in memory never grows past the limit, even when
      // no newline ever comes.
      if (line.size() + take > kPackageFileLimit) {
        error = "journal line exceeds 64 MB";
        return false;
      }
      line.append(start, take);
      // Steps over the newline too, although it was not appended; otherwise the next call would
      // begin with an empty line.
      pos_ += take + (lf ? 1 : 0);
      if (lf) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        return true;
      }
    }
  }
  // Counts the lines after the current one (for the stop report).
  std::uint64_t count_rest() {
    // Reads the journal to its end, so nothing can be replayed from it afterwards. A read error or
    // an overlong line ends the count as well.
    std::uint64_t rest = 0;
    std::string line;
    std::optional<std::string> error;
    while (next(line, error)) ++rest;
    return rest;
  }

 private:
  fs::UniqueFd fd_;
  char buffer_[kJournalReadBuffer] = {};
  std::size_t pos_ = 0, len_ = 0;
  bool eof_ = false;
};

// Gives nothing when the folder or the file cannot be opened. Replay treats that as having no
// journal, not as an early stop.
std::optional<JournalLines> open_journal(const std::filesystem::path& package_root) {
  auto dir = fs::open_dir(package_root / "recovery");
  if (!dir.ok()) return std::nullopt;
  auto fd = fs::open_read_at(dir->get(), std::filesystem::path(kJournalFile).filename().native());
  if (!fd.ok()) return std::nullopt;
  return JournalLines(std::move(fd).value());
}

// Replays the journal onto `current`; the stop, when it ended early.
std::optional<JournalStop> replay_journal(const std::filesystem::path& package_root, json::Value& current,
                                          std::uint64_t& skipped) {
  auto journal = open_journal(package_root);
  if (!journal) return std::nullopt;
  std::string line;
  std::optional<std::string> read_error;
  std::uint64_t number = 0;
  auto stop = [&](std::string reason) {
    return JournalStop{number, 1 + journal->count_rest(), std::move(reason)};
  };
  while (journal->next(line, read_error)) {
    ++number;
    auto entry = json::parse_value(line);
    if (!entry.ok()) return stop("line does not parse: " + entry.error().message);
    auto revision = document_revision(*entry);
    if (!revision) return stop("line has no revision");
    const std::uint64_t at = revision_or_zero(current);
    if (*revision <= at) continue;
    if (*revision != at + 1) {
      ++skipped;
      continue;
    }
    if (!entry->is_object() || !entry->contains("patches")) return stop("line has no patches");
    // Applying patches changes the document before it is validated. Working on a copy keeps the
    // current state at its last good revision when a patch or the validation fails.
    json::Value copy = current;
    if (auto applied = apply_recovery_patches(copy, (*entry)["patches"], *revision); !applied.ok())
      return stop(applied.error().message);
    current = std::move(copy);
  }
  // The line being read when the error struck was never counted, hence the increment. The rest
  // cannot be counted after a read error or an overlong line, so one line is reported.
  if (read_error) {
    ++number;
    return JournalStop{number, 1, *read_error};
  }
  return std::nullopt;
}

}  // namespace

// Gives nothing for a value that is not an object, and for a revision that is missing, negative or
// not an integer.
std::optional<std::uint64_t> document_revision(const json::Value& document) {
  if (!document.is_object()) return std::nullopt;
  auto it = document.find("revision");
  return it == document.end() ? std::nullopt : as_document_integer(*it);
}

// Revision 42 becomes eighteen zeros followed by "42.json". A 64-bit number never has more than 20
// digits, so the subtraction cannot go below zero.
std::string checkpoint_file_name(std::uint64_t revision) {
  std::string digits = std::to_string(revision);
  return std::string(kCheckpointDigits - digits.size(), '0') + digits + ".json";
}

// Reverses the naming above and accepts that exact form only: 20 digits and a lower-case ".json",
// 25 characters in all.
std::optional<std::uint64_t> checkpoint_name_revision(std::string_view name) {
  if (name.size() != kCheckpointDigits + 5 || !name.ends_with(".json")) return std::nullopt;
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < kCheckpointDigits; ++i) {
    const char c = name[i];
    if (c < '0' || c > '9') return std::nullopt;
    const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
    // Refuses a number that would overflow at the next step. A final 5 after 1844674407370955161
    // gives the greatest value and passes; a final 6 is refused.
    if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

// The member names match what the replay looks up. The patches must stay on one line, because the
// replay splits records at newlines; no newline is added here.
std::string journal_record_text(const json::Value& patches, std::uint64_t revision) {
  return "{\"patches\":" + json::to_compact(patches) + ",\"revision\":" + std::to_string(revision) + "}";
}

// Reads at most the package file limit, and returns a document only after it has parsed and
// validated. Each failure becomes a recovery error, except that a validation error is passed on as
// it is.
Result<json::Value> read_nle_document_file(const std::filesystem::path& path) {
  auto parts = fs::split_parent(path);
  if (!parts.ok()) return recovery_error("read NLE document: " + parts.error().message);
  auto dir = fs::open_dir(parts->parent);
  if (!dir.ok()) return keeping_cause_of(dir.error(), recovery_error("read NLE document: " + dir.error().message));
  auto bytes = fs::read_at_bounded(dir->get(), parts->name, kPackageFileLimit);
  if (!bytes.ok()) {
    if (bytes.error().code == fs::kFileTooLarge) return recovery_error(std::string(kPackageFileTooLarge));
    // An emptied package is a project that is not there, told so to the page.
    return keeping_cause_of(bytes.error(), recovery_error("read NLE document: " + bytes.error().message));
  }
  auto value = json::parse_value(*bytes);
  if (!value.ok()) return recovery_error("parse NLE document: " + value.error().message);
  VX_TRY(validate_nle_document(*value));
  return std::move(value).value();
}

RecoveryResult recover_nle_document(const std::filesystem::path& package_root, json::Value document) {
  const std::uint64_t base = revision_or_zero(document);
  RecoveryResult result;
  result.document = std::move(document);
  if (auto path = newest_checkpoint_path(package_root / kCheckpointFolder)) {
    auto read = read_nle_document_file(*path);
    auto revision = read.ok() ? document_revision(*read) : std::nullopt;
    // Marks a checkpoint that was found but failed to read, parse or validate. One that is
    // readable but no newer than the document is ignored without this mark.
    result.checkpoint_unusable = !read.ok();
    if (revision && *revision > base) {
      result.document = std::move(read).value();
      result.checkpoint = revision;
    }
  }
  // Starts from whichever document was chosen above, so journal lines that the checkpoint already
  // covers are passed over by their revision.
  result.stop = replay_journal(package_root, result.document, result.lines_skipped);
  auto now = document_revision(result.document);
  result.recovered = now && *now > base;
  return result;
}

// Changes the document in place and may leave it half patched on error, so the caller must pass a
// copy it can throw away.
Status apply_recovery_patches(json::Value& document, const json::Value& patches, std::uint64_t revision) {
  if (!patches.is_array()) return recovery_error("NLE recovery patches are invalid");
  for (const json::Value& patch : patches) {
    const json::Value* kind = patch.is_object() && patch.contains("kind") ? &patch["kind"] : nullptr;
    if (!kind || !kind->is_string()) return recovery_error("NLE recovery patch kind is invalid");
    const json::Value* id = patch.contains("id") ? &patch["id"] : nullptr;
    if (!id || !id->is_string()) return recovery_error("NLE recovery patch id is invalid");
    const std::string& k = kind->get_ref<const std::string&>();
    const char* collection = k == "sequence" ? "sequences" : k == "asset" ? "assets" : k == "track" ? "tracks" : nullptr;
    if (!collection) return recovery_error("NLE recovery patch kind is unsupported");
    if (!document.is_object() || !document.contains(collection) || !document[collection].is_object())
      return recovery_error("NLE recovery collection is invalid");
    json::Value& members = document[collection];
    const std::string& key = id->get_ref<const std::string&>();
    auto after = patch.find("after");
    // Each patch carries the whole member, not a difference: a value inserts or replaces it, while
    // a null or absent "after" removes it. Removing a key that is not there changes nothing.
    if (after != patch.end() && !after->is_null()) members[key] = *after;
    else members.erase(key);
  }
  // A value that is not an object gets this far only with an empty patch list. Setting the
  // revision on it would not be a plain member write, so validation reports it first.
  if (!document.is_object()) return validate_nle_document(document);
  document["revision"] = revision;
  // Validated once after the whole list, so patches may pass through states that are invalid
  // alone, such as a new track that arrives before the sequence that lists it.
  return validate_nle_document(document);
}

}  // namespace vexlo::nle::packages

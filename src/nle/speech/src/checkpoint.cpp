/*
 * Keeps recognition answers on disk so that a later run with the same settings can reuse them. The
 * settings and timing policy form an identity whose digest names a folder under the project's
 * cache, and each key's digest names a file in it. Loading treats every problem as a miss, so the
 * caller just recomputes, while saving reports write errors. The store must come from
 * speech_checkpoint_directory, because later checks rely on its canonical path.
 */
#include "vexlo/nle/speech/checkpoint.h"

#include <cerrno>
#include <system_error>

#include <sys/stat.h>

#include "vexlo/core/bounded_read.h"
#include "vexlo/core/digest.h"
#include "vexlo/core/durable_write.h"
#include "vexlo/core/json.h"
#include "vexlo/nle/speech/coverage.h"
#include "vexlo/nle/speech/speech_error.h"

namespace vexlo::nle::speech {
namespace {

namespace stdfs = std::filesystem;

bool same_ascii_folded(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; };
    if (lower(static_cast<unsigned char>(a[i])) != lower(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

// Hashing gives any key a file name of fixed length with no separators in it.
stdfs::path checkpoint_file(const SpeechCheckpointDir& store, std::string_view key) {
  return store.dir / (sha256_hex(key) + ".json");
}

}  // namespace

// parent must be canonical and must exist: mkdir creates a single level, and the check below
// compares parent with a canonical path.
Result<stdfs::path> create_speech_checkpoint_dir(const stdfs::path& parent, std::string_view name) {
  const stdfs::path path = parent / name;
  // An existing entry is fine, as later runs meet the same folder. It may also be a link or a
  // plain file, which the checks below sort out.
  if (::mkdir(path.c_str(), 0777) != 0 && errno != EEXIST)
    return make_error(kSpeechCheckpointFolder, "Create speech checkpoint directory: " +
                                                   std::error_code(errno, std::generic_category()).message());
  std::error_code ec;
  const stdfs::path canonical = stdfs::canonical(path, ec);
  if (ec) return make_error(kSpeechCheckpointFolder, ec.message());
  const std::string last = canonical.filename().string();
  // A link that leads out of parent fails here. Case is ignored, so a path that resolves to Cache
  // is accepted for the name cache.
  if (!canonical.has_parent_path() || canonical.parent_path() != parent || !same_ascii_folded(last, name) ||
      !stdfs::is_directory(canonical, ec))
    return make_error(kSpeechCheckpointEscape, "Speech checkpoint leaves project cache");
  return canonical;
}

// nlohmann::json keeps object keys sorted by default, so the order in which settings were inserted
// does not alter the digest.
std::string speech_checkpoint_identity_digest(const nlohmann::json& identity) {
  return sha256_hex(json::to_compact(identity));
}

Result<SpeechCheckpointDir> speech_checkpoint_directory(const stdfs::path& project_root, const nlohmann::json& settings,
                                                        bool reuse) {
  SpeechCheckpointDir store;
  // With the timing policy in the identity, a new policy leads to a new folder and old answers are
  // no longer found.
  store.identity = nlohmann::json{{"settings", settings}, {"timingPolicy", std::string(kTimingPolicy)}};
  store.reuse = reuse;
  const std::string digest = speech_checkpoint_identity_digest(store.identity);
  std::error_code ec;
  stdfs::path level = stdfs::canonical(project_root, ec);
  if (ec) return make_error(kSpeechCheckpointFolder, ec.message());
  // Each level is created and checked before the next is built on it, so the parent handed on is
  // canonical every time.
  for (std::string_view name : {std::string_view("cache"), std::string_view("speech"), std::string_view(digest)}) {
    VX_ASSIGN_OR_RETURN(level, create_speech_checkpoint_dir(level, name));
  }
  store.dir = level;
  return store;
}

std::optional<nlohmann::json> load_speech_checkpoint(const SpeechCheckpointDir& store, std::string_view key,
                                                     std::uint64_t duration_us) {
  if (!store.reuse) return std::nullopt;
  std::error_code ec;
  const stdfs::path file = checkpoint_file(store, key);
  if (!stdfs::exists(file, ec)) return std::nullopt;
  const stdfs::path resolved = stdfs::canonical(file, ec);
  // The resolved file must lie directly in the store's folder, so a link to somewhere else counts
  // as a miss.
  if (ec || resolved.parent_path() != store.dir) return std::nullopt;
  const auto size = stdfs::file_size(resolved, ec);
  if (ec || size > kMaxCheckpointBytes) return std::nullopt;
  auto text = fs::read_file_bounded(resolved, kMaxCheckpointBytes);
  if (!text) return std::nullopt;
  auto value = json::parse_value(*text);
  if (!value || !value->is_object()) return std::nullopt;
  const nlohmann::json& doc = *value;
  auto version = doc.find("version");
  if (version == doc.end() || !version->is_number_integer() || *version != 1) return std::nullopt;
  auto identity = doc.find("identity");
  // Compared in full although the folder name already depends on it, so a file copied in from
  // another identity's folder is not used.
  if (identity == doc.end() || *identity != store.identity) return std::nullopt;
  auto stored_key = doc.find("key");
  if (stored_key == doc.end() || !stored_key->is_string() || stored_key->get_ref<const std::string&>() != key)
    return std::nullopt;
  auto raw = doc.find("raw");
  if (raw == doc.end()) return std::nullopt;
  // A stored answer must still fit the current window length, by the same coverage rule that a
  // fresh answer has to pass.
  if (!check_speech_coverage(*raw, duration_us)) return std::nullopt;
  return *raw;
}

Status save_speech_checkpoint(const SpeechCheckpointDir& store, std::string_view key, const nlohmann::json& raw) {
  // With reuse off nothing is written, and that counts as success.
  if (!store.reuse) return {};
  const nlohmann::json doc{{"version", 1}, {"identity", store.identity}, {"key", std::string(key)}, {"raw", raw}};
  const std::string text = json::to_compact(doc);
  if (text.size() > kMaxCheckpointBytes)
    return make_error(kSpeechCheckpointTooLarge, "Speech checkpoint response exceeds size limit");
  std::error_code ec;
  std::uint64_t used = 0;
  stdfs::directory_iterator it(store.dir, ec);
  if (ec) return make_error(kSpeechCheckpointWrite, ec.message());
  for (; it != stdfs::directory_iterator(); it.increment(ec)) {
    if (ec) return make_error(kSpeechCheckpointWrite, ec.message());
    // A separate error code lets an entry whose size cannot be read count as zero without ending
    // the scan.
    std::error_code size_ec;
    const auto size = it->file_size(size_ec);
    if (!size_ec) used += size;
  }
  // A full folder keeps serving what it has and takes nothing new.
  if (used + text.size() > kMaxCheckpointFolderBytes) return {};
  return durable_write_file_message(checkpoint_file(store, key), text);
}

}  // namespace vexlo::nle::speech

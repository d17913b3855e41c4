/*
 * Decides whether a file on disk is the expected model file, by length and then by digest; a
 * missing file, a failed read and a mismatch all come back as plain false.
 */
#include "vexlo/models/model_verify.h"

#include <sys/stat.h>

#include "vexlo/core/text.h"

namespace vexlo::models {

bool digest_matches(std::string_view digest, std::string_view expected) {
  return digest.size() == expected.size() && equals_ascii_case_insensitive(digest, expected);
}

bool model_file_size_matches(const std::filesystem::path& file, const ModelFileCheck& check) {
  struct stat st {};
  // Without follow_links a symbolic link is examined itself, so it fails the regular-file test
  // below even when its target would match.
  const int rc = check.follow_links ? ::stat(file.c_str(), &st) : ::lstat(file.c_str(), &st);
  if (rc != 0 || !S_ISREG(st.st_mode)) return false;
  return static_cast<std::uint64_t>(st.st_size) == check.byte_length;
}

bool model_file_digest_matches(const std::filesystem::path& file, const ModelFileCheck& check) {
  FileDigestOptions options;
  options.kind = check.kind;
  options.limit = check.byte_length;
  auto digest = digest_file_hex(file, options);
  return digest.ok() && digest_matches(*digest, check.digest);
}

bool verify_model_file(const std::filesystem::path& file, const ModelFileCheck& check) {
  // The length goes first: on a mismatch && stops and no digest is computed.
  return model_file_size_matches(file, check) && model_file_digest_matches(file, check);
}

}  // namespace vexlo::models

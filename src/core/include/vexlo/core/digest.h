#pragma once
// SHA-256 and SHA-1 digests: of bytes in memory, streamed, and of files read
// in blocks with a stated limit.

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "vexlo/core/result.h"

namespace vexlo {

using Sha256Digest = std::array<std::uint8_t, 32>;
using Sha1Digest = std::array<std::uint8_t, 20>;

Sha256Digest sha256_bytes(std::string_view bytes);
Sha1Digest sha1_bytes(std::string_view bytes);
std::string sha256_hex(std::string_view bytes);  // 64 lower-case hex digits
std::string sha1_hex(std::string_view bytes);    // 40 lower-case hex digits

// Lower-case hexadecimal text of raw bytes.
std::string hex_lower(const std::uint8_t* data, std::size_t size);
template <std::size_t N>
std::string hex_lower(const std::array<std::uint8_t, N>& digest) {
  return hex_lower(digest.data(), N);
}
// The digest written as 64 hexadecimal digits (either case); nothing else.
std::optional<Sha256Digest> parse_sha256_hex(std::string_view hex);

enum class DigestKind { Sha256, Sha1 };

// A digest fed piece by piece. Not copyable; finish() may be called once.
class Hasher {
 public:
  explicit Hasher(DigestKind kind);
  ~Hasher();
  Hasher(Hasher&&) noexcept;
  Hasher& operator=(Hasher&&) noexcept;
  Hasher(const Hasher&) = delete;
  Hasher& operator=(const Hasher&) = delete;

  void update(const void* data, std::size_t size);
  void update(std::string_view bytes) { update(bytes.data(), bytes.size()); }
  // Raw digest: 32 bytes for SHA-256, 20 for SHA-1.
  std::string finish();
  std::string finish_hex();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

struct FileDigestOptions {
  DigestKind kind = DigestKind::Sha256;
  std::size_t block_size = 128 * 1024;
  // Bytes hashed at most; a file longer than this fails with kFileTooLarge
  // (vexlo/core/bounded_read.h). Zero means no limit, for callers whose
  // files are streamed and never held in memory (model files).
  std::uint64_t limit = 0;
};

// Digest of an open file from its current position to its end, as lower-case
// hex. A read error returns the system's error.
Result<std::string> digest_fd_hex(int fd, const FileDigestOptions& options = {});
// Digest of the regular file at `path` (a link as its last component is
// refused, as are folders and devices).
Result<std::string> digest_file_hex(const std::filesystem::path& path, const FileDigestOptions& options = {});

}  // namespace vexlo

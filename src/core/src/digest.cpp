/*
 * Computes SHA-256 and SHA-1 digests of bytes in memory or of a file read block by block, all
 * through one incremental hasher over an OpenSSL context. A hasher takes any number of updates and
 * is then finished once; nothing starts its context again, so another digest needs a new hasher.
 * The hex forms are lower-case.
 */
#include "vexlo/core/digest.h"

#include <openssl/evp.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "vexlo/core/bounded_read.h"
#include "vexlo/core/file_at.h"
#include "vexlo/core/io_error.h"

namespace vexlo {

struct Hasher::State {
  EVP_MD_CTX* ctx = nullptr;
  // The free call accepts null, so this also holds when the context could not be made.
  ~State() { EVP_MD_CTX_free(ctx); }
};

Hasher::Hasher(DigestKind kind) : state_(std::make_unique<State>()) {
  state_->ctx = EVP_MD_CTX_new();
  const EVP_MD* md = kind == DigestKind::Sha256 ? EVP_sha256() : EVP_sha1();
  // Only allocation failure can make these fail, which the program does not
  // survive anyway.
  if (state_->ctx == nullptr || EVP_DigestInit_ex(state_->ctx, md, nullptr) != 1) std::abort();
}

// Defined here because State is complete only in this file. A moved-from hasher has no state left
// and must not be updated or finished.
Hasher::~Hasher() = default;
Hasher::Hasher(Hasher&&) noexcept = default;
Hasher& Hasher::operator=(Hasher&&) noexcept = default;

void Hasher::update(const void* data, std::size_t size) {
  // An empty piece does not change the digest, and skipping it lets data be null when size is 0.
  if (size != 0) EVP_DigestUpdate(state_->ctx, data, size);
}

std::string Hasher::finish() {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_DigestFinal_ex(state_->ctx, out, &length);
  // Raw bytes, not text: 32 for SHA-256 and 20 for SHA-1, with zero bytes kept because the length
  // is passed.
  return std::string(reinterpret_cast<const char*>(out), length);
}

std::string Hasher::finish_hex() {
  std::string raw = finish();
  return hex_lower(reinterpret_cast<const std::uint8_t*>(raw.data()), raw.size());
}

std::string hex_lower(const std::uint8_t* data, std::size_t size) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out(size * 2, '0');
  for (std::size_t i = 0; i < size; ++i) {
    // High half first: 0x4f becomes "4" and then "f".
    out[2 * i] = kDigits[data[i] >> 4];
    out[2 * i + 1] = kDigits[data[i] & 0xf];
  }
  return out;
}

Sha256Digest sha256_bytes(std::string_view bytes) {
  Hasher h(DigestKind::Sha256);
  h.update(bytes);
  std::string raw = h.finish();
  Sha256Digest out{};
  std::copy(raw.begin(), raw.end(), out.begin());
  return out;
}

Sha1Digest sha1_bytes(std::string_view bytes) {
  Hasher h(DigestKind::Sha1);
  h.update(bytes);
  std::string raw = h.finish();
  Sha1Digest out{};
  std::copy(raw.begin(), raw.end(), out.begin());
  return out;
}

std::string sha256_hex(std::string_view bytes) { return hex_lower(sha256_bytes(bytes)); }
std::string sha1_hex(std::string_view bytes) { return hex_lower(sha1_bytes(bytes)); }

Result<std::string> digest_fd_hex(int fd, const FileDigestOptions& options) {
  Hasher h(options.kind);
  // A block size of 0 must not reach read: an empty buffer would make it return 0, which the loop
  // takes for the end of the file.
  std::vector<char> buffer(options.block_size == 0 ? 64 * 1024 : options.block_size);
  std::uint64_t total = 0;
  for (;;) {
    ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return io::from_errno(errno);
    }
    if (n == 0) break;
    total += static_cast<std::uint64_t>(n);
    // A limit of 0 means none. Otherwise a file of exactly the limit passes and the first byte
    // beyond it fails the call. The count covers bytes read from the descriptor's current offset,
    // whatever size the file reports.
    if (options.limit != 0 && total > options.limit) {
      return Error{fs::kFileTooLarge, "File is larger than the limit of " + std::to_string(options.limit) + " bytes"};
    }
    h.update(buffer.data(), static_cast<std::size_t>(n));
  }
  return h.finish_hex();
}

Result<std::string> digest_file_hex(const std::filesystem::path& path, const FileDigestOptions& options) {
  std::filesystem::path parent = path.parent_path();
  if (parent.empty()) parent = ".";
  VX_ASSIGN_OR_RETURN(fs::UniqueFd dir, fs::open_dir(parent));
  // The name is opened relative to the folder descriptor, which stays open until the digest is
  // done.
  VX_ASSIGN_OR_RETURN(fs::UniqueFd file, fs::open_read_at(dir.get(), path.filename().native()));
  return digest_fd_hex(file.get(), options);
}

std::optional<Sha256Digest> parse_sha256_hex(std::string_view hex) {
  // Checked first so that the index pairs below stay inside the text.
  if (hex.size() != 64) return std::nullopt;
  const auto nibble = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  Sha256Digest out{};
  for (std::size_t i = 0; i < out.size(); ++i) {
    const int hi = nibble(hex[2 * i]), lo = nibble(hex[2 * i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    // Either letter case is taken: "aF" gives 10 * 16 + 15 = 175.
    out[i] = static_cast<std::uint8_t>(hi * 16 + lo);
  }
  return out;
}

}  // namespace vexlo

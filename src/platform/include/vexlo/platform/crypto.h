#pragma once
// The cryptography the updater checks its releases and names its files
// with: Ed25519 detached signatures, the streamed BLAKE2b-512 digest they
// are made over, strict base64, constant-time comparison, wiping and
// random bytes from the system's generator.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace vexlo::platform {

inline constexpr std::size_t kSignaturePublicKeyBytes = 32;
inline constexpr std::size_t kSignatureBytes = 64;
inline constexpr std::size_t kLongDigestBytes = 64;

using SignaturePublicKey = std::array<std::uint8_t, kSignaturePublicKeyBytes>;
using Signature = std::array<std::uint8_t, kSignatureBytes>;
using LongDigest = std::array<std::uint8_t, kLongDigestBytes>;

// False when the library cannot start; then no signature verifies.
bool crypto_ready();

// True when `signature` is the Ed25519 signature of `message` under `key`.
bool signature_verifies(const Signature& signature, std::string_view message, const SignaturePublicKey& key);

// The 64-byte BLAKE2b digest (no key) of everything fed to it.
class LongDigestStream {
 public:
  LongDigestStream();
  ~LongDigestStream();
  LongDigestStream(LongDigestStream&&) noexcept;
  LongDigestStream& operator=(LongDigestStream&&) noexcept;

  void update(std::string_view bytes);
  // The digest; the stream is spent afterwards.
  LongDigest finish();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// The bytes of `text` in the standard base64 alphabet with its padding.
// Only the canonical form is taken: a length that is a multiple of four, no
// stray character, padding exactly where it belongs and no unused bit set.
// Empty text is empty bytes.
std::optional<std::string> decode_base64_strict(std::string_view text);

// Compares in a time that does not depend on where the bytes differ.
bool equal_in_constant_time(const void* a, const void* b, std::size_t size);

// Overwrites memory in a way the compiler keeps.
void wipe_memory(void* data, std::size_t size);

// Bytes from the system's cryptographic generator.
void random_bytes(void* data, std::size_t size);
// A uniform number in [0, upper), without modulo bias.
std::uint32_t random_below(std::uint32_t upper);

}  // namespace vexlo::platform

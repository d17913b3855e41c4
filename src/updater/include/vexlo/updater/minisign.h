#pragma once
// Minisign public keys and signatures, verified in process.
//
// Only the pre-hashed algorithm ("ED": Ed25519 over the BLAKE2b-512 digest of
// the content) is accepted; legacy signatures ("Ed", Ed25519 over the raw
// content) are refused. Every verification is given exactly one key by its
// caller: a signature's key id is only compared with that key's id, never used
// to pick a key.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace vexlo::updater {

struct MinisignPublicKey {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 32> key{};  // raw Ed25519 public key
};

struct MinisignSignature {
  std::array<std::uint8_t, 2> algorithm{};
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 64> signature{};
  std::string trusted_comment;  // the text after "trusted comment: "
  std::array<std::uint8_t, 64> global_signature{};

  bool prehashed() const { return algorithm[0] == 'E' && algorithm[1] == 'D'; }
};

// A public-key file: an untrusted-comment line, then the base64 of "Ed", the
// 8-byte key id and the 32-byte key.
std::optional<MinisignPublicKey> decode_minisign_public_key(std::string_view file_text);

// A signature file: untrusted comment, signature line, trusted comment,
// global signature line.
std::optional<MinisignSignature> decode_minisign_signature(std::string_view file_text);

// Checks what can be checked before the content is at hand: the key ids are
// equal, the algorithm is the pre-hashed one, and the global signature over
// the signature and the trusted comment verifies under `key`.
bool minisign_signature_fits(const MinisignPublicKey& key, const MinisignSignature& signature);

// The whole minisign verification of `content` under `key`.
bool verify_minisign(const MinisignPublicKey& key, const MinisignSignature& signature, std::string_view content);

// Streamed verification, for content too large to hold (installer artifacts).
class MinisignStreamVerifier {
 public:
  // Absent when the signature does not fit the key (see
  // minisign_signature_fits).
  static std::optional<MinisignStreamVerifier> prepare(const MinisignPublicKey& key,
                                                       const MinisignSignature& signature);
  ~MinisignStreamVerifier();
  MinisignStreamVerifier(MinisignStreamVerifier&&) noexcept;
  MinisignStreamVerifier& operator=(MinisignStreamVerifier&&) noexcept;

  void update(std::string_view bytes);
  // True when the content fed so far is what the signature covers. Once only.
  bool finish();

 private:
  struct State;
  explicit MinisignStreamVerifier(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace vexlo::updater

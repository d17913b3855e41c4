// The crypto capability over libsodium.
#include <sodium.h>

#include "vexlo/platform/crypto.h"

namespace vexlo::platform {

// The verify call below passes the key and the signature as bare pointers without lengths, so a
// size that differs from libsodium's must stop the build here.
static_assert(kSignaturePublicKeyBytes == crypto_sign_PUBLICKEYBYTES);
static_assert(kSignatureBytes == crypto_sign_BYTES);
static_assert(kLongDigestBytes == crypto_generichash_BYTES_MAX);

// sodium_init() returns 0 the first time, 1 when it has already run and -1 on failure, so both 0
// and 1 count as ready. The static keeps the first result, a failure included.
bool crypto_ready() {
  static const bool ready = sodium_init() >= 0;
  return ready;
}

bool signature_verifies(const Signature& signature, std::string_view message, const SignaturePublicKey& key) {
  return crypto_sign_verify_detached(signature.data(), reinterpret_cast<const unsigned char*>(message.data()),
                                     message.size(), key.data()) == 0;
}

struct LongDigestStream::State {
  crypto_generichash_state hash;
};

// A null key of length 0 selects the unkeyed hash. The digest length goes into the hash from the
// start, so finish() has to ask for this same length.
LongDigestStream::LongDigestStream() : state_(std::make_unique<State>()) {
  crypto_generichash_init(&state_->hash, nullptr, 0, kLongDigestBytes);
}
LongDigestStream::~LongDigestStream() = default;
// A moved-from stream has no State left; it must be assigned a new stream before update() or
// finish() is called.
LongDigestStream::LongDigestStream(LongDigestStream&&) noexcept = default;
LongDigestStream& LongDigestStream::operator=(LongDigestStream&&) noexcept = default;

void LongDigestStream::update(std::string_view bytes) {
  crypto_generichash_update(&state_->hash, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

// Finalising uses the state up: call it once, after the last update().
LongDigest LongDigestStream::finish() {
  LongDigest digest{};
  crypto_generichash_final(&state_->hash, digest.data(), digest.size());
  return digest;
}

std::optional<std::string> decode_base64_strict(std::string_view text) {
  if (text.empty()) return std::string();
  // libsodium refuses missing or misplaced padding, stray characters (no
  // ignore set is given) and non-zero unused bits, which is exactly the
  // canonical form; the length check keeps "Zg=" style short padding out.
  if (text.size() % 4 != 0) return std::nullopt;
  // Four characters carry at most three bytes: "Zm9vYg==" reserves 6, decodes to the 4 bytes of
  // "foob", and the resize cuts the rest.
  std::string out(text.size() / 4 * 3, '\0');
  std::size_t written = 0;
  const char* end = nullptr;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(),
                        nullptr, &written, &end, sodium_base64_VARIANT_ORIGINAL) != 0)
    return std::nullopt;
  // Given an end pointer, libsodium reports where it stopped instead of refusing trailing
  // characters, so the full length is checked here.
  if (end != text.data() + text.size()) return std::nullopt;
  out.resize(written);
  return out;
}

// The time taken depends on `size`, not on where the first difference lies. It tells equality
// only, not order.
bool equal_in_constant_time(const void* a, const void* b, std::size_t size) {
  return sodium_memcmp(a, b, size) == 0;
}

void wipe_memory(void* data, std::size_t size) { sodium_memzero(data, size); }

void random_bytes(void* data, std::size_t size) {
  crypto_ready();
  randombytes_buf(data, size);
}

// Uniform over 0 to upper - 1, without the bias of a plain remainder: 6 gives 0 to 5. An upper of
// 0 or 1 gives 0.
std::uint32_t random_below(std::uint32_t upper) {
  crypto_ready();
  return randombytes_uniform(upper);
}

}  // namespace vexlo::platform

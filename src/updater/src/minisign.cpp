/*
 * Decodes minisign public key and signature files and verifies content against them, as a stream
 * or in one call. Two checks must pass: the global signature, which ties the trusted comment to
 * the signature bytes, is verified before any content is taken in, and the content signature is
 * verified over a digest at the end. A stream verifier comes from prepare, takes bytes through
 * update and gives its verdict once from finish. verify_minisign runs the same steps over a single
 * buffer.
 */
#include "vexlo/updater/minisign.h"

#include <cstring>
#include <vector>

#include "vexlo/platform/crypto.h"
#include "vexlo/updater/encoding.h"

namespace vexlo::updater {
namespace {

constexpr std::string_view kUntrustedPrefix = "untrusted comment: ";
constexpr std::string_view kTrustedPrefix = "trusted comment: ";

// Lines split at "\n", one trailing "\r" dropped from each, as minisign
// writes and reads them on every platform.
std::vector<std::string_view> split_lines(std::string_view text) {
  // The views point into the caller's text, which must outlive them. Empty input gives one empty
  // line, which the last loop removes, so the result has no lines.
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  // The bound is <= so that text ending in a line feed gets one more pass with start equal to
  // size: "a\n" gives "a" and then an empty line.
  while (start <= text.size()) {
    std::size_t nl = text.find('\n', start);
    if (nl == std::string_view::npos) nl = text.size();
    std::string_view line = text.substr(start, nl - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (nl == text.size()) break;
    start = nl + 1;
  }
  // A final line feed leaves one empty line behind; it is not content.
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

// Reads exactly N bytes whatever the view's length, so callers check the decoded size first.
template <std::size_t N>
void copy_into(std::array<std::uint8_t, N>& out, std::string_view bytes) {
  std::memcpy(out.data(), bytes.data(), N);
}

}  // namespace

std::optional<MinisignPublicKey> decode_minisign_public_key(std::string_view file_text) {
  const auto lines = split_lines(file_text);
  if (lines.size() != 2 || !lines[0].starts_with(kUntrustedPrefix)) return std::nullopt;
  const auto raw = decode_base64(lines[1]);
  // 2 algorithm bytes, 8 key id bytes and 32 key bytes make 42, which keeps both substr calls
  // below in range.
  if (!raw || raw->size() != 42) return std::nullopt;
  // Public keys carry the key algorithm "Ed" whichever way they sign.
  if ((*raw)[0] != 'E' || (*raw)[1] != 'd') return std::nullopt;
  MinisignPublicKey key;
  copy_into(key.key_id, std::string_view(*raw).substr(2, 8));
  copy_into(key.key, std::string_view(*raw).substr(10, 32));
  return key;
}

std::optional<MinisignSignature> decode_minisign_signature(std::string_view file_text) {
  const auto lines = split_lines(file_text);
  if (lines.size() != 4) return std::nullopt;
  if (!lines[0].starts_with(kUntrustedPrefix) || !lines[2].starts_with(kTrustedPrefix)) return std::nullopt;
  const auto block = decode_base64(lines[1]);
  // Here the layout is 2 + 8 + 64 = 74 bytes, the last 64 being the signature.
  if (!block || block->size() != 74) return std::nullopt;
  const auto global = decode_base64(lines[3]);
  if (!global || global->size() != 64) return std::nullopt;
  MinisignSignature sig;
  copy_into(sig.algorithm, std::string_view(*block).substr(0, 2));
  // Both algorithms decode, but minisign_signature_fits later refuses a signature whose
  // prehashed() is false, so such a one is never used to check content.
  const bool legacy = sig.algorithm[0] == 'E' && sig.algorithm[1] == 'd';
  if (!legacy && !sig.prehashed()) return std::nullopt;
  copy_into(sig.key_id, std::string_view(*block).substr(2, 8));
  copy_into(sig.signature, std::string_view(*block).substr(10, 64));
  sig.trusted_comment = std::string(lines[2].substr(kTrustedPrefix.size()));
  copy_into(sig.global_signature, *global);
  return sig;
}

bool minisign_signature_fits(const MinisignPublicKey& key, const MinisignSignature& signature) {
  if (!platform::crypto_ready()) return false;
  if (!signature.prehashed()) return false;
  if (!platform::equal_in_constant_time(key.key_id.data(), signature.key_id.data(), key.key_id.size())) return false;
  // The signed message is the 64 raw signature bytes followed by the comment text without its
  // prefix. The text must stay byte for byte as decoded, or the global signature no longer
  // verifies.
  std::string signed_comment(reinterpret_cast<const char*>(signature.signature.data()), signature.signature.size());
  signed_comment += signature.trusted_comment;
  return platform::signature_verifies(signature.global_signature, signed_comment, key.key);
}

// Holds copies of the key and signature, so the arguments of prepare need not outlive the
// verifier.
struct MinisignStreamVerifier::State {
  MinisignPublicKey key;
  std::array<std::uint8_t, 64> signature{};
  platform::LongDigestStream hash;
  bool finished = false;
};

MinisignStreamVerifier::MinisignStreamVerifier(std::unique_ptr<State> state) : state_(std::move(state)) {}
// Defaulted at this point because deleting through the unique_ptr needs State to be a complete
// type.
MinisignStreamVerifier::~MinisignStreamVerifier() = default;
MinisignStreamVerifier::MinisignStreamVerifier(MinisignStreamVerifier&&) noexcept = default;
MinisignStreamVerifier& MinisignStreamVerifier::operator=(MinisignStreamVerifier&&) noexcept = default;

std::optional<MinisignStreamVerifier> MinisignStreamVerifier::prepare(const MinisignPublicKey& key,
                                                                      const MinisignSignature& signature) {
  if (!minisign_signature_fits(key, signature)) return std::nullopt;
  auto state = std::make_unique<State>();
  state->key = key;
  state->signature = signature.signature;
  return MinisignStreamVerifier(std::move(state));
}

void MinisignStreamVerifier::update(std::string_view bytes) {
  // A moved-from verifier has a null state_, so bytes given to it are dropped, as are bytes given
  // after finish.
  if (!state_ || state_->finished) return;
  state_->hash.update(bytes);
}

bool MinisignStreamVerifier::finish() {
  if (!state_ || state_->finished) return false;
  // Set before the check, so a second call returns false even when the first one succeeded.
  state_->finished = true;
  const platform::LongDigest digest = state_->hash.finish();
  const std::string_view digest_bytes(reinterpret_cast<const char*>(digest.data()), digest.size());
  return platform::signature_verifies(state_->signature, digest_bytes, state_->key.key);
}

bool verify_minisign(const MinisignPublicKey& key, const MinisignSignature& signature, std::string_view content) {
  auto verifier = MinisignStreamVerifier::prepare(key, signature);
  if (!verifier) return false;
  verifier->update(content);
  return verifier->finish();
}

}  // namespace vexlo::updater

// The update envelope and manifest readers, and the whole verification
// behind them. Two keys are made from fixed seeds so the target can sign what
// it is given:
//  * first byte even: the rest is an envelope as the feed delivers it;
//  * first byte odd: the rest is a manifest, signed with the envelope key
//    and wrapped in an envelope, so the manifest's own checks are reached.
//    "@ARTIFACT_SIGNATURE@" in it becomes a valid artifact signature.
// A verified release must carry the manifest that was signed.
#include <sodium.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "vexlo/updater/encoding.h"
#include "vexlo/updater/envelope_verify.h"
#include "vexlo/updater/release_manifest.h"
#include "vexlo/updater/release_policy.h"

using vexlo::fuzz::check;

namespace {

using namespace vexlo::updater;

struct SigningKey {
  std::array<unsigned char, 8> id{};
  std::array<unsigned char, crypto_sign_PUBLICKEYBYTES> pk{};
  std::array<unsigned char, crypto_sign_SECRETKEYBYTES> sk{};

  SigningKey(unsigned char seed_byte, unsigned char id_byte) {
    std::array<unsigned char, crypto_sign_SEEDBYTES> seed{};
    seed.fill(seed_byte);
    crypto_sign_seed_keypair(pk.data(), sk.data(), seed.data());
    id.fill(id_byte);
  }

  // A minisign public-key file, as base64 the way the policy embeds it.
  std::string policy_text() const {
    std::string raw = "Ed";
    raw.append(reinterpret_cast<const char*>(id.data()), id.size());
    raw.append(reinterpret_cast<const char*>(pk.data()), pk.size());
    return encode_base64("untrusted comment: minisign public key\n" + encode_base64(raw) + "\n");
  }

  std::string sign_raw(std::string_view bytes) const {
    std::array<unsigned char, crypto_sign_BYTES> sig{};
    crypto_sign_detached(sig.data(), nullptr, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                         sk.data());
    return std::string(reinterpret_cast<const char*>(sig.data()), sig.size());
  }

  // A pre-hashed minisign signature file over `content`.
  std::string signature_file(std::string_view content) const {
    std::array<unsigned char, crypto_generichash_BYTES_MAX> digest{};
    crypto_generichash(digest.data(), digest.size(), reinterpret_cast<const unsigned char*>(content.data()),
                       content.size(), nullptr, 0);
    const std::string signature =
        sign_raw(std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size()));
    const std::string comment = "timestamp:1700000000\tfile:release";
    std::string block = "ED";
    block.append(reinterpret_cast<const char*>(id.data()), id.size());
    block += signature;
    return "untrusted comment: signature from minisign secret key\n" + encode_base64(block) +
           "\ntrusted comment: " + comment + "\n" + encode_base64(sign_raw(signature + comment)) + "\n";
  }
};

struct Keys {
  SigningKey envelope{1, 0x11};
  SigningKey artifact{2, 0x22};
  PolicyInputs inputs{envelope.policy_text(), artifact.policy_text(), "https://updates.vexlo.test/"};
  std::string artifact_signature = encode_base64(artifact.signature_file("installer bytes"));
};

const Keys& keys() {
  static const Keys k = [] {
    check(sodium_init() >= 0, "sodium_init");
    Keys made;
    check(build_release_policy(made.inputs).ok(), "the fuzz keys make a release policy");
    return made;
  }();
  return k;
}

std::string replace_all(std::string text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const Keys& k = keys();
  const bool sign_it = (data[0] & 1) != 0;
  const std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);

  std::string envelope;
  std::string manifest;
  if (sign_it) {
    manifest = replace_all(std::string(rest), "@ARTIFACT_SIGNATURE@", k.artifact_signature);
    envelope = "{\"payload\":\"" + encode_base64(manifest) + "\",\"signature\":\"" +
               encode_base64(k.envelope.signature_file(manifest)) + "\"}";
  } else {
    envelope = std::string(rest);
  }

  // The readers alone, on the raw bytes.
  (void)read_envelope(rest);
  (void)read_release_manifest(rest);

  std::optional<VerifyFailure> kind;
  auto verified = verify_update_envelope(k.inputs, "0.5.104", 104, envelope, std::nullopt, &kind);
  if (verified.ok()) {
    check(sign_it, "only an envelope signed with the envelope key verifies", envelope);
    check(verified->payload == manifest, "the verified payload is the signed manifest", manifest);
    auto reread = read_release_manifest(verified->payload);
    check(reread.ok() && *reread == verified->manifest, "the verified manifest is the payload's", manifest);
    check(verified->sequence > 104, "a verified release is newer than the running one");
  } else {
    const int fault = fault_value(verified.error());
    check(fault == 3 || fault == 4, "a refusal is an envelope fault (3) or a release that is not newer (4)");
    check(kind.has_value(), "a refused envelope names its verification failure");
  }
  return 0;
}

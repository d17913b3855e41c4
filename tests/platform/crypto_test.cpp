// The crypto capability against published vectors: Ed25519 from RFC 8032,
// BLAKE2b-512 from RFC 7693, and base64 in its canonical form only.
#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>

#include "vexlo/platform/crypto.h"

namespace vexlo::platform {
namespace {

// Checks the crypto functions with fixed inputs whose results are known beforehand. Vectors are
// kept as hex text: from_hex turns it into raw bytes, and bytes_of gives keys and signatures the
// fixed size that the verifier takes. The signature and digest tests start from a good result,
// then vary one input or the way the bytes arrive. Tests share no state, and the signature test
// asserts crypto_ready() before its first call.
std::string from_hex(std::string_view hex) {
  std::string out;
  // Two digits make one byte, so "72" gives the single letter r. Writing the bound as i + 1 keeps
  // it right for an empty text, where size() - 1 would wrap round to a huge number.
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    out += static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
  return out;
}

// N comes from the caller, so a vector of another length is reported as a size mismatch in the
// running test. With a short one the remaining bytes stay zero.
template <std::size_t N>
std::array<std::uint8_t, N> bytes_of(std::string_view hex) {
  const std::string raw = from_hex(hex);
  std::array<std::uint8_t, N> out{};
  EXPECT_EQ(raw.size(), N);
  std::copy(raw.begin(), raw.end(), out.begin());
  return out;
}

TEST(Crypto, Ed25519VectorsVerifyAndAnyChangeIsRefused) {
  ASSERT_TRUE(crypto_ready());
  struct Case {
    const char* public_key;
    const char* message;
    const char* signature;
  };
  const Case cases[] = {
      {"d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a", "",
       "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9b46bd25bf5f0595b"
       "be24655141438e7a100b"},
      {"3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c", "72",
       "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da085ac1e43e15996e458f3613d0f11d8c387b2eaeb430"
       "2aeeb00d291612bb0c00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.public_key);
    const auto key = bytes_of<kSignaturePublicKeyBytes>(c.public_key);
    const std::string message = from_hex(c.message);
    auto signature = bytes_of<kSignatureBytes>(c.signature);
    EXPECT_TRUE(signature_verifies(signature, message, key));
    EXPECT_FALSE(signature_verifies(signature, message + "x", key));
    auto other_key = key;
    other_key[0] ^= 1;
    EXPECT_FALSE(signature_verifies(signature, message, other_key));
    // Changed last because it is changed in place and the checks above need it intact. The last
    // byte is the top of the number S: 0x0b becomes 0x1b, which lifts S above the group order.
    signature[63] ^= 0x10;
    EXPECT_FALSE(signature_verifies(signature, message, key));
  }
}

TEST(Crypto, LongDigestIsBlake2b512WhicheverWayTheBytesArrive) {
  // Compared as std::string with a length, never as C text: the digest holds a zero byte (d4 00 99
  // 23 at its end).
  const std::string abc_digest = from_hex(
      "ba80a53f981c4d0d6a2797b69f12f6e94c212f14685ac4b74b12bb6fdbffa2d17d87c5392aab792dc252d5de4533cc9518d38aa8dbf1925a"
      "b92386edd4009923");
  LongDigestStream whole;
  whole.update("abc");
  const LongDigest a = whole.finish();
  EXPECT_EQ(std::string(a.begin(), a.end()), abc_digest);

  LongDigestStream pieces;
  pieces.update("a");
  // An empty piece in the middle must leave the digest as it was.
  pieces.update("");
  pieces.update("bc");
  const LongDigest b = pieces.finish();
  EXPECT_EQ(std::string(b.begin(), b.end()), abc_digest);

  LongDigestStream moved_from;
  moved_from.update("ab");
  // The moved stream has to carry the "ab" already taken in; with only "c" added afterwards, the
  // digest of "abc" comes out only if it does.
  LongDigestStream moved = std::move(moved_from);
  moved.update("c");
  const LongDigest c = moved.finish();
  EXPECT_EQ(std::string(c.begin(), c.end()), abc_digest);
}

TEST(Crypto, Base64IsTakenOnlyInItsCanonicalForm) {
  struct Case {
    const char* text;
    // nullopt means refused. It differs from an empty string, which is the proper result for an
    // empty text.
    std::optional<std::string> bytes;
  };
  // In "Zg==" the g stands for 100000, whose low four bits belong to no byte and are zero; the h
  // of "Zh==" is 100001 and sets one of them. "AP8=" needs the explicit length 2, or the expected
  // string would end at its zero byte.
  const Case cases[] = {
      {"", std::string()},
      {"Zg==", std::string("f")},
      {"Zm8=", std::string("fo")},
      {"Zm9v", std::string("foo")},
      {"Zm9vYg==", std::string("foob")},
      {"AP8=", std::string("\x00\xff", 2)},
      {"Zg=", std::nullopt},       // short padding
      {"Zg", std::nullopt},        // no padding
      {"Zh==", std::nullopt},      // unused bits set
      {"Z===", std::nullopt},      // padding too early
      {"Zg==Zg==", std::nullopt},  // text after the padding
      {"Zm9v\n", std::nullopt},    // a line feed
      {"Zm 9", std::nullopt},      // a space
      {"Zm9-", std::nullopt},      // the URL alphabet
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(decode_base64_strict(c.text), c.bytes);
  }
}

TEST(Crypto, ComparisonWipingAndRandomBytes) {
  const char a[] = "key-id-1";
  const char b[] = "key-id-2";
  EXPECT_TRUE(equal_in_constant_time(a, a, sizeof a));
  EXPECT_FALSE(equal_in_constant_time(a, b, sizeof a));
  // The two texts differ only in their eighth character, so a length of 7 must find them equal.
  EXPECT_TRUE(equal_in_constant_time(a, b, 7));

  std::string secret = "secret";
  wipe_memory(secret.data(), secret.size());
  EXPECT_EQ(secret, std::string(6, '\0'));

  std::set<std::uint32_t> seen;
  // With 2000 draws, the chance that a uniform source misses one of the 62 values is below one in
  // a trillion.
  for (int i = 0; i < 2000; ++i) {
    const std::uint32_t n = random_below(62);
    ASSERT_LT(n, 62u);
    seen.insert(n);
  }
  EXPECT_EQ(seen.size(), 62u);
  std::array<std::uint8_t, 32> first{}, second{};
  random_bytes(first.data(), first.size());
  random_bytes(second.data(), second.size());
  EXPECT_NE(first, second);
}

}  // namespace
}  // namespace vexlo::platform

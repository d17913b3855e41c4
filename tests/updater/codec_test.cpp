// Canonical base64, text boxes, SemVer, and minisign checks against
// signatures made by the minisign tool.

#include <gtest/gtest.h>

#include <algorithm>

#include "fixtures.h"
#include "vexlo/updater/encoding.h"
#include "vexlo/updater/minisign.h"
#include "vexlo/updater/semver.h"

namespace vexlo::updater {
namespace {

TEST(Base64, OnlyTheCanonicalFormDecodes) {
  struct Case {
    const char* text;
    std::optional<std::string> bytes;
  };
  // Unused bits must be zero: in "Zg==" the g is 32, binary 100000, with four low zero bits, while
  // the h of "Zh==" is 33 and sets one. In the same way 8 is 60 and passes before one pad, but 9
  // is 61 and does not. Missing or extra padding, white space and the URL alphabet are refused as
  // well, and the empty text decodes to empty bytes, not to a failure.
  const Case cases[] = {
      {"", std::string()},    {"Zg==", std::string("f")}, {"Zm8=", std::string("fo")},
      {"Zm9v", std::string("foo")}, {"Zg", std::nullopt},  {"Zg=", std::nullopt},
      {"Zh==", std::nullopt},  // unused bits set
      {"Zm9=", std::nullopt},  {"Zm9v\n", std::nullopt}, {"Zm9v YmFy", std::nullopt},
      {"Zm9v\nYmFy", std::nullopt}, {"-_-_", std::nullopt}, {"Zg==Zg==", std::nullopt},
      {"=Zg=", std::nullopt},  {"Zg===", std::nullopt},  {"+/+/", std::string("\xfb\xff\xbf")},
  };
  for (const Case& c : cases) EXPECT_EQ(decode_base64(c.text), c.bytes) << c.text;
  // Covers every byte value, including zero, which would cut the text short if it were handled as
  // a C string.
  const std::string all = [] {
    std::string s;
    for (int i = 0; i < 256; ++i) s.push_back(static_cast<char>(i));
    return s;
  }();
  EXPECT_EQ(decode_base64(encode_base64(all)), all);
}

TEST(Base64, TextBoxBounds) {
  // 4096 bytes encode to exactly 5464 characters.
  const std::string max_bytes(4096, 'a');
  // 4096 is 1365 groups of three bytes and one byte more, so 1366 groups of four characters, or
  // 5464.
  ASSERT_EQ(encode_base64(max_bytes).size(), kTextBoxMaxChars);
  EXPECT_TRUE(decode_text_box(encode_base64(max_bytes)).ok());
  // 4097 bytes still fit into 1366 groups and so also give 5464 characters. The length check lets
  // them through, and only the limit on decoded bytes can refuse them.
  auto too_many_bytes = decode_text_box(encode_base64(max_bytes + "a"));
  ASSERT_FALSE(too_many_bytes.ok());
  EXPECT_EQ(too_many_bytes.error().code, kTextBoxTooLarge);
  // 5465 characters fail on length alone, before decoding.
  auto too_long = decode_text_box(std::string(5465, '*'));
  ASSERT_FALSE(too_long.ok());
  EXPECT_EQ(too_long.error().code, kTextBoxTooLarge);
  // These bytes are an overlong form of zero. The base64 around them is good, so the refusal comes
  // from the UTF-8 check.
  auto not_utf8 = decode_text_box(encode_base64("\xC0\x80"));
  ASSERT_FALSE(not_utf8.ok());
  EXPECT_EQ(not_utf8.error().code, kTextBoxEncoding);
  EXPECT_EQ(decode_text_box(encode_base64("h\xC3\xA9")).value(), "h\xC3\xA9");
}

TEST(Utf8, StrictValidation) {
  EXPECT_TRUE(is_valid_utf8("plain \xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"));
  // In order: a lone continuation byte, a cut-off sequence, two overlong forms of the slash, a
  // surrogate, a value above U+10FFFF and a byte that UTF-8 does not use.
  for (const char* bad : {"\x80", "\xC3", "\xC0\xAF", "\xE0\x80\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xFF"})
    EXPECT_FALSE(is_valid_utf8(bad)) << bad;
}

TEST(SemVer, CanonicalTexts) {
  struct Case {
    std::string text;
    bool canonical;
  };
  // 18446744073709551615 is the largest unsigned 64-bit number; one more must be refused, not wrap
  // to 0. Leading zeros are refused in the core numbers and in a numeric pre-release part such as
  // 01, but allowed in build data such as 007. The prefix "1.2.3-" takes 6 bytes, so 94 more reach
  // the limit of 100.
  const Case cases[] = {
      {"1.2.3", true},
      {"0.0.0", true},
      {"1.2.3-alpha.1+build.007", true},
      {"1.2.3-0.a-b.c", true},
      {"18446744073709551615.0.0", true},
      {"18446744073709551616.0.0", false},
      {"v1.2.3", false},
      {"01.2.3", false},
      {"1.02.3", false},
      {"1.2.3-01", false},
      {"1.2", false},
      {"1.2.3.4", false},
      {"1.2.3-", false},
      {"1.2.3+", false},
      {"1.2.3-a..b", false},
      {"1.2.3-a_b", false},
      {" 1.2.3", false},
      {"1.2.3 ", false},
      {"1.2.3-" + std::string(94, 'x'), true},  // 100 bytes
      {"1.2.3-" + std::string(95, 'x'), false},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_canonical_version(c.text).has_value(), c.canonical) << c.text;
  EXPECT_TRUE(is_strict_semver("1.2.3"));
  // The strict form is narrower than the canonical one: a pre-release passes the canonical check
  // but not this one.
  EXPECT_FALSE(is_strict_semver("1.2.3-rc.1"));
  EXPECT_FALSE(is_strict_semver("1.2.03"));
}

TEST(SemVer, Ordering) {
  // Ascending; each strictly below the next.
  const char* ordered[] = {"0.9.99",          "1.0.0-alpha",    "1.0.0-alpha.1", "1.0.0-alpha.beta",
                           "1.0.0-beta",      "1.0.0-beta.2",   "1.0.0-beta.11", "1.0.0-rc.1",
                           "1.0.0",           "1.0.0+1",        "1.0.0+2",       "1.0.0+10",
                           "1.0.0+build",     "1.0.0+build.1",  "1.0.1",         "1.10.0",
                           "2.0.0"};
  std::vector<Version> versions;
  for (const char* t : ordered) versions.push_back(*parse_version(t));
  for (std::size_t i = 0; i + 1 < versions.size(); ++i) {
    // Both directions are checked, so a comparison that answers the same whichever way it is asked
    // fails.
    EXPECT_LT(versions[i], versions[i + 1]) << ordered[i] << " < " << ordered[i + 1];
    EXPECT_GT(versions[i + 1], versions[i]) << ordered[i + 1] << " > " << ordered[i];
  }
  // Equal only when every part is equal.
  EXPECT_EQ(*parse_version("1.0.0+a") <=> *parse_version("1.0.0+a"), std::strong_ordering::equal);
  // 01 and 1 are the same number but different texts, and must not count as equal.
  EXPECT_NE(*parse_version("1.0.0+01") <=> *parse_version("1.0.0+1"), std::strong_ordering::equal);
  EXPECT_NE(*parse_version("1.0.0+a") <=> *parse_version("1.0.0"), std::strong_ordering::equal);
}

TEST(Minisign, VerifiesWhatTheToolSigned) {
  static const testing::TestKey key = testing::generate_key("codec");
  static const testing::TestKey other = testing::generate_key("codec-other");
  const auto public_key = decode_minisign_public_key(key.pub_text);
  ASSERT_TRUE(public_key.has_value());
  const std::string content = "release bytes";
  const auto sig = decode_minisign_signature(testing::sign(key, content));
  ASSERT_TRUE(sig.has_value());
  EXPECT_TRUE(sig->prehashed());
  EXPECT_TRUE(verify_minisign(*public_key, *sig, content));
  // One added byte is enough to break the signature.
  EXPECT_FALSE(verify_minisign(*public_key, *sig, content + "."));
  EXPECT_FALSE(verify_minisign(*decode_minisign_public_key(other.pub_text), *sig, content));

  // A key with the signer's id but other key bytes: the id matches and the
  // signature still fails.
  MinisignPublicKey impostor = *decode_minisign_public_key(other.pub_text);
  impostor.key_id = public_key->key_id;
  EXPECT_FALSE(verify_minisign(impostor, *sig, content));

  const auto legacy = decode_minisign_signature(testing::sign(key, content, /*legacy=*/true));
  ASSERT_TRUE(legacy.has_value());
  EXPECT_FALSE(legacy->prehashed());
  // The legacy signature decodes, and it was made by the right key over the right content, yet it
  // is refused because it is not pre-hashed.
  EXPECT_FALSE(verify_minisign(*public_key, *legacy, content));

  MinisignSignature comment = *sig;
  // The trusted comment is itself signed, so one more space breaks it. The first check takes no
  // content, so this can be found before the content is at hand.
  comment.trusted_comment += " ";
  EXPECT_FALSE(minisign_signature_fits(*public_key, comment));
  EXPECT_FALSE(verify_minisign(*public_key, comment, content));

  // The last text has all four lines, but AAAA decodes to only three bytes, too few for a
  // signature.
  for (const char* bad : {"", "untrusted comment: x\n", "untrusted comment: x\nAAAA\ntrusted comment: t\nAAAA\n"})
    EXPECT_FALSE(decode_minisign_signature(bad).has_value()) << bad;
  EXPECT_FALSE(decode_minisign_public_key("untrusted comment: x\nAAAA\n").has_value());
}

}  // namespace
}  // namespace vexlo::updater

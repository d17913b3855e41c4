// Digests against published test vectors, streaming against one-shot, and
// file digests with their limit.

#include <fcntl.h>
#include <unistd.h>

#include <cctype>

#include "scratch_dir.h"
#include "vexlo/core/bounded_read.h"
#include "vexlo/core/digest.h"

namespace vexlo {
namespace {

using vexlo::testing::ScratchDir;
using vexlo::testing::write_text;

TEST(Digest, KnownVectors) {
  struct Case {
    std::string input;
    const char* sha256;
    const char* sha1;
  } const cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855",
       "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad",
       "a9993e364706816aba3e25717850c26c9cd0d89d"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1",
       "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
      {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0",
       "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
  };
  for (const auto& c : cases) {
    // The trace is cut to 20 characters, because the last case is a million letters long and would
    // swamp a failure report.
    SCOPED_TRACE(c.input.substr(0, 20));
    EXPECT_EQ(sha256_hex(c.input), c.sha256);
    EXPECT_EQ(sha1_hex(c.input), c.sha1);
    // The raw digest put through hex_lower must spell the same text as the hex function, so the
    // two forms cannot drift apart.
    EXPECT_EQ(hex_lower(sha256_bytes(c.input)), c.sha256);
    EXPECT_EQ(hex_lower(sha1_bytes(c.input)), c.sha1);
    // Fed in uneven pieces, the stream gives the same digest.
    Hasher h(DigestKind::Sha256);
    // The million letters go in as 128 pieces of 7777 and a last one of 4544, so the pieces end
    // off the 64-byte block boundary of SHA-256. For the empty input the loop never runs, which
    // covers finishing a Hasher that was never updated.
    for (std::size_t i = 0; i < c.input.size(); i += 7777) h.update(c.input.substr(i, 7777));
    EXPECT_EQ(h.finish_hex(), c.sha256);
    // Read back, either case, the text gives the digest it came from.
    EXPECT_EQ(parse_sha256_hex(c.sha256), sha256_bytes(c.input));
    std::string upper = c.sha256;
    // std::toupper is undefined for negative values other than EOF, hence the cast to unsigned
    // char first. Digits pass through unchanged.
    for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    EXPECT_EQ(parse_sha256_hex(upper), sha256_bytes(c.input));
  }
  const std::string good(64, 'a');
  // Lengths 0, 63 and 65 are refused, and so are 64 characters ending in a non-hex letter or a
  // space: nothing is trimmed or padded to fit.
  for (const std::string& bad : {std::string(), good.substr(1), good + "a", good.substr(1) + "g", good.substr(1) + " "})
    EXPECT_FALSE(parse_sha256_hex(bad).has_value()) << bad;
}

TEST(Digest, FileDigestHonoursItsLimit) {
  ScratchDir dir;
  std::string content(300000, 'q');
  write_text(dir / "f", content);
  struct Case {
    DigestKind kind;
    // Zero means no limit. Otherwise the limit is inclusive: 300000 accepts the 300000-byte file,
    // 299999 refuses it.
    std::uint64_t limit;
    bool ok;
  } const cases[] = {
      {DigestKind::Sha256, 0, true},       {DigestKind::Sha256, 300000, true},
      {DigestKind::Sha256, 299999, false}, {DigestKind::Sha1, 0, true},
  };
  for (const auto& c : cases) {
    // Each case opens the file anew, so reading starts at offset 0 whatever the case before
    // consumed.
    int fd = ::open((dir / "f").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    FileDigestOptions options;
    options.kind = c.kind;
    options.limit = c.limit;
    auto digest = digest_fd_hex(fd, options);
    ::close(fd);
    if (c.ok) {
      ASSERT_TRUE(digest.ok());
      EXPECT_EQ(*digest, c.kind == DigestKind::Sha256 ? sha256_hex(content) : sha1_hex(content));
    } else {
      ASSERT_FALSE(digest.ok());
      EXPECT_EQ(digest.error().code, fs::kFileTooLarge);
    }
  }
}

TEST(Digest, FileByPath) {
  ScratchDir dir;
  write_text(dir / "f", "abc");
  // The link resolves to the existing "f" beside it, so the refusal below is about the link itself
  // and not a missing file.
  std::filesystem::create_symlink("f", dir / "link");
  auto digest = digest_file_hex(dir / "f", {DigestKind::Sha1});
  ASSERT_TRUE(digest.ok());
  EXPECT_EQ(*digest, "a9993e364706816aba3e25717850c26c9cd0d89d");
  EXPECT_FALSE(digest_file_hex(dir / "link").ok());
  EXPECT_FALSE(digest_file_hex(dir.path()).ok());
}

TEST(Digest, HexOfRawBytes) {
  // 0x0f must give "0f" and 0x00 "00": dropping a leading zero would shorten the text and make it
  // ambiguous.
  const std::uint8_t bytes[] = {0x00, 0x0f, 0xa0, 0xff};
  EXPECT_EQ(hex_lower(bytes, sizeof bytes), "000fa0ff");
  EXPECT_EQ(hex_lower(bytes, 0), "");
  const std::uint8_t pair[] = {0x00, 0xAB};
  EXPECT_EQ(hex_lower(pair, sizeof pair), "00ab");
}

}  // namespace
}  // namespace vexlo

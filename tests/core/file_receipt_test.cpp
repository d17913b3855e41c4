// Receipts of published files: their form and their refusals.

#include <sys/stat.h>

#include "scratch_dir.h"
#include "vexlo/core/digest.h"
#include "vexlo/core/file_at.h"
#include "vexlo/core/file_identity.h"
#include "vexlo/core/file_receipt.h"

namespace vexlo::fs {
namespace {

using vexlo::testing::ScratchDir;
using vexlo::testing::write_text;

// Checks read_file_receipt against real entries in a scratch directory. A regular file yields its
// identity text, a colon and the SHA-256 hex of its content, while an oversized file, a symbolic
// link, a folder and a missing name come back as errors.
TEST(FileReceipt, IdentityAndDigest) {
  ScratchDir dir;
  write_text(dir / "f", "hello");
  auto receipt = read_file_receipt(dir / "f");
  ASSERT_TRUE(receipt.ok()) << receipt.error().message;
  auto folder = open_dir(dir.path());
  auto id = identity_at(folder->get(), "f");
  EXPECT_EQ(*receipt, identity_text(*id) + ":" + sha256_hex("hello"));
}

TEST(FileReceipt, Refusals) {
  ScratchDir dir;
  // At 101 bytes the file is one over the first row's limit of 100. The last check reads it with a
  // limit of 101 and passes, so the limit is inclusive.
  write_text(dir / "f", std::string(101, 'x'));
  // The target holds 101 bytes, well under this row's limit of 1000, so size cannot explain the
  // refusal.
  std::filesystem::create_symlink("f", dir / "link");
  std::filesystem::create_directory(dir / "folder");
  struct Case {
    const char* name;
    std::uint64_t limit;
    const char* code;
  } const cases[] = {
      {"f", 100, kReceiptRefused},
      {"link", 1000, kReceiptRefused},
      {"folder", 1000, kReceiptRefused},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto receipt = read_file_receipt(dir / c.name, c.limit);
    ASSERT_FALSE(receipt.ok());
    EXPECT_EQ(receipt.error().code, c.code);
    EXPECT_EQ(receipt.error().message, c.code);
  }
  auto missing = read_file_receipt(dir / "missing");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().message, "No such file or directory (os error 2)");
  EXPECT_TRUE(read_file_receipt(dir / "f", 101).ok());
}

}  // namespace
}  // namespace vexlo::fs

// The 64 MiB bound of what the editor's update protocol hashes: a document
// in its package form and a held file, each at the bound and one byte over.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include "saving_fixture.h"
#include "vexlo/nle/saving/document_witness.h"

namespace vexlo::nle {

using vexlo::nle::saving::kUpdateByteLimit;
using vexlo::nle::saving::read_nle_update_handle;
using vexlo::nle::saving::serialize_nle_document;

namespace {

// {"id": "doc", "pad": "…", "revision": 1} whose package form is `size` bytes.
json::Value document_of_size(std::uint64_t size) {
  json::Value doc = json::Value::object();
  doc["id"] = "doc";
  doc["revision"] = 1;
  doc["pad"] = "";
  const std::uint64_t overhead = serialize_nle_document(doc).value().size();
  doc["pad"] = std::string(size - overhead, 'x');
  return doc;
}

TEST(UpdateLimits, DocumentAtTheBoundIsHashedOneByteMoreIsRefused) {
  auto at_bound = serialize_nle_document(document_of_size(kUpdateByteLimit));
  ASSERT_TRUE(at_bound.ok());
  EXPECT_EQ(at_bound->size(), kUpdateByteLimit);
  auto over = serialize_nle_document(document_of_size(kUpdateByteLimit + 1));
  ASSERT_FALSE(over.ok());
  EXPECT_EQ(over.error().code, "NLE_UPDATE_DOCUMENT_TOO_LARGE");
}

TEST(UpdateLimits, HeldFileAtTheBoundIsHashedOneByteMoreIsRefused) {
  testing::TempDir dir;
  const auto path = dir / "held.bin";
  for (std::uint64_t size : {kUpdateByteLimit, kUpdateByteLimit + 1}) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(size)), 0);  // sparse: zeros
    auto digest = read_nle_update_handle(fd);
    ::close(fd);
    if (size == kUpdateByteLimit) EXPECT_TRUE(digest.ok());
    else EXPECT_EQ(digest.ok() ? std::string("ok") : digest.error().code, "NLE_UPDATE_FILE_TOO_LARGE");
  }
}

}  // namespace
}  // namespace vexlo::nle

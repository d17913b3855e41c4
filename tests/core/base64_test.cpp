#include "vexlo/core/base64.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>

namespace vexlo {
namespace {

TEST(Base64, EncodesTheStandardVectors) {
  struct Case {
    std::string in;
    const char* out;
  };
  const Case cases[] = {
      {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},
      {"foo", "Zm9v"},  {"foob", "Zm9vYg=="},  {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      {std::string("\0\xff\xfe", 3), "AP/+"},  // NUL and the '+' '/' end of the alphabet
  };
  for (const Case& c : cases) EXPECT_EQ(encode_base64(c.in), c.out) << c.in;
}

TEST(Base64, LongInputIsOneUnbrokenText) {
  // Longer than one encoding pass and not a multiple of three: the pieces
  // must join without padding or line breaks in the middle.
  const std::string bytes(3 * 1024 * 1024 + 4, 'a');
  std::string expected;
  for (std::size_t i = 0; i < bytes.size() / 3; ++i) expected += "YWFh";
  expected += "YQ==";
  EXPECT_EQ(encode_base64(bytes), expected);
}

}  // namespace
}  // namespace vexlo

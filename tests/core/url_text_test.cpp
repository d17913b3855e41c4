/*
 * Checks that letters, digits and - . _ ~ pass unchanged while other bytes, NUL and those of UTF-8
 * characters included, become % and two upper-case hex digits.
 */
#include "vexlo/core/url_text.h"

#include <gtest/gtest.h>

namespace vexlo {
namespace {

TEST(UrlText, PercentEncodesAllButUnreservedBytes) {
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"", ""},
      {"a b/\xC3\xBC", "a%20b%2F%C3%BC"},
      {"AZaz09-._~", "AZaz09-._~"},
      {"?&=#%+", "%3F%26%3D%23%25%2B"},
      {std::string("\0\x7F\xFF", 3), "%00%7F%FF"},
      {"/home/u/My Project.vexlo", "%2Fhome%2Fu%2FMy%20Project.vexlo"},
  };
  for (const Case& c : cases) EXPECT_EQ(percent_encode_component(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace vexlo

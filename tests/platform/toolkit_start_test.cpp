// GTK's start under a Russian locale: what the toolkit shows follows the
// user's locale, numbers keep the point, also when the display cannot be
// opened (GTK takes the locale before it opens the display).
#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "toolkit_start_gtk.h"

namespace vexlo::platform {
namespace {

std::string three_places(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.3f", value);
  return text;
}

void expect_user_locale_with_a_point() {
  EXPECT_STREQ(std::localeconv()->decimal_point, ".");
  EXPECT_EQ(three_places(640), "640.000");
  EXPECT_EQ(std::strtod("12.345", nullptr), 12.345);
  EXPECT_STREQ(std::setlocale(LC_MESSAGES, nullptr), "ru_RU.UTF-8");
  EXPECT_STREQ(std::setlocale(LC_TIME, nullptr), "ru_RU.UTF-8");
  EXPECT_STREQ(std::setlocale(LC_CTYPE, nullptr), "ru_RU.UTF-8");
}

TEST(ToolkitStart, TheUsersLocaleWithNumbersInC) {
  ASSERT_EQ(setenv("LC_ALL", "ru_RU.UTF-8", 1), 0);
  const std::string display = std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "";
  ASSERT_FALSE(display.empty());

  unsetenv("DISPLAY");
  EXPECT_FALSE(start_gtk());
  expect_user_locale_with_a_point();

  setenv("DISPLAY", display.c_str(), 1);
  ASSERT_TRUE(start_gtk());
  expect_user_locale_with_a_point();
  // The locale itself has the comma: the point above is ours, not its.
  std::setlocale(LC_NUMERIC, "ru_RU.UTF-8");
  EXPECT_EQ(three_places(640), "640,000");
  std::setlocale(LC_NUMERIC, "C");
}

}  // namespace
}  // namespace vexlo::platform

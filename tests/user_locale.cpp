// Linked into every test program. A program runs in the "C" locale until it
// asks for the user's; the program itself gets the user's when the toolkit
// starts. With VEXLO_TEST_USER_LOCALE set, a test program takes its
// environment's whole locale (numbers too) before its first test, so that
// suites run under LANG=ru_RU.UTF-8 meet the decimal comma wherever code of
// ours would still format or parse a number by the locale.
#include <clocale>
#include <cstdio>
#include <cstdlib>

namespace {

[[maybe_unused]] const bool kTookUserLocale = [] {
  if (std::getenv("VEXLO_TEST_USER_LOCALE") == nullptr) return false;
  if (std::setlocale(LC_ALL, "") == nullptr) {
    // A run meant to be under another locale must not pass under "C".
    std::fprintf(stderr, "the locale of the environment is not installed (scripts/setup.sh generates it)\n");
    std::exit(1);
  }
  // The system's own error texts stay in English: the suites compare them
  // word for word, and which language they come in is not theirs to check.
  std::setlocale(LC_MESSAGES, "C");
  return true;
}();

}  // namespace

// The toolkit's own texts in the interface's language whatever the
// system's: on a "C" system with a German LANGUAGE list, GTK's catalog
// answers in Russian, Ukrainian or English as the program asks, and
// numbers keep the point.
#include <gtest/gtest.h>
#include <glib.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "toolkit_start_gtk.h"
#include "vexlo/platform/toolkit_language.h"

namespace vexlo::platform {
namespace {

struct Case {
  Language language;
  const char* cancel;  // GTK's own "_Cancel" as its catalog for that language has it
};

TEST(ToolkitLanguage, TheToolkitsTextsFollowTheInterface) {
  ASSERT_EQ(setenv("LC_ALL", "C.UTF-8", 1), 0);
  ASSERT_EQ(setenv("LANGUAGE", "de", 1), 0);
  for (const Case& c : {Case{Language::Russian, "_Отмена"}, Case{Language::Ukrainian, "_Скасувати"},
                        Case{Language::English, "_Cancel"}}) {
    const ToolkitLanguage settled = settle_toolkit_language(c.language);
    ASSERT_TRUE(settled.settled) << "no locale of " << language_code(c.language) << " here";
    ASSERT_TRUE(start_gtk());
    EXPECT_STREQ(g_dgettext("gtk30", "_Cancel"), c.cancel) << settled.messages_locale;
    EXPECT_STREQ(std::localeconv()->decimal_point, ".");
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", 12.5);
    EXPECT_STREQ(text, "12.5");
    EXPECT_STREQ(std::setlocale(LC_CTYPE, nullptr), "C.UTF-8");
  }
}

}  // namespace
}  // namespace vexlo::platform

#include "toolkit_start_gtk.h"

#include <gtk/gtk.h>

#include <clocale>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "vexlo/platform/toolkit_language.h"

namespace vexlo::platform {

bool start_gtk() {
  // GTK takes the whole locale from the environment as it starts (even when
  // the display then fails to open). Under a Russian, Ukrainian or German one
  // the C library would then write and read "12,5" in every number the
  // program and the libraries it calls (FFmpeg's option parser, libass, ...)
  // exchange with files and other programs, where "12.5" is meant: numbers
  // alone go back to the "C" rules, the rest stays the user's.
  const bool opened = gtk_init_check(nullptr, nullptr);
  std::setlocale(LC_NUMERIC, "C");
  return opened;
}

namespace {

// The locales that carry a language's messages, the usual one first; a
// system has at least one of them when that language is installed at all.
std::vector<const char*> messages_locales(Language language) {
  switch (language) {
    case Language::Russian: return {"ru_RU.UTF-8", "ru_UA.UTF-8", "ru_BY.UTF-8", "ru_KZ.UTF-8"};
    case Language::Ukrainian: return {"uk_UA.UTF-8"};
    case Language::English: break;
  }
  // "C" is the toolkit's own English; C.UTF-8 keeps the user's characters.
  return {"en_US.UTF-8", "en_GB.UTF-8", "C.UTF-8", "C"};
}

bool speaks(std::string_view locale, Language language) {
  const std::string_view code = language_code(language);
  if (language == Language::English && (locale == "C" || locale == "POSIX" || locale.rfind("C.", 0) == 0))
    return true;
  return locale.size() >= 2 && locale.substr(0, 2) == code && (locale.size() == 2 || locale[2] == '_' || locale[2] == '.');
}

}  // namespace

ToolkitLanguage settle_toolkit_language(Language language) {
  // What the toolkit's start would do, done here once while the process has
  // no other thread; the toolkit is then told to leave the locale alone.
  std::setlocale(LC_ALL, "");
  std::setlocale(LC_NUMERIC, "C");
  ToolkitLanguage outcome;
  const char* current = std::setlocale(LC_MESSAGES, nullptr);
  if (current && speaks(current, language)) {
    outcome.settled = true;
  } else {
    for (const char* name : messages_locales(language))
      if (std::setlocale(LC_MESSAGES, name)) {
        outcome.settled = true;
        break;
      }
  }
  if (const char* now = std::setlocale(LC_MESSAGES, nullptr)) outcome.messages_locale = now;
  // gettext puts the LANGUAGE list before the messages locale (unless that
  // is "C"): a list naming another language would win over the one settled.
  if (outcome.settled) {
    const char* list = std::getenv("LANGUAGE");
    const std::string first = list ? std::string(list).substr(0, std::string(list).find(':')) : std::string();
    if (!first.empty() && !speaks(first, language)) setenv("LANGUAGE", std::string(language_code(language)).c_str(), 1);
  }
  gtk_disable_setlocale();
  return outcome;
}

}  // namespace vexlo::platform

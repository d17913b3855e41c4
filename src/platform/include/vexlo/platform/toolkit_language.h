#pragma once
// The language of the toolkit's own texts: the file chooser's places and
// buttons, the standard dialogs' buttons. The toolkit takes them from the
// process's messages locale, not from the program's interface language, so
// a Russian interface on an English (or "C") system would otherwise show
// "Cancel" and "Recent" in every chooser.

#include <string>

#include "vexlo/core/localized.h"

namespace vexlo::platform {

struct ToolkitLanguage {
  // The messages locale the toolkit will use.
  std::string messages_locale;
  // False when no locale of that language is installed: the toolkit's texts
  // then stay in the system's language.
  bool settled = false;
};

// Call once, at the very start, before the toolkit starts and before any
// thread does: it changes the process's locale (the messages category only;
// numbers keep the "C" rules). A change of the interface language later
// reaches the toolkit's texts at the next start.
ToolkitLanguage settle_toolkit_language(Language language);

}  // namespace vexlo::platform

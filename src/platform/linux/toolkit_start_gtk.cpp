#include "toolkit_start_gtk.h"

#include <gtk/gtk.h>

#include <clocale>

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

}  // namespace vexlo::platform

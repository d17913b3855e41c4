#pragma once
// What the window chrome's GTK files share: a window found by its label, and
// the refusal when no window has it.
#include <string>
#include <string_view>

#include "labelled_window.h"
#include "vexlo/platform/window_chrome.h"

namespace vexlo::platform::linux_impl {

inline GtkWindow* find_window(std::string_view label) { return find_labelled_window(label); }

inline Error missing(std::string_view label) {
  return make_error("WINDOW_NOT_FOUND", "no window labelled " + std::string(label));
}

}  // namespace vexlo::platform::linux_impl

#define VX_FIND_WINDOW(var, label)                   \
  GtkWindow* var = linux_impl::find_window(label);   \
  if (!var) return linux_impl::missing(label)

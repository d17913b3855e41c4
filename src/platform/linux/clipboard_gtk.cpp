// The clipboard through GTK: the toolkit owns the selection and serves other
// programs (INCR transfers, TARGETS, image conversions) from its main loop.
#include <gtk/gtk.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <string>

#include "vexlo/platform/clipboard.h"
#include "vexlo/platform/main_loop.h"

namespace vexlo::platform {
namespace {

// Puts an image or a text on the desktop clipboard. Both setters check and copy their input on the
// calling thread, then run the GTK calls on the main loop, because GTK is not to be used from
// other threads. A loop that does not answer and a missing display both come back as clipboard
// errors.
constexpr const char* kClipboardError = "CLIPBOARD";
constexpr const char* kLoopUnanswered = "the main loop did not answer";

// Null when no display is open, so callers check before use. Called from within the main loop.
GtkClipboard* clipboard() {
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return nullptr;
  return gtk_clipboard_get_for_display(display, GDK_SELECTION_CLIPBOARD);
}

}  // namespace

// Expects `width * height * 4` bytes without row padding; 1920×1080 takes 8294400 bytes with rows
// of 7680. The limit on the width keeps the row length within an `int`: 536870911 × 4 = 2147483644
// still fits.
Status set_clipboard_image(const std::uint8_t* rgba, std::uint32_t width, std::uint32_t height) {
  if (width == 0 || height == 0 || width > 0x7FFFFFFF / 4 || height > 0x7FFFFFFF / 4)
    return make_error(kClipboardError, "the image has no pixels");
  // The copy owned by the pixbuf outlives the caller's buffer; GTK encodes
  // it only when another program asks for it.
  GBytes* bytes = g_bytes_new(rgba, std::size_t{width} * height * 4);
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(width),
                                                static_cast<int>(height), static_cast<int>(width * 4));
  // The pixbuf holds its own reference to the bytes, so this one can go even if creating the
  // pixbuf failed.
  g_bytes_unref(bytes);
  if (!pixbuf) return make_error(kClipboardError, "the image cannot be prepared");
  Status s = loop_failure_as(desktop_main_loop().call(
                                 [pixbuf]() -> Status {
                                   GtkClipboard* c = clipboard();
                                   if (!c) return make_error(kClipboardError, "there is no display");
                                   gtk_clipboard_set_image(c, pixbuf);
                                   return {};
                                 },
                                 MainLoopLimit::clipboard),
                             kClipboardError, kLoopUnanswered);
  // Drops the reference from creation; the clipboard took its own when the image was set.
  g_object_unref(pixbuf);
  return s;
}

Status set_clipboard_text(std::string_view utf8) {
  // With an explicit length GLib also rejects text containing a NUL byte, not just malformed
  // sequences.
  if (!g_utf8_validate(utf8.data(), static_cast<gssize>(utf8.size()), nullptr))
    return make_error(kClipboardError, "the text is not valid UTF-8");
  // A view may point into a buffer the caller soon reuses, so the closure carries its own copy to
  // the main loop.
  std::string text(utf8);
  return loop_failure_as(desktop_main_loop().call(
                             [text = std::move(text)]() -> Status {
                               GtkClipboard* c = clipboard();
                               if (!c) return make_error(kClipboardError, "there is no display");
                               // The length is passed along, so GTK does not search for a
                               // terminator; GTK makes its own copy.
                               gtk_clipboard_set_text(c, text.data(), static_cast<gint>(text.size()));
                               return {};
                             },
                             MainLoopLimit::clipboard),
                         kClipboardError, kLoopUnanswered);
}

}  // namespace vexlo::platform

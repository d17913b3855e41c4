// Loaded by WebKit into the web content process. A large reply body of a
// page's call arrives here as shared memory (a message with its descriptor)
// and is handed to the page as an ArrayBuffer in one copy, instead of the
// thousands of small reads a URI scheme body is delivered in. The page's
// bridge announces that it takes bodies this way when it finds
// `__VEXLO_SHARED_BODIES__`, and receives them through
// `__VEXLO_IPC__.shared(token, buffer)`.
#include <gio/gunixfdlist.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <webkit2/webkit-web-extension.h>

#include <cstring>

namespace {

constexpr char kMessage[] = "vexlo-shared-body";
constexpr char kMainFrame[] = "vexlo-main-frame";  // the page's main frame, kept as its documents start

// The body's bytes, copied once from the shared memory into an ArrayBuffer
// of the engine (the web process keeps its buffers in its own cage, so one
// cannot wrap foreign memory).
JSCValue* body_buffer(JSCContext* context, WebKitUserMessage* message, gsize size) {
  GUnixFDList* fds = webkit_user_message_get_fd_list(message);
  if (!fds || g_unix_fd_list_get_length(fds) != 1 || size == 0) return nullptr;
  const int fd = g_unix_fd_list_get(fds, 0, nullptr);
  if (fd < 0) return nullptr;
  // A file shorter than the size told would fault on reading past its end.
  struct stat facts {};
  if (::fstat(fd, &facts) != 0 || facts.st_size < 0 || static_cast<guint64>(facts.st_size) < size) {
    ::close(fd);
    return nullptr;
  }
  void* address = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
  ::close(fd);
  if (address == MAP_FAILED) return nullptr;
  JSCValue* array = jsc_value_new_typed_array(context, JSC_TYPED_ARRAY_UINT8, size);
  JSCValue* buffer = nullptr;
  if (array) {
    gsize length = 0;
    if (void* data = jsc_value_typed_array_get_data(array, &length); data && length == size) {
      std::memcpy(data, address, size);
      buffer = jsc_value_typed_array_get_buffer(array);
    }
    g_object_unref(array);
  }
  ::munmap(address, size);
  return buffer;
}

void deliver(WebKitWebPage* page, guint64 token, WebKitUserMessage* message, gsize size) {
  auto* frame = static_cast<WebKitFrame*>(g_object_get_data(G_OBJECT(page), kMainFrame));
  if (!frame) return;
  JSCContext* context = webkit_frame_get_js_context(frame);
  JSCValue* receivers = jsc_context_get_value(context, "__VEXLO_IPC__");
  // A page without the receiver has no use for the body.
  if (jsc_value_is_object(receivers) && jsc_value_object_has_property(receivers, "shared")) {
    if (JSCValue* buffer = body_buffer(context, message, size)) {
      JSCValue* result = jsc_value_object_invoke_method(receivers, "shared", G_TYPE_DOUBLE, static_cast<double>(token),
                                                        JSC_TYPE_VALUE, buffer, G_TYPE_NONE);
      if (result) g_object_unref(result);
      g_object_unref(buffer);
    }
  }
  g_object_unref(receivers);
  g_object_unref(context);
}

gboolean on_message(WebKitWebPage* page, WebKitUserMessage* message, gpointer) {
  if (g_strcmp0(webkit_user_message_get_name(message), kMessage) != 0) return FALSE;
  GVariant* parameters = webkit_user_message_get_parameters(message);
  if (parameters && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(tt)"))) {
    guint64 token = 0, size = 0;
    g_variant_get(parameters, "(tt)", &token, &size);
    deliver(page, token, message, size);
  }
  webkit_user_message_send_reply(message, webkit_user_message_new(kMessage, nullptr));
  return TRUE;
}

void on_page_created(WebKitWebExtension*, WebKitWebPage* page, gpointer) {
  g_signal_connect(page, "user-message-received", G_CALLBACK(on_message), nullptr);
}

void on_window_object_cleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame, gpointer) {
  if (!webkit_frame_is_main_frame(frame)) return;
  g_object_set_data_full(G_OBJECT(page), kMainFrame, g_object_ref(frame), g_object_unref);
  JSCContext* context = webkit_frame_get_js_context_for_script_world(frame, world);
  JSCValue* flag = jsc_value_new_boolean(context, TRUE);
  jsc_context_set_value(context, "__VEXLO_SHARED_BODIES__", flag);
  g_object_unref(flag);
  g_object_unref(context);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension* extension) {
  g_signal_connect(extension, "page-created", G_CALLBACK(on_page_created), nullptr);
  g_signal_connect(webkit_script_world_get_default(), "window-object-cleared", G_CALLBACK(on_window_object_cleared),
                   nullptr);
}

// A request of one of our URI schemes, read from the engine and answered on
// the main loop; a large reply body to a page that takes shared bodies goes
// beside the reply as shared memory.
#include <gio/gunixfdlist.h>
#include <libsoup/soup.h>

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "vexlo/core/text.h"
#include "vexlo/platform/main_loop.h"
#include "webkit_requests.h"

namespace vexlo::platform {
namespace {

// A request body is held in memory; larger uploads go through other roads.
constexpr gsize kMaxRequestBody = 512u << 20;

// A reply body this large goes to a page that takes shared bodies as shared
// memory beside the reply (see shared_body_extension.cpp): the URI scheme
// would hand it over in thousands of small reads, ~0.1 s for one screen.
constexpr std::size_t kSharedBodyMin = 1u << 20;
constexpr char kSharedBodyMessage[] = "vexlo-shared-body";
constexpr char kSharedBodyHeader[] = "Vexlo-Shared-Body";
// A read of another scheme's resource (a media file's range) cannot carry
// that header: a custom header makes it ask first, and the media scheme
// answers only reads. It asks through its Accept header instead.
constexpr char kSharedBodyAccept[] = "application/x-vexlo-shared-body";

// The body in a fresh memory file, or -1.
int body_file(const std::string& body) {
  const int fd = ::memfd_create(kSharedBodyMessage, MFD_CLOEXEC);
  if (fd < 0) return -1;
  std::size_t at = 0;
  while (at < body.size()) {
    const ssize_t n = ::write(fd, body.data() + at, body.size() - at);
    if (n <= 0) {
      ::close(fd);
      return -1;
    }
    at += static_cast<std::size_t>(n);
  }
  return fd;
}

void read_headers(WebKitURISchemeRequest* request, WebRequest& req) {
  SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
  if (!headers) return;
  SoupMessageHeadersIter iter;
  soup_message_headers_iter_init(&iter, headers);
  const char* name = nullptr;
  const char* value = nullptr;
  while (soup_message_headers_iter_next(&iter, &name, &value)) req.headers.emplace_back(name, value);
}

// The request's body into `req`; false (the request already answered with
// an error) when it is larger than we hold.
bool read_body(WebKitURISchemeRequest* request, WebRequest& req) {
  GInputStream* body = webkit_uri_scheme_request_get_http_body(request);
  if (!body) return true;
  char buffer[65536];
  for (;;) {
    gssize n = g_input_stream_read(body, buffer, sizeof(buffer), nullptr, nullptr);
    if (n <= 0) break;
    req.body.append(buffer, static_cast<std::size_t>(n));
    if (req.body.size() > kMaxRequestBody) {
      GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_MESSAGE_TOO_LARGE, "request body too large");
      webkit_uri_scheme_request_finish_error(request, error);
      g_error_free(error);
      g_object_unref(body);
      return false;
    }
  }
  g_object_unref(body);
  return true;
}

// Only a page whose process has our extension asks for shared bodies.
bool takes_shared_body(const WebRequest& req) {
  return std::any_of(req.headers.begin(), req.headers.end(), [](const auto& h) {
    return (equals_ascii_case_insensitive(h.first, kSharedBodyHeader) && h.second == "accept") ||
           (equals_ascii_case_insensitive(h.first, "Accept") && h.second == kSharedBodyAccept);
  });
}

// The reply itself now carries nothing; a cross-origin reader must be let
// see the token beside the headers it already sees.
void mark_shared(WebResponse& response, std::uint64_t token) {
  bool exposed = false;
  for (auto& [name, value] : response.headers) {
    if (equals_ascii_case_insensitive(name, "Content-Length")) value = "0";
    if (equals_ascii_case_insensitive(name, "Access-Control-Expose-Headers")) {
      value += std::string(", ") + kSharedBodyHeader;
      exposed = true;
    }
  }
  response.headers.emplace_back(kSharedBodyHeader, std::to_string(token));
  if (!exposed) response.headers.emplace_back("Access-Control-Expose-Headers", kSharedBodyHeader);
}

// A large body leaves as shared memory with a token; the reply keeps the
// token in its header and an empty body.
void share_body(WebKitURISchemeRequest* request, WebResponse& response) {
  static std::atomic<std::uint64_t> next_token{1};
  if (response.body.size() < kSharedBodyMin) return;
  WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
  if (!view) return;
  const int fd = body_file(response.body);
  if (fd < 0) return;
  GUnixFDList* fds = g_unix_fd_list_new_from_array(&fd, 1);  // owns fd now
  const std::uint64_t token = next_token++;
  GVariant* parameters = g_variant_new("(tt)", static_cast<guint64>(token), static_cast<guint64>(response.body.size()));
  WebKitUserMessage* message = webkit_user_message_new_with_fd_list(kSharedBodyMessage, parameters, fds);
  webkit_web_view_send_message_to_page(view, message, nullptr, nullptr, nullptr);
  g_object_unref(fds);
  response.body.clear();
  response.body.shrink_to_fit();
  mark_shared(response, token);
}

void finish(WebKitURISchemeRequest* request, WebResponse response) {
  auto* body = new std::string(std::move(response.body));
  GBytes* bytes = g_bytes_new_with_free_func(body->data(), body->size(),
                                             [](gpointer p) { delete static_cast<std::string*>(p); }, body);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* reply = webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
  webkit_uri_scheme_response_set_status(reply, static_cast<guint>(response.status), nullptr);
  if (!response.content_type.empty()) webkit_uri_scheme_response_set_content_type(reply, response.content_type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : response.headers) soup_message_headers_append(headers, name.c_str(), value.c_str());
  if (!response.content_type.empty()) soup_message_headers_replace(headers, "Content-Type", response.content_type.c_str());
  webkit_uri_scheme_response_set_http_headers(reply, headers);
  webkit_uri_scheme_request_finish_with_response(request, reply);
  g_object_unref(reply);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

}  // namespace

void answer_scheme_request(WebKitURISchemeRequest* request, std::string window_label, const SchemeHandler& handler,
                           MainLoop& loop) {
  WebRequest req;
  req.url = webkit_uri_scheme_request_get_uri(request);
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  req.method = method ? method : "GET";
  read_headers(request, req);
  if (!read_body(request, req)) return;
  if (WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request)) {
    req.window_label = std::move(window_label);
    if (const char* uri = webkit_web_view_get_uri(view)) req.page_url = uri;
  }
  const bool shared_body = takes_shared_body(req);
  g_object_ref(request);
  auto once = std::make_shared<std::once_flag>();
  Responder respond = [request, once, shared_body, &loop](WebResponse response) {
    std::call_once(*once, [&] {
      loop.post([request, shared_body, response = std::move(response)]() mutable {
        if (shared_body) share_body(request, response);
        finish(request, std::move(response));
        g_object_unref(request);
      });
    });
  };
  handler(std::move(req), std::move(respond));
}

}  // namespace vexlo::platform

/*
 * Connects the pages in webview windows with the program's commands and events. Calls arrive
 * either as requests to the IPC scheme or as page messages; both must carry the run key and come
 * from a local page before they reach the dispatcher. Replies go back through the request's
 * responder or, for messages, as a script that settle runs in the calling window. Events travel
 * the same way by script, to windows that have registered for them. The listener maps are guarded
 * by mutex_, and attach has to supply the host and the dispatcher before calls can be served.
 */
#include "vexlo/webhost/web_bridge.h"

#include <openssl/rand.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "percent_decode.h"
#include "vexlo/core/base64.h"
#include "vexlo/core/digest.h"
#include "vexlo/core/text.h"
#include "vexlo/webhost/serve.h"
#include "vexlo/webhost/window_hooks.h"

namespace vexlo::webhost {
namespace {

using commands::Reply;

std::string random_key() {
  unsigned char bytes[16];
  if (RAND_bytes(bytes, sizeof(bytes)) != 1) {
    // Without a key no page could call anything; there is no sane way on.
    std::fprintf(stderr, "vexlo: no random source for the page key\n");
    std::abort();
  }
  return hex_lower(bytes, sizeof(bytes));
}

// The character after the origin must end it, so an address whose host or port merely begins like
// ours is not local. Indexing is in range because equal length is tested first.
bool is_local_page(std::string_view page_url) {
  return page_url.substr(0, kAppOrigin.size()) == kAppOrigin &&
         (page_url.size() == kAppOrigin.size() || page_url[kAppOrigin.size()] == '/' ||
          page_url[kAppOrigin.size()] == '?' || page_url[kAppOrigin.size()] == '#');
}

// The text must already be JSON. Pages live under another scheme than the IPC address, so without
// the allow-origin header their script could not read the answer.
platform::WebResponse json_response(int status, std::string text) {
  platform::WebResponse r;
  r.status = status;
  r.content_type = "application/json";
  r.body = std::move(text);
  r.headers.emplace_back("Access-Control-Allow-Origin", std::string(kAppOrigin));
  return r;
}

// The reply's bytes move into the response: a screen frame is 8 MB.
platform::WebResponse raw_reply(Reply reply) {
  switch (reply.kind) {
    case Reply::Kind::Json:
      return json_response(200, std::move(reply.data));
    case Reply::Kind::Bytes: {
      // Going through json_response keeps the allow-origin header; just the type differs.
      platform::WebResponse r = json_response(200, std::move(reply.data));
      r.content_type = "application/octet-stream";
      return r;
    }
    case Reply::Kind::Rejection:
    default:
      return json_response(400, reply.rejection_json());
  }
}

}  // namespace

// The key is drawn once for each bridge, so every window of a run shares it.
WebBridge::WebBridge(const AppContext& context, platform::MainLoop& main_loop)
    : context_(context), main_loop_(main_loop), run_key_(random_key()) {}

// Passes the host's window events on to the bridge. It holds a plain reference, so the bridge must
// outlive the host that keeps this object.
class WebBridge::PageEvents final : public platform::UnbuiltWebviewEvents {
 public:
  explicit PageEvents(WebBridge& bridge) : bridge_(bridge) {}
  void on_message(platform::PageMessage message) override { bridge_.on_message(std::move(message)); }
  void on_window_closed(std::string_view label) override { bridge_.forget_pages(label); }

 private:
  WebBridge& bridge_;
};

// Without this, a later window with the same label would inherit the closed one's registrations
// and be sent events it did not ask for.
void WebBridge::forget_pages(std::string_view label) {
  std::lock_guard lock(mutex_);
  page_listeners_.erase(std::string(label));
}

// The scheme handlers capture this, so the bridge has to stay in place for as long as the host may
// call them.
platform::WebviewHostOptions WebBridge::host_options() {
  platform::WebviewHostOptions options;
  options.schemes.emplace_back(std::string(kAppScheme), [this](platform::WebRequest request, platform::Responder respond) {
    on_app_request(request, respond);
  });
  options.schemes.emplace_back(std::string(kIpcScheme), [this](platform::WebRequest request, platform::Responder respond) {
    on_ipc_request(std::move(request), std::move(respond));
  });
  options.cors_schemes = {std::string(kAppScheme), std::string(kIpcScheme)};
  options.events = std::make_shared<PageEvents>(*this);
  if (context_.default_icon)
    options.default_icon = platform::RgbaImage{context_.default_icon->data(), static_cast<int>(kDefaultIconSide),
                                               static_cast<int>(kDefaultIconSide)};
  return options;
}

// Keeps addresses and takes no ownership, so both objects must outlive their use here. Until this
// call IPC requests are refused and scripts for pages are dropped.
void WebBridge::attach(platform::WebviewHost& host, const commands::Dispatcher& dispatcher) {
  host_ = &host;
  dispatcher_ = &dispatcher;
}

// Accepts the page with or without its leading slash: "settings.html" and "/settings.html" give
// the same URL.
std::string WebBridge::page_url(std::string_view page) const {
  std::string url(kAppOrigin);
  url += '/';
  url.append(page.substr(page.substr(0, 1) == "/" ? 1 : 0));
  return url;
}

// The label goes through the JSON writer, so quotes in it cannot break the script. The object is
// frozen and its property locked, so later page code cannot swap the key or the address.
std::string WebBridge::bootstrap_script(std::string_view label) const {
  json::Value config = {{"key", run_key_}, {"ipc", std::string(kIpcBase)}, {"label", std::string(label)}};
  // Only the program's own pages learn the key; a window that ended up on
  // any other address gets nothing (and its calls are refused anyway).
  return "if(location.protocol===" + json::quote(std::string(kAppScheme) + ":") +
         "&&location.host==='localhost'){Object.defineProperty(window,'__VEXLO_IPC_CONFIG__',{value:Object.freeze(" +
         json::to_compact(config) + "),writable:false,configurable:false});}";
}

// The bootstrap script goes to the front of the list, ahead of the caller's own scripts, so that
// they can already find the configuration.
platform::WebviewWindowOptions WebBridge::with_bridge(platform::WebviewWindowOptions options) const {
  options.init_scripts.insert(options.init_scripts.begin(), bootstrap_script(options.label));
  // Capture overlays run the settings bundle; the flag, set before any page
  // script, makes it start as the overlay.
  if (options.label.starts_with("overlay-")) {
    options.init_scripts.insert(options.init_scripts.begin() + 1, overlay_flag_script());
    // Measured on 1920×1080: key press to painted overlay about halves and
    // the web process keeps ~35 MB instead of ~170 MB after a capture.
    options.software_rendering = true;
  }
  return options;
}

platform::WebviewWindowOptions WebBridge::window_options(const WindowDeclaration& d) const {
  platform::WebviewWindowOptions o;
  o.label = d.label;
  o.url = page_url(d.page);
  o.title = d.title;
  o.width = d.width;
  o.height = d.height;
  o.min_width = d.min_width;
  o.min_height = d.min_height;
  o.center = d.center;
  o.visible = d.visible;
  o.focus = d.focus;
  o.decorations = d.decorations;
  o.resizable = d.resizable;
  o.always_on_top = d.always_on_top;
  o.skip_taskbar = d.skip_taskbar;
  o.transparent = d.transparent;
  // The capture overlay's drops go to the host, which takes none from it:
  // a file let go over a capture changes nothing.
  o.take_file_drops = d.host_handles_file_drops;
  // The label must be set by now, because with_bridge writes it into the bootstrap script and
  // tells overlays by its prefix.
  return with_bridge(std::move(o));
}

void WebBridge::on_app_request(const platform::WebRequest& request, const platform::Responder& respond) const {
  auto served = serve_app_request(context_.assets, context_.config.security.csp, request.url, kAppOrigin);
  platform::WebResponse response;
  if (!served.ok()) {
    response.status = 404;
    response.content_type = "text/plain";
    response.body = served.error().message;
    respond(std::move(response));
    return;
  }
  response.status = served->status;
  response.content_type = std::move(served->content_type);
  response.headers = std::move(served->headers);
  response.body = std::move(served->body);
  respond(std::move(response));
}

void WebBridge::on_ipc_request(platform::WebRequest request, platform::Responder respond) {
  // A preflight does not carry the key itself, so it has to be answered before the key is checked.
  if (request.method == "OPTIONS") {
    // The preflight of a cross-scheme POST with our own headers.
    platform::WebResponse r = json_response(204, "");
    r.headers.emplace_back("Access-Control-Allow-Methods", "POST");
    r.headers.emplace_back("Access-Control-Allow-Headers", "*");
    respond(std::move(r));
    return;
  }
  std::string_view url = request.url;
  if (url.substr(0, kIpcBase.size()) != kIpcBase) {
    respond(json_response(404, json::quote("unknown IPC address")));
    return;
  }
  // "event%7Clisten?x=1" after the base yields "event|listen". With no query or fragment, the
  // search gives npos, and the length left after the subtraction is still larger than the rest, so
  // substr takes all of it.
  std::string name = percent_decode_bytes(url.substr(kIpcBase.size(), url.find_first_of("?#", kIpcBase.size()) - kIpcBase.size()));
  commands::RawBody body;
  bool key_ok = false;
  for (auto& [header, value] : request.headers) {
    // The key is held back from the headers handed on, so command handlers do not see it. If the
    // header is repeated, the last one decides.
    if (equals_ascii_case_insensitive(header, kInvokeKeyHeader)) {
      key_ok = value == run_key_;
      continue;
    }
    body.headers.emplace_back(std::move(header), std::move(value));
  }
  if (!key_ok || !is_local_page(request.page_url) || request.method != "POST" || dispatcher_ == nullptr) {
    respond(json_response(403, json::quote("IPC call refused: " + name)));
    return;
  }
  body.bytes = std::move(request.body);
  // The reply channel is copied below, and the copies must answer through one and the same
  // responder.
  auto shared_respond = std::make_shared<platform::Responder>(std::move(respond));
  commands::Call call;
  call.name = name;
  call.payload = std::move(body);
  if (!request.window_label.empty()) call.window = commands::Window{request.window_label};
  call.reply = commands::ReplyChannel([shared_respond](Reply reply) { (*shared_respond)(raw_reply(std::move(reply))); });
  // The call is moved into the dispatcher, so the copy is what remains for answering when no
  // command has that name.
  commands::ReplyChannel channel = call.reply;
  if (!dispatcher_->handle_command_call(std::move(call))) channel.send(commands::command_not_found_reply(name));
}

// The call's id from the head a page of ours writes first,
// `{"id":<n>,"key":"<run key>"`, read without parsing the rest; none when
// the head is not that.
std::optional<std::uint64_t> WebBridge::id_of_head(std::string_view text) const {
  constexpr std::string_view open = "{\"id\":";
  if (!text.starts_with(open)) return std::nullopt;
  std::size_t at = open.size();
  std::uint64_t id = 0;
  // At most 16 digits are read, and 9999999999999999 still fits in 64 bits, so id cannot overflow.
  // With a longer number the next digit stands where the key part should begin, and the head is
  // refused.
  const std::size_t digits_from = at;
  while (at < text.size() && at - digits_from < 16 && text[at] >= '0' && text[at] <= '9') id = id * 10 + (text[at++] - '0');
  if (at == digits_from) return std::nullopt;
  // The key is hex, so its quoted form needs no escapes and can be compared byte for byte.
  const std::string key_part = ",\"key\":" + json::quote(run_key_);
  if (text.substr(at, key_part.size()) != key_part) return std::nullopt;
  return id;
}

void WebBridge::on_message(platform::PageMessage message) {
  // A message refused unread (too large) or unreadable (malformed, nested
  // beyond what the parser takes): only one of our pages, by its head,
  // hears why, so that its call settles instead of waiting for ever.
  const auto refuse_by_head = [&](std::string_view code) {
    const auto id = id_of_head(message.text);
    if (id && is_local_page(message.page_url) && !message.window_label.empty())
      settle(message.window_label, json::Value(*id), Reply::reject(std::string(code)));
  };
  // The size is tested before parsing, so an oversized message costs no more than a look at its
  // head. A message of exactly the limit is still parsed.
  if (message.text.size() > kPageMessageLimit) return refuse_by_head(kPageMessageTooLarge);
  auto parsed = json::parse_value(message.text);
  if (!parsed.ok() || !parsed->is_object()) return refuse_by_head(kPageMessageUnreadable);
  const json::Value& m = *parsed;
  auto id_it = m.find("id");
  // Without an unsigned id there is no call to settle, so the message is dropped without an
  // answer.
  if (id_it == m.end() || !id_it->is_number_unsigned()) return;
  // A copy is needed, since the reply may come after this method has returned and the parsed
  // message is gone.
  const json::Value id = *id_it;
  auto key_it = m.find("key");
  if (key_it == m.end() || !key_it->is_string() || key_it->get<std::string>() != run_key_ ||
      !is_local_page(message.page_url) || message.window_label.empty()) {
    // Not a page of ours: it learns nothing, not even that a command exists.
    settle(message.window_label, id, Reply::reject("IPC call refused"));
    return;
  }
  auto args_it = m.find("args");
  json::Value args = args_it == m.end() ? json::Value::object() : *args_it;
  // A message with both cmd and op is treated as a command.
  if (auto cmd = m.find("cmd"); cmd != m.end() && cmd->is_string()) {
    std::string name = cmd->get<std::string>();
    std::string label = message.window_label;
    commands::Call call;
    call.name = name;
    call.payload = std::move(args);
    call.window = commands::Window{label};
    // Label and id are captured by value for a late reply; the captured this means that the bridge
    // must still exist then.
    call.reply = commands::ReplyChannel([this, label, id](Reply reply) { settle(label, id, reply); });
    commands::ReplyChannel channel = call.reply;
    if (!dispatcher_ || !dispatcher_->handle_command_call(std::move(call)))
      channel.send(commands::command_not_found_reply(name));
    return;
  }
  if (auto op = m.find("op"); op != m.end() && op->is_string()) {
    settle(message.window_label, id, host_operation(message.window_label, op->get<std::string>(), args));
    return;
  }
  settle(message.window_label, id, Reply::reject("IPC message names no command"));
}

// Runs the event operations that the bridge handles itself. The access policy is asked first, so a
// refused page cannot change a registration or send an event.
commands::Reply WebBridge::host_operation(const std::string& label, std::string_view op, const json::Value& args) {
  auto admitted = check_operation(context_.access_policy, op, PageCaller{label, label, true});
  if (!admitted.ok()) return Reply::reject(admitted.error().message);
  // A missing or non-string argument reads as empty, which the checks below reject.
  auto text = [&](const char* key) -> std::string {
    auto it = args.find(key);
    return it != args.end() && it->is_string() ? it->get<std::string>() : std::string();
  };
  auto payload = [&]() -> json::Value {
    auto it = args.find("payload");
    return it == args.end() ? json::Value() : *it;
  };
  if (op == "event|listen" || op == "event|unlisten") {
    std::string event = text("event");
    if (event.empty()) return Reply::reject("an event name is required");
    std::lock_guard lock(mutex_);
    if (op == "event|listen") page_listeners_[label].insert(event);
    else if (auto it = page_listeners_.find(label); it != page_listeners_.end()) it->second.erase(event);
    return Reply::null();
  }
  if (op == "event|emit") {
    std::string event = text("event");
    if (event.empty()) return Reply::reject("an event name is required");
    // Reaches the pages that listen, the sender among them if it does, and then the program's own
    // listeners. The targeted form below goes to a page alone.
    emit(event, payload());
    deliver_native(label, event, payload());
    return Reply::null();
  }
  if (op == "event|emit_to") {
    std::string event = text("event"), target = text("target");
    if (event.empty() || target.empty()) return Reply::reject("an event name and a target are required");
    // The page gets a success reply even when the target is not listening, because deliver drops
    // such events silently.
    deliver(target, event, payload());
    return Reply::null();
  }
  return Reply::reject(std::string(op) + " is not available in this host");
}

// A JSON reply {"a":1} to call 7 becomes settle(7,true,{"a":1},false). The last argument tells the
// page that the data is base64 text to decode. JSON data is pasted in as an expression, so it must
// be complete; an empty string would break the script.
void WebBridge::settle(const std::string& label, const json::Value& id, const Reply& reply) {
  if (!host_ || label.empty()) return;
  std::string script = "window.__VEXLO_IPC__&&window.__VEXLO_IPC__.settle(" + json::to_compact(id) + ",";
  switch (reply.kind) {
    case Reply::Kind::Json:
      script += "true," + reply.data + ",false";
      break;
    case Reply::Kind::Bytes:
      script += "true,\"" + encode_base64(reply.data) + "\",true";
      break;
    case Reply::Kind::Rejection:
      script += "false," + reply.rejection_json() + ",false";
      break;
  }
  script += ");";
  host_->eval_script(label, std::move(script));
}

void WebBridge::deliver(std::string_view label, std::string_view event, const json::Value& payload) {
  {
    // The lock covers just the lookup and is released before the host is called, so script
    // delivery does not hold up other users of the map.
    std::lock_guard lock(mutex_);
    auto it = page_listeners_.find(label);
    if (it == page_listeners_.end() || !it->second.count(std::string(event))) return;
  }
  if (!host_) return;
  host_->eval_script(label, "window.__VEXLO_IPC__&&window.__VEXLO_IPC__.event(" + json::quote(event) + "," +
                                json::to_compact(payload) + ");");
}

void WebBridge::deliver_native(std::string_view from, std::string_view event, const json::Value& payload) {
  // The listeners are copied and run without the lock, so one of them may call listen_native or
  // emit without blocking on mutex_.
  std::vector<NativeListener> listeners;
  {
    std::lock_guard lock(mutex_);
    auto it = native_listeners_.find(event);
    if (it != native_listeners_.end()) listeners = it->second;
  }
  for (const NativeListener& listener : listeners) listener(from, payload);
}

void WebBridge::listen_native(std::string event, NativeListener listener) {
  std::lock_guard lock(mutex_);
  native_listeners_[std::move(event)].push_back(std::move(listener));
}

// Collects the labels first because deliver locks mutex_ itself. It also checks the registration
// again, so a window that stopped listening in between is skipped. Native listeners are not called
// from here.
void WebBridge::emit(std::string_view event, const json::Value& payload) {
  std::vector<std::string> labels;
  {
    std::lock_guard lock(mutex_);
    for (const auto& [label, events] : page_listeners_)
      if (events.count(std::string(event))) labels.push_back(label);
  }
  for (const std::string& label : labels) deliver(label, event, payload);
}

void WebBridge::emit_to(std::string_view label, std::string_view event, const json::Value& payload) {
  deliver(label, event, payload);
}

Status WebBridge::eval_script(std::string_view label, std::string script) {
  if (!host_) return make_error("WINDOW_NOT_FOUND", "no window host");
  // Looking the label up first lets the caller learn of a missing window as an error.
  auto labels = host_->window_labels();
  if (std::find(labels.begin(), labels.end(), label) == labels.end())
    return make_error("WINDOW_NOT_FOUND", "no window labelled " + std::string(label));
  host_->eval_script(label, std::move(script));
  return {};
}

bool WebBridge::page_listens(std::string_view label, std::string_view event) const {
  std::lock_guard lock(mutex_);
  auto it = page_listeners_.find(label);
  return it != page_listeners_.end() && it->second.count(std::string(event)) > 0;
}

std::vector<std::string> WebBridge::window_labels() const { return host_ ? host_->window_labels() : std::vector<std::string>{}; }

}  // namespace vexlo::webhost

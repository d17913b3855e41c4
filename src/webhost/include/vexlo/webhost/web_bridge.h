#pragma once
// Joins a web view host to the command table: serves the application's
// origin from the embedded store, hands page calls to the dispatcher (JSON
// calls by script message, raw-body calls by POST to the ipc scheme),
// checks the host's own operations (events) against the page access policy,
// and delivers replies and events back by evaluating script in the page.
//
// Order of construction: WebBridge, then the host from `host_options()`,
// then `attach(host, dispatcher)`.

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "vexlo/commands/app.h"
#include "vexlo/commands/dispatcher.h"
#include "vexlo/platform/webview.h"
#include "vexlo/webhost/app_context.h"

namespace vexlo::webhost {

inline constexpr std::string_view kIpcScheme = "ipc";
inline constexpr std::string_view kIpcBase = "ipc://localhost/";
inline constexpr std::string_view kInvokeKeyHeader = "Vexlo-Invoke-Key";
// The largest message a page may post, checked before it is parsed: parsing
// costs many times a message's size, and a page must not be able to make
// the program take gigabytes. The largest real message, a long project
// document with its caption pictures for an export, is a few megabytes; the
// raw body of a preview frame, which carries the same, has the same bound.
inline constexpr std::size_t kPageMessageLimit = 64u << 20;
inline constexpr std::string_view kPageMessageTooLarge = "PAGE_MESSAGE_TOO_LARGE";
// A message that is not one JSON object the parser can read (malformed,
// or nested deeper than it descends).
inline constexpr std::string_view kPageMessageUnreadable = "PAGE_MESSAGE_UNREADABLE";

class WebBridge final : public commands::AppHost {
 public:
  // `main_loop` is the loop of the host to come: work for it is held there
  // until the host runs it.
  WebBridge(const AppContext& context, platform::MainLoop& main_loop);

  // The host's options with the bridge's schemes and its events: page
  // messages become calls, a closed window's pages are forgotten, and no
  // window takes a file drop.
  platform::WebviewHostOptions host_options();
  void attach(platform::WebviewHost& host, const commands::Dispatcher& dispatcher);

  // Window options with the bridge's start-of-page script and the default icon.
  platform::WebviewWindowOptions window_options(const WindowDeclaration& declaration) const;
  // Adds the bridge's script to options made elsewhere (windows built in code).
  platform::WebviewWindowOptions with_bridge(platform::WebviewWindowOptions options) const;
  std::string page_url(std::string_view page) const;

  // Events that pages emit to the native side.
  using NativeListener = std::function<void(std::string_view label, const json::Value& payload)>;
  void listen_native(std::string event, NativeListener listener);

  // commands::AppHost
  void emit(std::string_view event, const json::Value& payload) override;
  void emit_to(std::string_view label, std::string_view event, const json::Value& payload) override;
  Status eval_script(std::string_view label, std::string script) override;
  platform::MainLoop& main_loop() override { return main_loop_; }
  std::vector<std::string> window_labels() const override;
  bool page_listens(std::string_view label, std::string_view event) const override;

  const std::string& run_key() const { return run_key_; }

 private:
  class PageEvents;

  void on_message(platform::PageMessage message);
  std::optional<std::uint64_t> id_of_head(std::string_view text) const;
  void forget_pages(std::string_view label);
  void on_ipc_request(platform::WebRequest request, platform::Responder respond);
  void on_app_request(const platform::WebRequest& request, const platform::Responder& respond) const;
  void settle(const std::string& label, const json::Value& id, const commands::Reply& reply);
  commands::Reply host_operation(const std::string& label, std::string_view op, const json::Value& args);
  void deliver(std::string_view label, std::string_view event, const json::Value& payload);
  void deliver_native(std::string_view from, std::string_view event, const json::Value& payload);
  std::string bootstrap_script(std::string_view label) const;

  const AppContext& context_;
  platform::MainLoop& main_loop_;
  std::string run_key_;
  platform::WebviewHost* host_ = nullptr;
  const commands::Dispatcher* dispatcher_ = nullptr;

  mutable std::mutex mutex_;  // guards the two listener maps; never held while calling out
  std::map<std::string, std::set<std::string>, std::less<>> page_listeners_;  // label -> events
  std::map<std::string, std::vector<NativeListener>, std::less<>> native_listeners_;
};

}  // namespace vexlo::webhost

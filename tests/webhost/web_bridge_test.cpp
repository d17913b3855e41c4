// The bridge between pages and the command table, on the headless host:
// who may call, how replies and events reach a page, and raw-body calls.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <chrono>
#include <thread>

#include "vexlo/commands/dispatcher.h"
#include "vexlo/webhost/headless_host.h"
#include "vexlo/webhost/web_bridge.h"
#include "vexlo/webhost/window_hooks.h"

namespace vexlo::webhost {
namespace {

using commands::Mode;
using json::Value;

// Pages are played by hand here: a test passes a message to the bridge's event sink, or a request
// to one of its scheme handlers, and then reads what came back. Replies and events arrive as
// scripts that the headless host records per window, while scheme calls give a response. The
// fixture builds a table of three commands, attaches the bridge to the dispatcher and only then
// creates three windows. Commands may finish on another thread, so scripts() and request() wait
// for a bounded time. Recorded scripts pile up, so tests count them before a step and compare
// afterwards.
class WebBridgeTest : public ::testing::Test {
 protected:
  // Members are built in the order they are declared, not in the order of this list: the bridge
  // needs context and host, and the dispatcher needs table, app and runtime.
  WebBridgeTest()
      : context(generate_app_context(embedded_asset_provider())),
        bridge(context, host.main_loop()),
        app(bridge),
        runtime(1, 1),
        dispatcher(table, app, runtime) {
    // One command for each mode: a JSON reply on Main, raw bytes from Blocking, and a raw request
    // body on Async.
    table.add("get_settings", Mode::Main, []() { return Value{{"theme", "dark"}}; });
    table.add("get_overlay_frame", Mode::Blocking, []() { return commands::Reply::bytes("\x10\x20"); });
    // Echoes what reached it, so a test can check the request from outside. `keyLeaked` tells
    // whether the header with the run key was passed on to the command.
    table.add("recording_webcam_write", Mode::Async, [](const commands::Request& request) -> Result<Value> {
      const commands::RawBody* raw = request.raw();
      if (!raw) return commands::rejection("Webcam requires raw bytes");
      const std::string* position = raw->header("x-vexlo-webcam-position");
      return Value{{"size", raw->bytes.size()}, {"position", position ? *position : "?"},
                   {"keyLeaked", raw->header(kInvokeKeyHeader) != nullptr}};
    });
    options = bridge.host_options();
    bridge.attach(host, dispatcher);
    // The labels matter, since permissions go by window: "main" may listen to events, and
    // "quick-overlay-handoff" may not.
    for (const char* label : {"main", "recording-controls", "quick-overlay-handoff"}) {
      platform::WebviewWindowOptions w;
      w.label = label;
      w.url = bridge.page_url("index.html");
      EXPECT_TRUE(host.create_window(bridge.with_bridge(w)).ok());
    }
  }

  // `page` is the address the message claims to come from; the default is one of the program's own
  // pages, and a test passes another to play a remote one.
  void post(const std::string& label, const Value& message, std::string page = "vexlo://localhost/index.html") {
    options.events->on_message(platform::PageMessage{label, std::move(page), json::to_compact(message)});
  }
  // A well-formed call with the right key. Tests that need a bad one change a field of the result.
  Value message(int id, const char* cmd, Value args = Value::object()) {
    return Value{{"id", id}, {"key", bridge.run_key()}, {"cmd", cmd}, {"args", std::move(args)}};
  }
  // The same envelope with `op` in place of `cmd`, for the bridge's own operations such as
  // event|listen, which are not in the command table.
  Value op(int id, const char* name, Value args) {
    return Value{{"id", id}, {"key", bridge.run_key()}, {"op", name}, {"args", std::move(args)}};
  }
  // The scripts a window got, waiting (bounded) until there are n of them.
  std::vector<std::string> scripts(const std::string& label, std::size_t n) {
    // At most 2000 waits of 5 ms, about ten seconds. It returns what there is even when that is
    // fewer than n, so callers assert the size before they index.
    for (int i = 0; i < 2000 && host.scripts(label).size() < n; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return host.scripts(label);
  }
  // Turns the handler's callback into a plain return value. With no answer in 20 seconds, or no
  // such scheme, the default response comes back and the caller's status check fails.
  platform::WebResponse request(const std::string& scheme, platform::WebRequest req) {
    platform::WebResponse out;
    bool done = false;
    std::mutex m;
    std::condition_variable cv;
    for (auto& [name, handler] : options.schemes)
      if (name == scheme)
        handler(std::move(req), [&](platform::WebResponse r) {
          // Notified with the lock still held, so the waiter cannot return and destroy `cv` while
          // notify_all is running.
          std::lock_guard lock(m);
          out = std::move(r);
          done = true;
          cv.notify_all();
        });
    std::unique_lock lock(m);
    cv.wait_for(lock, std::chrono::seconds(20), [&] { return done; });
    return out;
  }

  // The order is part of the set-up: each object comes after those it is built from, and
  // destruction runs the other way, with the dispatcher gone before the runtime, table and bridge.
  HeadlessWebviewHost host;
  AppContext context;
  WebBridge bridge;
  commands::App app;
  commands::CommandTable table;
  commands::TaskRuntime runtime;
  commands::Dispatcher dispatcher;
  platform::WebviewHostOptions options;
};

// Replies carry the id of their call, and a failed one has false as its second argument. The last
// argument is true for the bytes reply, whose payload is base64: 0x10 0x20 becomes "ECA=".
TEST_F(WebBridgeTest, RepliesSettleTheCallInItsOwnWindow) {
  post("main", message(1, "get_settings"));
  post("main", message(2, "no_such_command"));
  post("main", message(3, "get_overlay_frame"));
  auto got = scripts("main", 3);
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0], R"(window.__VEXLO_IPC__&&window.__VEXLO_IPC__.settle(1,true,{"theme":"dark"},false);)");
  EXPECT_EQ(got[1], R"(window.__VEXLO_IPC__&&window.__VEXLO_IPC__.settle(2,false,{"code":"COMMAND_NOT_FOUND","message":"Command no_such_command not found"},false);)");
  EXPECT_EQ(got[2], R"(window.__VEXLO_IPC__&&window.__VEXLO_IPC__.settle(3,true,"ECA=",true);)");
  EXPECT_TRUE(host.scripts("recording-controls").empty());
}

// One call has a wrong key, one a remote address, and one a host that merely begins with
// "localhost", which a prefix comparison would let through. All three are told the same, so the
// reply does not say which check failed.
TEST_F(WebBridgeTest, CallsWithoutTheRunKeyOrFromRemotePagesAreRefused) {
  Value wrong = message(7, "get_settings");
  wrong["key"] = "guess";
  post("main", wrong);
  post("main", message(8, "get_settings"), "https://example.com/index.html");
  post("main", message(9, "get_settings"), "vexlo://localhost.evil/index.html");
  auto got = scripts("main", 3);
  ASSERT_EQ(got.size(), 3u);
  for (const std::string& s : got) EXPECT_NE(s.find(",false,\"IPC call refused\",false)"), std::string::npos) << s;
  // Malformed messages get nothing at all.
  options.events->on_message(platform::PageMessage{"main", "vexlo://localhost/", "not json"});
  // Valid JSON, but with neither an id to settle nor a key.
  options.events->on_message(platform::PageMessage{"main", "vexlo://localhost/", R"({"cmd":"get_settings"})"});
  EXPECT_EQ(host.scripts("main").size(), 3u);
}

// A message over the limit is refused before it is parsed, so a page cannot
// make the program take many times its size; a long project document, and
// one at the limit itself, still go through.
TEST_F(WebBridgeTest, AMessageOverTheLimitIsRefusedUnread) {
  struct Case {
    std::size_t size;
    bool many_items;  // the costliest form to parse: an array of small items
    bool answered;
  };
  // The limit is inclusive: a message of exactly kPageMessageLimit bytes is answered, and one byte
  // more is refused.
  const std::vector<Case> cases{{5u << 20, false, true}, {kPageMessageLimit, false, true},
                                {kPageMessageLimit + 1, true, false}};
  int id = 20;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    ++id;
    // Written out as the page writes it, the id first and then the key.
    std::string text = "{\"id\":" + std::to_string(id) + ",\"key\":" + json::quote(bridge.run_key()) +
                       ",\"cmd\":\"get_settings\",\"args\":{\"pad\":";
    if (c.many_items) {
      // Fills up to 4 bytes short of the size, which the closing "0]}}" takes. Items are 2 bytes
      // long, so an odd remainder gets one space: from 61 towards 100, the items stop at 95, a
      // space makes 96, and the end makes 100.
      text += '[';
      while (text.size() + 6 <= c.size) text += "0,";
      while (text.size() + 4 < c.size) text += ' ';
      text += "0]}}";
    } else {
      text += '"';
      // Leaves 3 bytes for the closing quote and the two braces.
      text.append(c.size - text.size() - 3, 'x');
      text += "\"}}";
    }
    ASSERT_EQ(text.size(), c.size);
    // Taken after the text is built, so its own memory is already in the peak and the difference
    // shows what handling the message added.
    struct rusage before {};
    getrusage(RUSAGE_SELF, &before);
    const std::size_t seen = host.scripts("main").size();
    options.events->on_message(platform::PageMessage{"main", "vexlo://localhost/index.html", std::move(text)});
    auto got = scripts("main", seen + 1);
    ASSERT_EQ(got.size(), seen + 1);
    const std::string expected = c.answered ? ",true,{\"theme\":\"dark\"},false);"
                                            : ",false,\"" + std::string(kPageMessageTooLarge) + "\",false);";
    EXPECT_NE(got.back().find("settle(" + std::to_string(id) + expected), std::string::npos) << got.back();
    if (!c.answered) {
      struct rusage after {};
      getrusage(RUSAGE_SELF, &after);
      // ru_maxrss is in kilobytes on Linux, hence the factor of 1024. Parsing this many small
      // items would raise the peak by more than the limit.
      EXPECT_LT(static_cast<std::uint64_t>(after.ru_maxrss - before.ru_maxrss) * 1024, kPageMessageLimit);
    }
  }
}

// Every message of one of our pages is answered, so that the page's call
// settles: one too deep for the parser, one that is not JSON past its head
// and one over the limit each get a refusal whose code the page can act on.
TEST_F(WebBridgeTest, AnUnreadableMessageIsAnsweredWithACode) {
  const std::string head = "{\"id\":";
  const std::string key = ",\"key\":" + json::quote(bridge.run_key()) + ",\"cmd\":\"get_settings\",\"args\":";
  // Balanced brackets, so this is valid JSON that fails by its depth alone.
  std::string deep = std::string(1000, '[') + std::string(1000, ']');
  // The padding alone is as long as the limit, so the envelope around it takes the message over.
  std::string oversized(kPageMessageLimit, ' ');
  const std::vector<std::pair<std::string, std::string_view>> cases{
      {"{\"pad\":" + deep + "}}", kPageMessageUnreadable},
      {"{\"pad\":[1,2,}}", kPageMessageUnreadable},
      {"{\"pad\":\"" + oversized + "\"}}", kPageMessageTooLarge},
  };
  int id = 40;
  for (const auto& [args, code] : cases) {
    SCOPED_TRACE(code);
    ++id;
    const std::size_t seen = host.scripts("main").size();
    options.events->on_message(
        platform::PageMessage{"main", "vexlo://localhost/index.html", head + std::to_string(id) + key + args});
    auto got = scripts("main", seen + 1);
    ASSERT_EQ(got.size(), seen + 1) << "no answer";
    EXPECT_NE(got.back().find("settle(" + std::to_string(id) + ",false,\"" + std::string(code) + "\",false);"),
              std::string::npos)
        << got.back().substr(0, 200);
  }
  // A remote page's unreadable message is told nothing.
  const std::size_t seen = host.scripts("main").size();
  // The key is right here, so the address alone decides. A readable call from a remote page does
  // get a refusal, as the earlier test shows.
  options.events->on_message(
      platform::PageMessage{"main", "https://example.com/index.html", head + "50" + key + "{\"pad\":" + deep + "}}"});
  EXPECT_EQ(host.scripts("main").size(), seen);
}

// A destroyed window's pages listen no more; the bridge itself takes no
// file drop, so a drag stays with the page.
TEST_F(WebBridgeTest, AClosedWindowIsForgottenAndNoDropIsTaken) {
  // The listener is looked up straight after the post, so an operation has to take effect before
  // on_message returns.
  post("main", op(1, "event|listen", {{"event", "settings-changed"}}));
  EXPECT_TRUE(bridge.page_listens("main", "settings-changed"));
  options.events->on_window_closed("main");
  EXPECT_FALSE(bridge.page_listens("main", "settings-changed"));
  EXPECT_FALSE(options.events->takes_file_drops());
}

// Follows one event through listening, delivery and unlistening, with a window that may not listen
// beside it, and then sends an event from a page to native code.
TEST_F(WebBridgeTest, EventsReachOnlyWindowsThatListenAndThePolicyDecidesWhoMay) {
  post("main", op(1, "event|listen", {{"event", "settings-changed"}}));
  post("quick-overlay-handoff", op(1, "event|listen", {{"event", "settings-changed"}}));
  EXPECT_EQ(host.scripts("quick-overlay-handoff").back(),
            R"(window.__VEXLO_IPC__&&window.__VEXLO_IPC__.settle(1,false,"event|listen not allowed on window \"quick-overlay-handoff\"",false);)");
  std::vector<std::string> heard;
  // A native listener gets the label of the sending window along with the payload; both are joined
  // into one string for the comparison.
  bridge.listen_native("recording-launcher-handoff-painted",
                       [&](std::string_view from, const Value& payload) { heard.push_back(std::string(from) + json::to_compact(payload)); });

  app.emit("settings-changed", Value{{"theme", "light"}});
  EXPECT_EQ(host.scripts("main").back(),
            R"(window.__VEXLO_IPC__&&window.__VEXLO_IPC__.event("settings-changed",{"theme":"light"});)");
  EXPECT_EQ(host.scripts("recording-controls").size(), 0u);
  // The one script is the refusal from above, so the event itself did not arrive.
  EXPECT_EQ(host.scripts("quick-overlay-handoff").size(), 1u);

  post("recording-controls", op(2, "event|emit", {{"event", "recording-launcher-handoff-painted"}, {"payload", {{"token", "t1"}}}}));
  EXPECT_EQ(heard, std::vector<std::string>{R"(recording-controls{"token":"t1"})"});

  post("main", op(3, "event|unlisten", {{"event", "settings-changed"}}));
  // Counted after the unlisten reply has been recorded, so only a delivered event could raise the
  // number.
  std::size_t before = host.scripts("main").size();
  app.emit("settings-changed", Value{{"theme", "dark"}});
  EXPECT_EQ(host.scripts("main").size(), before);

  post("main", op(4, "window|set_size", Value::object()));
  // The quotes around the label are escaped because the message stands inside a string literal of
  // the script.
  EXPECT_NE(host.scripts("main").back().find("window|set_size not allowed on window \\\"main\\\""), std::string::npos);
}

// A raw call names its command in the address and carries key and position as headers, with the
// bytes as the body. The variants below each change a copy of the good request.
TEST_F(WebBridgeTest, RawBodyCallsGoThroughTheIpcScheme) {
  platform::WebRequest req;
  req.url = "ipc://localhost/recording_webcam_write";
  req.method = "POST";
  req.headers = {{"Vexlo-Invoke-Key", bridge.run_key()}, {"x-vexlo-webcam-position", "128"}};
  req.body = std::string(64, 'w');
  req.window_label = "recording-controls";
  req.page_url = "vexlo://localhost/recording-overlay.html";
  platform::WebResponse ok = request("ipc", req);
  EXPECT_EQ(ok.status, 200);
  EXPECT_EQ(ok.content_type, "application/json");
  // The keys come out sorted by name, not in the order the command wrote them.
  EXPECT_EQ(ok.body, R"({"keyLeaked":false,"position":"128","size":64})");

  platform::WebRequest unknown = req;
  unknown.url = "ipc://localhost/nle_write_webcam_chunk";
  platform::WebResponse missing = request("ipc", unknown);
  EXPECT_EQ(missing.status, 400);
  EXPECT_EQ(missing.body, R"({"code":"COMMAND_NOT_FOUND","message":"Command nle_write_webcam_chunk not found"})");

  platform::WebRequest keyless = req;
  keyless.headers = {{"x-vexlo-webcam-position", "0"}};
  EXPECT_EQ(request("ipc", keyless).status, 403);

  // A browser's preflight does not carry the values of custom headers, so it has to be answered
  // without the key.
  platform::WebRequest preflight = req;
  preflight.method = "OPTIONS";
  preflight.headers.clear();
  EXPECT_EQ(request("ipc", preflight).status, 204);

  // The same command called with JSON is refused by its body.
  post("recording-controls", message(5, "recording_webcam_write", {{"bytes", "x"}}));
  // The command is Async, so its refusal may come later than the post.
  auto got = scripts("recording-controls", 1);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0], R"(window.__VEXLO_IPC__&&window.__VEXLO_IPC__.settle(5,false,"Webcam requires raw bytes",false);)");
}

// The declared windows start from the app's configuration. The first start script brings the run
// key and the window's label, which the page's calls depend on; the overlay gets a second one
// after it.
TEST_F(WebBridgeTest, DeclaredWindowsGetThePageAddressAndStartOfPageScripts) {
  platform::WebviewWindowOptions main = bridge.window_options(*find_window(context.config, "main"));
  EXPECT_EQ(main.url, "vexlo://localhost/index.html");
  EXPECT_EQ(main.min_width, 900.0);
  // Drops on the settings window reach its page; on the capture overlay the host takes them.
  EXPECT_FALSE(main.take_file_drops);
  ASSERT_EQ(main.init_scripts.size(), 1u);
  EXPECT_NE(main.init_scripts[0].find(bridge.run_key()), std::string::npos);
  EXPECT_NE(main.init_scripts[0].find("\"label\":\"main\""), std::string::npos);
  platform::WebviewWindowOptions overlay = bridge.window_options(*find_window(context.config, "overlay-0"));
  EXPECT_EQ(overlay.url, "vexlo://localhost/overlay.html");
  EXPECT_TRUE(overlay.take_file_drops);
  ASSERT_EQ(overlay.init_scripts.size(), 2u);
  EXPECT_EQ(overlay.init_scripts[1], overlay_flag_script());
}

// The bare root must give an HTML page, and a page load carries no run key. The headers are
// searched by name, so their order and number do not matter.
TEST_F(WebBridgeTest, PagesAreServedUnderTheAppScheme) {
  platform::WebRequest req;
  req.url = "vexlo://localhost/";
  req.method = "GET";
  platform::WebResponse page = request("vexlo", req);
  EXPECT_EQ(page.status, 200);
  EXPECT_EQ(page.content_type, "text/html");
  bool policy = false;
  for (const auto& [name, value] : page.headers) policy |= name == "Content-Security-Policy";
  EXPECT_TRUE(policy);
}

}  // namespace
}  // namespace vexlo::webhost

// One headless browser page of the render size: every request of the page
// is answered from the render folder under the reserved host and any other
// is refused, dialogs are dismissed, downloads denied and stray pages
// closed; the page is driven through the capture helper of the injected
// script.
#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <thread>

#include "duration_notation.h"
#include "html_render.h"
#include "vexlo/core/base64.h"
#include "vexlo/core/bounded_read.h"
#include "vexlo/core/json_fields.h"
#include "vexlo/core/text.h"
#include "vexlo/core/unique_fd.h"

namespace vexlo::nle::motion {
namespace {

using Clock = std::chrono::steady_clock;
// 256 MiB, the bound read_served_file passes for one file; when the bounded read reports an error,
// the page gets a 404.
constexpr std::uint64_t kServedFileLimit = 268435456;
constexpr std::string_view kPngDataUrl = "data:image/png;base64,";
// An exception whose text holds this word is blamed on the template instead of on the capture; see
// page_exception.
constexpr std::string_view kContractMarker = "VEXLO_CONTRACT";
constexpr std::size_t kExceptionTextLimit = 600;
constexpr std::size_t kDevtoolsReplyLimit = 400;

// The browser switches of a render session, one argument each: the
// drawElement canvas on, background throttling off, and no name
// resolution, proxy or background service that could reach the network.
const std::vector<std::string> kSessionSwitches = {
    "--enable-features=CanvasDrawElement",
    "--disable-features=CalculateNativeWinOcclusion,ApplyNativeOcclusionToCompositor,AutofillServerCommunication,"
    "MediaRouter,OptimizationHints,Translate,BackForwardCache",
    "--disable-backgrounding-occluded-windows",
    "--disable-renderer-backgrounding",
    "--disable-background-timer-throttling",
    "--host-resolver-rules=MAP * ~NOTFOUND",
    "--proxy-server=http://127.0.0.1:9",
    "--proxy-bypass-list=<-loopback>",
    "--force-webrtc-ip-handling-policy=disable_non_proxied_udp",
    "--disable-background-networking",
    "--disable-component-update",
    "--disable-sync",
    "--disable-domain-reliability",
    "--no-pings",
    "--force-color-profile=srgb",
    "--disable-lcd-text"};

Error err(MotionErrorKind kind, std::string message) { return motion_error(kind, std::move(message)); }

// How long one wait may take, and the limit its failure names.
struct Wait {
  // A fixed point in time rather than a duration, so several calls given the same Wait share one
  // time budget and a slow early call leaves less for the later ones.
  Clock::time_point deadline;
  // Kept beside the deadline because the time remaining at failure would not tell the reader which
  // limit applied.
  std::chrono::nanoseconds limit;
};

// The clock starts here, so build the Wait right before the work it covers. The steady clock keeps
// changes of the system time from moving the deadline.
Wait wait_of(std::chrono::milliseconds limit) { return {Clock::now() + limit, limit}; }

// A browser failure as the motion error the caller reports.
Error browser_failure(const Error& e, const std::string& label, std::chrono::nanoseconds limit) {
  // A stop requested by the caller carries no text or label; HtmlRenderSession::start recognises
  // the Cancelled kind and hands it on unchanged.
  if (e.code == platform::kBrowserStoppedCode) return motion_error(MotionErrorKind::Cancelled, "");
  if (e.code == platform::kBrowserTimeoutCode)
    return err(MotionErrorKind::Timeout, label + ": no answer within " + duration_notation(limit));
  return err(MotionErrorKind::Webview, label + ": browser process failed: " + e.message);
}

// After the page crashed every call fails at once, under its own label.
Error page_crashed(const std::string& label) {
  return err(MotionErrorKind::Webview, label + ": browser process failed: the page crashed");
}

// Picks the content type from what follows the last dot, ignoring case: "/img/A.PNG" gives
// image/png. A name without a dot, or with an ending that is not in the table, becomes
// application/octet-stream.
std::string mime_of(const std::string& name) {
  const auto dot = name.rfind('.');
  const std::string ext = dot == std::string::npos ? "" : ascii_lower(name.substr(dot + 1));
  // Endings are stored in lower case and without the dot, as the comparison below expects; an
  // entry written differently would not match.
  static const std::pair<const char*, const char*> kTypes[] = {
      {"html", "text/html; charset=utf-8"}, {"htm", "text/html; charset=utf-8"},
      {"js", "text/javascript"},            {"mjs", "text/javascript"},
      {"css", "text/css"},                  {"json", "application/json"},
      {"svg", "image/svg+xml"},             {"png", "image/png"},
      {"jpg", "image/jpeg"},                {"jpeg", "image/jpeg"},
      {"webp", "image/webp"},               {"gif", "image/gif"},
      {"avif", "image/avif"},               {"woff", "font/woff"},
      {"woff2", "font/woff2"},              {"ttf", "font/ttf"},
      {"otf", "font/otf"}};
  for (const auto& [e, type] : kTypes)
    if (ext == e) return type;
  return "application/octet-stream";
}

// Numbers of the viewport message in their shortest form: 1280, 1.25.
std::string shortest(double v) {
  // Finiteness and size are tested before the cast because converting a double that long long
  // cannot hold is undefined. NaN, infinities, fractions and values from 1e15 up go to the general
  // formatter.
  if (std::isfinite(v) && v == std::floor(v) && std::fabs(v) < 1e15) return std::to_string(static_cast<long long>(v));
  return json::format_f64(v);
}

// Returns 0 to 15, or -1 for a character that is no hex digit; callers must rule out -1 before
// doing arithmetic with the result.
int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The file under `folder` that a path of the reserved host names, opened
// component by component without following links; nothing when the path
// is not a plain relative path or names no regular file.
std::optional<std::string> read_served_file(const std::filesystem::path& folder, std::string_view path) {
  // Decoding comes before the path is split and checked, so "%2e%2e" is judged as ".." and "%2F"
  // as a separator. It is done once: "%252e" becomes the literal text "%2e" and is not decoded
  // again.
  std::string decoded;
  for (std::size_t i = 0; i < path.size(); ++i) {
    // Both digits must lie inside the path and be hex. Otherwise the percent sign is kept as an
    // ordinary character, so "100%" stays "100%".
    if (path[i] == '%' && i + 2 < path.size() + 0 && hex_digit(path[i + 1]) >= 0 && hex_digit(path[i + 2]) >= 0) {
      // For "%41" this is 4 * 16 + 1 = 65, the letter A.
      decoded.push_back(static_cast<char>(hex_digit(path[i + 1]) * 16 + hex_digit(path[i + 2])));
      // Skips the two digits; the loop's own increment then steps past the percent sign.
      i += 2;
    } else {
      decoded.push_back(path[i]);
    }
  }
  if (decoded.empty() || decoded.front() != '/') return std::nullopt;
  std::vector<std::string> parts;
  // The bound includes decoded.size() so that a trailing slash yields one last empty part and is
  // rejected. "/a/b" gives "a" and "b"; "/", "/a/" and "/a//b" give nothing.
  for (std::size_t at = 1; at <= decoded.size();) {
    // With no further slash, find returns npos, and min turns that into the end of the string.
    const std::size_t slash = std::min(decoded.find('/', at), decoded.size());
    const std::string part = decoded.substr(at, slash - at);
    // An embedded NUL has to go because c_str() below would end the name there, and a different
    // file from the one checked would be opened.
    if (part.empty() || part == "." || part == ".." || part.find('\\') != std::string::npos ||
        part.find('\0') != std::string::npos)
      return std::nullopt;
    parts.push_back(part);
    at = slash + 1;
  }
  // The render folder is opened without O_NOFOLLOW, so it may itself be reached through a link;
  // the restriction applies to the components below it, which come from the page.
  fs::UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir.valid()) return std::nullopt;
  // Walks the parent folders and leaves the last part for the read. parts has at least one element
  // here, because an empty path has already been turned away.
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    // Opening relative to the descriptor in hand, not by a joined path, means a folder renamed or
    // swapped during the walk cannot redirect the components already passed.
    fs::UniqueFd next(::openat(dir.get(), parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!next.valid()) return std::nullopt;
    dir = std::move(next);
  }
  auto bytes = fs::read_at_bounded(dir.get(), parts.back(), kServedFileLimit);
  if (!bytes.ok()) return std::nullopt;
  return std::move(*bytes);
}

// What a page exception says: its description, else its text, cut to a
// quotable length.
std::string exception_text(const json::Value& details) {
  // Points into details instead of copying, so it is valid while details lives; the return
  // statement makes the copy.
  const json::Value* description = nullptr;
  if (auto ex = details.find("exception"); ex != details.end()) {
    if (auto d = ex->find("description"); d != ex->end() && d->is_string()) description = &*d;
  }
  if (description == nullptr) {
    if (auto t = details.find("text"); t != details.end() && t->is_string()) description = &*t;
  }
  // When neither field holds a string the text is the plain word "exception", so the message is
  // not left empty.
  return cut_utf8_with_ellipsis(description ? description->get<std::string>() : "exception", kExceptionTextLimit);
}


// The page's clock, language and look fixed, whatever the machine's: the
// time zone and the transparent background must hold, the rest is kept
// when the browser offers it.
struct EmulationOverride {
  // The DevTools method name, which also serves as the label in error messages.
  const char* method;
  // JSON text, parsed at the moment the override is applied; it must be well formed.
  const char* params;
  // When false, a failed call is dropped and the remaining overrides are still applied; when true,
  // the failure ends open.
  bool required;
};
constexpr EmulationOverride kEmulationOverrides[] = {
    {"Emulation.setTimezoneOverride", R"({"timezoneId":"UTC"})", true},
    {"Emulation.setLocaleOverride", R"({"locale":"en-US"})", false},
    {"Emulation.setEmulatedMedia",
     R"({"features":[{"name":"prefers-color-scheme","value":"light"},)"
     R"({"name":"prefers-reduced-motion","value":"no-preference"}]})",
     false},
    {"Emulation.setAutoDarkModeOverride", R"({"enabled":false})", false},
    {"Emulation.setDefaultBackgroundColorOverride", R"({"color":{"r":0,"g":0,"b":0,"a":0}})", true},
};

// Every permission a page could ask for is refused up front, so no prompt
// can wait on an answer; names this browser does not know are skipped.
constexpr const char* kDeniedPermissions[] = {
    "geolocation",     "notifications",  "camera",           "microphone",      "midi",
    "clipboard-read",  "clipboard-write", "background-sync", "persistent-storage", "screen-wake-lock",
    "idle-detection",  "local-fonts",    "window-management", "display-capture", "storage-access",
    "payment-handler", "accelerometer",  "gyroscope",        "magnetometer",    "sensors"};

// Owns the browser process and its profile folder for one render. The order is open, then load,
// then frame for each picture; load may be repeated with another folder or script. Events from the
// browser change loaded_, crashed_ and stray_targets_ and answer page requests, so these can
// change while a call or a pump is waiting. The event handler holds this object's address, so the
// object must stay where it was created.
class BrowserSession final : public HtmlRenderSession {
 public:
  BrowserSession(std::unique_ptr<platform::HeadlessBrowser> browser, HtmlSessionOptions options)
      : browser_(std::move(browser)), options_(std::move(options)) {}

  ~BrowserSession() override {
    // The process is ended before its profile is deleted, since a running browser could still
    // write files there.
    browser_->terminate(std::chrono::seconds(8));
    std::error_code ec;
    // The error_code form keeps a failed deletion from throwing out of the destructor; the result
    // is ignored.
    std::filesystem::remove_all(options_.profile_folder, ec);
  }

  // Runs once, before load. The calls made here directly share the start-up time, while the
  // emulation overrides at the end take an operation time each. A failure leaves the session half
  // prepared, and start then destroys it.
  Result<bool> open(const StopCheck& stop) {
    // Installed before the first call because target discovery announces existing pages through
    // events, and those must reach stray_targets_.
    browser_->set_event_handler([this](const json::Value& event) { on_event(event); });
    const Wait deadline = wait_of(options_.startup_timeout);
    VX_TRY(call("Target.setDiscoverTargets", {{"discover", true}}, "", deadline, stop, "start-up"));
    VX_TRY(call("Browser.setDownloadBehavior", {{"behavior", "deny"}}, "", deadline, stop, "start-up"));
    // The version is informative: if the call fails, browser_version_ stays empty and start-up
    // goes on.
    if (auto v = call("Browser.getVersion", json::Value::object(), "", deadline, stop, "start-up"); v.ok())
      browser_version_ = v->value("product", "");
    VX_ASSIGN_OR_RETURN(auto target,
                        call("Target.createTarget", {{"url", "about:blank"}}, "", deadline, stop, "start-up"));
    // Until this assignment on_event cannot tell our page from the others, so the announcement of
    // our own page may have landed in stray_targets_ too. The loop below therefore compares ids
    // before closing anything.
    target_id_ = (target).value("targetId", "");
    // With flatten set, the page is addressed by putting its session id on ordinary messages.
    // Calls with an empty session go to the browser itself, those with session_ to the page.
    VX_ASSIGN_OR_RETURN(auto attached, call("Target.attachToTarget", {{"targetId", target_id_}, {"flatten", true}}, "",
                                            deadline, stop, "start-up"));
    session_ = (attached).value("sessionId", "");
    // Pages the browser opened by itself are closed: only ours renders.
    for (const std::string& stray : stray_targets_)
      if (stray != target_id_) (void)browser_->send("Target.closeTarget", {{"targetId", stray}}, "");
    stray_targets_.clear();
    // Run in this order while the page is still about:blank. Request interception in particular
    // must be on before load navigates, or the first request would go past serve.
    const json::Value steps[][2] = {
        {"Page.enable", json::Value::object()},
        {"Inspector.enable", json::Value::object()},
        {"Emulation.setDeviceMetricsOverride",
         {{"width", options_.width}, {"height", options_.height}, {"deviceScaleFactor", 1}, {"mobile", false}}},
        {"Fetch.enable", {{"patterns", json::Value::array({{{"urlPattern", "*"}, {"requestStage", "Request"}}})}}},
        {"Page.setBypassCSP", {{"enabled", options_.bypass_page_policy}}},
    };
    for (const auto& step : steps)
      VX_TRY(call(step[0].get<std::string>(), step[1], session_, deadline, stop, "start-up"));
    // serve compares the frame of each document request with this id to tell the page's own
    // navigation from that of a nested frame, so it has to be known before load navigates.
    if (auto frames = call("Page.getFrameTree", json::Value::object(), session_, deadline, stop, "start-up"); frames.ok())
      main_frame_ = frames->value("frameTree", json::Value::object()).value("frame", json::Value::object()).value("id", "");
    for (const char* name : kDeniedPermissions)
      (void)call("Browser.setPermission", {{"permission", {{"name", name}}}, {"setting", "denied"}}, "", deadline, stop,
                 "start-up");
    return apply_emulation_overrides(stop);
  }

  // Each override has the operation time of its own; one that may fail
  // still leaves a stop or a crashed page for the next call to see.
  Result<bool> apply_emulation_overrides(const StopCheck& stop) {
    for (const EmulationOverride& o : kEmulationOverrides) {
      // Parsed afresh from the table's text, with a new deadline, so a slow override takes no time
      // from the next one.
      auto r = call(o.method, json::Value::parse(o.params), session_, wait_of(options_.op_timeout), stop, o.method);
      if (!r.ok() && o.required) return r.error();
    }
    return true;
  }

  // Points the session at a folder, navigates, checks the viewport and settles how frames are
  // captured. It must succeed before frame is called, since frame relies on the helper object in
  // the page and on capture_.
  Result<TemplateLoadInfo> load(const std::filesystem::path& folder, const std::string& script, CaptureMode mode,
                                const StopCheck& stop) override {
    // Each step has the operation time of its own: the script, the
    // navigation (the page's load included) and the background.
    Wait deadline = wait_of(options_.op_timeout);
    // Registered scripts stay in force for later documents, so on a repeated load the former one
    // is removed; otherwise both would run in the new page.
    if (!script_id_.empty())
      (void)call("Page.removeScriptToEvaluateOnNewDocument", {{"identifier", script_id_}}, session_, deadline, stop,
                 "Page.removeScriptToEvaluateOnNewDocument");
    // Cleared before the new script is added, so a failure there does not leave an id behind that
    // the next load would try to remove again.
    script_id_.clear();
    // Must come before the navigation: a script registered this way runs in documents created
    // afterwards, not in the one already open.
    VX_ASSIGN_OR_RETURN(auto added, call("Page.addScriptToEvaluateOnNewDocument", {{"source", script}}, session_,
                                         deadline, stop, "inject script"));
    script_id_ = (added).value("identifier", "");
    // Set ahead of the navigation because serve reads files from here, and refuses requests while
    // it is empty.
    folder_ = folder;
    deadline = wait_of(options_.op_timeout);
    (void)call("Network.clearBrowserCache", json::Value::object(), session_, deadline, stop, "Network.clearBrowserCache");
    // Reset just before navigating, so a load event from the previous document does not count as
    // this one's.
    loaded_ = false;
    VX_ASSIGN_OR_RETURN(auto navigated,
                        call("Page.navigate", {{"url", std::string("https://") + kMotionHost + "/index.html"}},
                             session_, deadline, stop, "template navigation"));
    // A navigation that fails can still be a successful DevTools call; the failure then stands in
    // errorText and must be looked for.
    if (auto text = navigated.find("errorText"); text != navigated.end() && text->is_string() && !text->empty())
      return err(MotionErrorKind::Template, "template navigation failed (" + text->get<std::string>() + ")");
    // Uses the same deadline as the navigate call, so the reply and the load event together have
    // one operation time.
    VX_TRY(pump_until([this] { return loaded_; }, deadline, stop, "template navigation"));
    deadline = wait_of(options_.op_timeout);
    VX_TRY(call("Emulation.setDefaultBackgroundColorOverride", {{"color", {{"r", 0}, {"g", 0}, {"b", 0}, {"a", 0}}}},
                session_, deadline, stop, "Emulation.setDefaultBackgroundColorOverride"));
    // The time given to prepare is the operation time less 1000, but at least 500: 10000 gives
    // 9000, and 1200 gives 500 instead of 200. With the longer value the page's limit lies a
    // second inside the wait of evaluate.
    const auto op_ms = std::max<std::int64_t>(500, std::max<std::int64_t>(0, options_.op_timeout.count() - 1000));
    VX_ASSIGN_OR_RETURN(auto prepared, evaluate("window.__vexloCapture.prepare(" + std::to_string(op_ms) + ")", stop));
    const json::Value& info = prepared;
    // A missing or non-numeric field reads as 0, which fails the viewport check below instead of
    // passing unnoticed.
    auto number = [&](const char* key) -> double {
      auto it = info.find(key);
      return it != info.end() && it->is_number() ? it->get<double>() : 0.0;
    };
    const double dpr = number("dpr"), inner_w = number("innerWidth"), inner_h = number("innerHeight");
    if (std::fabs(dpr - 1) > 0.000001 || inner_w != options_.width || inner_h != options_.height)
      return err(MotionErrorKind::Webview, "viewport is " + shortest(inner_w) + "x" + shortest(inner_h) + "@" +
                                               shortest(dpr) + ", expected " +
                                               std::to_string(options_.width) + "x" + std::to_string(options_.height) +
                                               "@1");
    const auto draw = info.find("drawElement");
    const bool offered = draw != info.end() && draw->is_boolean() && draw->get<bool>();
    // Starts from screenshots on each load, so a choice made for an earlier template does not
    // carry over. Auto stays here when drawElement is not offered; an explicit DrawElement request
    // fails instead.
    capture_ = CaptureMode::Screenshot;
    if (mode == CaptureMode::DrawElement && !offered)
      return err(MotionErrorKind::Webview, "canvas.drawElementImage is unavailable in this WebView2 runtime");
    if ((mode == CaptureMode::Auto || mode == CaptureMode::DrawElement) && offered) {
      VX_ASSIGN_OR_RETURN(auto set, evaluate("window.__vexloCapture.setupDrawElement()", stop));
      if (!set.is_boolean() || !set.get<bool>())
        return err(MotionErrorKind::Capture, "drawElement canvas setup failed");
      // Changed after the canvas setup has succeeded, because from then on frame expects the page
      // to return the image itself.
      capture_ = CaptureMode::DrawElement;
    }
    TemplateLoadInfo out;
    out.capture = capture_;
    // A key that is absent or not a number leaves its field of out as it was constructed.
    for (auto [key, slot] : {std::pair{"fps", &out.fps}, std::pair{"width", &out.width}, std::pair{"height", &out.height}})
      if (auto it = info.find(key); it != info.end() && it->is_number()) *slot = it->get<double>();
    // Accepts whole, non-negative numbers that fit 32 bits, so the cast loses nothing; -1, 30.5
    // and 4294967296 leave the duration unset.
    if (auto it = info.find("durationFrames");
        it != info.end() && it->is_number_unsigned() && it->get<std::uint64_t>() <= 0xFFFFFFFFull)
      out.duration_frames = static_cast<std::uint32_t>(it->get<std::uint64_t>());
    return out;
  }

  // Brings the page to one frame and returns its PNG bytes. In DrawElement mode the value of the
  // expression is the picture; in Screenshot mode that value is ignored and a second call takes
  // the picture, with an operation time of its own.
  Result<std::string> frame(std::uint32_t index, const StopCheck& stop) override {
    const std::string expression = "window.__vexloCapture.frame(" + std::to_string(index) + ")";
    auto result = evaluate(expression, stop);
    // A timeout gets one more try with a fresh operation time. Other errors are final, and there
    // is no second try once the page has crashed or the caller wants to stop.
    if (!result.ok() && motion_error_kind(result.error()) == MotionErrorKind::Timeout && !crashed_ && !stop())
      result = evaluate(expression, stop);
    VX_TRY(result);
    const std::string empty = "frame " + std::to_string(index) + ": empty capture";
    std::string base64;
    if (capture_ == CaptureMode::DrawElement) {
      if (!result->is_string()) return err(MotionErrorKind::Capture, empty);
      const std::string& url = result->get_ref<const std::string&>();
      // A data URL that is nothing but its prefix has no picture in it, so it counts as empty and
      // is not passed to the decoder.
      if (!url.starts_with(kPngDataUrl) || url.size() == kPngDataUrl.size()) return err(MotionErrorKind::Capture, empty);
      base64 = url.substr(kPngDataUrl.size());
    } else {
      VX_ASSIGN_OR_RETURN(
          auto shot,
          call("Page.captureScreenshot",
               {{"format", "png"}, {"fromSurface", true}, {"captureBeyondViewport", false}, {"optimizeForSpeed", true}},
               session_, wait_of(options_.op_timeout), stop, "Page.captureScreenshot"));
      auto data = shot.find("data");
      if (data == shot.end() || !data->is_string()) return err(MotionErrorKind::Capture, empty);
      base64 = data->get<std::string>();
    }
    auto png = decode_base64_strict(base64);
    if (!png.ok())
      return err(MotionErrorKind::Capture, "frame " + std::to_string(index) + ": bad base64: " + png.error().message);
    return std::move(*png);
  }

  Result<std::uint32_t> paint_timeouts(const StopCheck& stop) override {
    VX_ASSIGN_OR_RETURN(auto value, evaluate("window.__vexloCapture.stats().paintTimeouts", stop));
    // Anything but an unsigned number counts as 0, so an odd value in the page's statistics does
    // not fail the render.
    return value.is_number_unsigned() ? static_cast<std::uint32_t>(value.get<std::uint64_t>()) : 0u;
  }

  CaptureMode capture() const override { return capture_; }
  std::uint32_t width() const override { return options_.width; }
  std::uint32_t height() const override { return options_.height; }
  int browser_pid() const override { return browser_->pid(); }
  const std::string& browser_version() const override { return browser_version_; }

  // A page expression awaited and returned by value. Contract failures of
  // the template are the template's fault, the rest the page's.
  Result<json::Value> evaluate(const std::string& expression, const StopCheck& stop) override {
    return evaluate_in_page(expression, stop);
  }

 private:
  // The common route for DevTools calls whose result matters; it turns the browser's errors into
  // motion errors. Calls made from event handling use send instead, which does not wait for the
  // reply here.
  Result<json::Value> call(const std::string& method, const json::Value& params, const std::string& session,
                           const Wait& wait, const StopCheck& stop, const std::string& label) {
    // Start-up calls share one label, so the method is added to tell them apart: "start-up
    // (Page.enable)".
    const std::string named = label == "start-up" ? label + " (" + method + ")" : label;
    if (crashed_) return page_crashed(named);
    auto result = browser_->call(method, params, session, wait.deadline, stop);
    // Checked again because the crash event may arrive while the call waits; the crash is then
    // reported instead of whatever error or result the call ended with.
    if (crashed_) return page_crashed(named);
    // The browser answered but rejected the call. The message here is the reply's JSON text, which
    // devtools_call_failure takes apart.
    if (!result.ok() && result.error().code == platform::kBrowserCallCode)
      return devtools_call_failure(method, result.error().message);
    if (!result.ok()) return browser_failure(result.error(), named, wait.limit);
    return std::move(*result);
  }

  Result<bool> pump_until(const std::function<bool()>& done, const Wait& wait, const StopCheck& stop,
                          const std::string& label) {
    // A crash also ends the wait, since a crashed page would not send the awaited event and the
    // full limit would pass for nothing.
    auto pumped = browser_->pump(wait.deadline, stop, [&] { return done() || crashed_; });
    if (!pumped.ok()) return browser_failure(pumped.error(), label, wait.limit);
    if (crashed_) return page_crashed(label);
    return true;
  }

  Result<json::Value> evaluate_in_page(const std::string& expression, const StopCheck& stop) {
    VX_ASSIGN_OR_RETURN(auto result, call("Runtime.evaluate",
                                          {{"expression", expression}, {"awaitPromise", true}, {"returnByValue", true}},
                                          session_, wait_of(options_.op_timeout), stop, "Runtime.evaluate"));
    // Looked at before the result, because a reply that reports an exception can carry a result
    // object as well.
    if (auto details = result.find("exceptionDetails"); details != result.end()) return page_exception(*details);
    auto value = result.find("result");
    if (value == result.end() || !value->is_object()) return json::Value();
    auto inner = value->find("value");
    // The reply nests the value as result.value. An expression yielding undefined has no value
    // field and comes back as JSON null, so callers check the type.
    return inner == value->end() ? json::Value() : *inner;
  }

  void on_event(const json::Value& event) {
    const std::string method = event.value("method", "");
    const json::Value params = event.value("params", json::Value::object());
    if (method == "Fetch.requestPaused") {
      serve(params);
    } else if (method == "Page.loadEventFired") {
      loaded_ = true;
    } else if (method == "Inspector.targetCrashed" || method == "Target.targetCrashed") {
      crashed_ = true;
    } else if (method == "Page.javascriptDialogOpening") {
      (void)browser_->send("Page.handleJavaScriptDialog", {{"accept", false}}, session_);
    } else if (method == "Target.targetCreated") {
      const json::Value info = params.value("targetInfo", json::Value::object());
      const std::string id = info.value("targetId", "");
      // Closes pages other than ours, such as a window opened by the template. Targets of another
      // type, such as workers, are left alone.
      if (info.value("type", "") == "page" && !id.empty() && id != target_id_) {
        if (target_id_.empty()) stray_targets_.push_back(id);  // ours is not known yet
        else (void)browser_->send("Target.closeTarget", {{"targetId", id}}, "");
      }
    }
  }

  // Answers a paused request: the reserved host from the render folder,
  // everything else refused.
  void serve(const json::Value& params) {
    // A paused request waits until it is answered by this id, so each path through this function
    // has to send exactly one reply.
    const std::string id = params.value("requestId", "");
    const std::string url = params.value("request", json::Value::object()).value("url", "");
    // The closing slash is part of the comparison; without it, a longer host name that merely
    // begins with the reserved one would match too.
    const std::string origin = std::string("https://") + kMotionHost + "/";
    auto answer = [&](int status, const std::string& type, const std::string& body) {
      // no-store keeps the browser from reusing a file after load has switched to another folder
      // with the same URLs.
      json::Value headers = json::Value::array({{{"name", "Content-Type"}, {"value", type}},
                                                {{"name", "Cache-Control"}, {"value", "no-store"}}});
      json::Value reply{{"requestId", id}, {"responseCode", status}, {"responseHeaders", headers},
                        {"body", encode_base64(body)}};
      // A refusal says why in its reason phrase, with no body, and is
      // readable from any origin, so a page sees it rather than a bare
      // network error.
      if (status == 403) {
        reply["responseHeaders"].push_back({{"name", "Access-Control-Allow-Origin"}, {"value", "*"}});
        reply["responsePhrase"] = "Blocked by Vexlo motion sandbox";
      }
      (void)browser_->send("Fetch.fulfillRequest", reply, session_);
    };
    // A frame inside the page loads nothing, not even the page's own files.
    if (params.value("resourceType", "") == "Document" && params.value("frameId", "") != main_frame_) {
      (void)browser_->send("Fetch.failRequest", {{"requestId", id}, {"errorReason", "BlockedByClient"}}, session_);
      return;
    }
    if (!url.starts_with(origin) || folder_.empty()) {
      answer(403, "text/plain", "");
      return;
    }
    // Steps back by one to keep the slash that ends the origin, because read_served_file requires
    // a leading slash.
    std::string path = url.substr(origin.size() - 1);
    // Drops query and fragment: "/index.html?v=2#top" becomes "/index.html". With neither present,
    // find_first_of gives npos and the whole path remains.
    path = path.substr(0, path.find_first_of("?#"));
    auto bytes = read_served_file(folder_, path);
    if (!bytes) {
      answer(404, "text/plain; charset=utf-8", "Not found");
      return;
    }
    answer(200, mime_of(path), *bytes);
  }

  std::unique_ptr<platform::HeadlessBrowser> browser_;
  HtmlSessionOptions options_;
  // Empty until the browser supplies them; an empty target_id_ or script_id_ is tested for and
  // means there is none yet.
  std::string target_id_, session_, script_id_, main_frame_, browser_version_;
  std::vector<std::string> stray_targets_;
  std::filesystem::path folder_;
  // Set by the page's load event and cleared by load before it navigates.
  bool loaded_ = false;
  // Once set it is not cleared, so the session cannot be used again after a crash and a new one
  // must be started.
  bool crashed_ = false;
  CaptureMode capture_ = CaptureMode::Screenshot;
};

}  // namespace

// A thrown contract marker is the template's fault, told by the whole
// description; any other exception is a capture failure.
Error page_exception(const json::Value& details) {
  std::string text = exception_text(details);
  if (text.find(kContractMarker) != std::string::npos) return err(MotionErrorKind::Template, std::move(text));
  return err(MotionErrorKind::Capture, "page error: " + text);
}

// Builds a message from the JSON error object of a rejected call. Code -32602 prints as
// 0xFFFF80A6, its 32-bit two's complement form. If the text is not a JSON object, the code prints
// as 0x00000000 and the message part is empty, but the raw text is still quoted at the end.
Error devtools_call_failure(std::string_view method, const std::string& error_json) {
  auto error = json::parse_value(error_json);
  std::int64_t code = 0;
  std::string message;
  if (error.ok() && error->is_object()) {
    if (auto c = error->find("code"); c != error->end() && c->is_number_integer()) code = c->get<std::int64_t>();
    if (auto m = error->find("message"); m != error->end() && m->is_string()) message = m->get<std::string>();
  }
  // Ten characters and the terminator are written, so 16 is enough.
  char hex[16];
  std::snprintf(hex, sizeof hex, "0x%08X", static_cast<unsigned>(static_cast<std::uint32_t>(code)));
  return err(MotionErrorKind::Capture, std::string(method) + ": " + hex + " " + message + " " +
                                           cut_utf8_with_ellipsis(error_json, kDevtoolsReplyLimit));
}

Result<std::unique_ptr<HtmlRenderSession>> HtmlRenderSession::start(const HtmlSessionOptions& options,
                                                                    const StopCheck& stop) {
  std::error_code ec;
  // Removes what an earlier run left in the profile. An error here is not looked at: the next call
  // overwrites ec, and its outcome decides.
  std::filesystem::remove_all(options.profile_folder, ec);
  std::filesystem::create_directories(options.profile_folder, ec);
  if (ec)
    return err(MotionErrorKind::Io, "create profile folder " + options.profile_folder.string() + ": " + ec.message());
  auto browser = platform::HeadlessBrowser::launch({options.browser_program, options.profile_folder, kSessionSwitches});
  if (!browser.ok()) {
    // A browser that is not installed gets a kind of its own, so callers can tell it from one that
    // was found but did not start.
    const bool missing = browser.error().code == platform::kBrowserMissingCode;
    return err(missing ? MotionErrorKind::Webview2Missing : MotionErrorKind::WebviewStartup, browser.error().message);
  }
  // From here the session owns both the process and the profile folder, so each early return below
  // ends the browser and deletes the folder through the destructor.
  auto session = std::make_unique<BrowserSession>(std::move(*browser), options);
  if (auto opened = session->open(stop); !opened.ok()) {
    // A cancellation keeps its kind, so the caller does not take it for a fault. Other failures of
    // open, timeouts included, become WebviewStartup with their message kept.
    if (motion_error_kind(opened.error()) == MotionErrorKind::Cancelled) return opened.error();
    return err(MotionErrorKind::WebviewStartup, opened.error().message);
  }
  return std::unique_ptr<HtmlRenderSession>(std::move(session));
}

}  // namespace vexlo::nle::motion

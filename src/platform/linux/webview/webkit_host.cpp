// WebKitGTK behind the web view host interface: one web context for the
// program with its URI schemes, one user content manager per window (so a
// script message always knows its window), GTK windows on the main loop.
// Every web view is created related to one whose page has committed (its web
// process is up), so all the program's pages live in a single web content
// process instead of one process (~50 MB) per window. A view asked for before
// that waits for it: related to a view that is still starting, WebKit would
// start a process of its own for it. Built into the web engine module.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <optional>
#include <string_view>

#include "vexlo/platform/webview.h"
#include "desktop_work_area.h"
#include "webkit_module.h"
#include "webkit_requests.h"

namespace vexlo::platform {
namespace {

// The editor's tracking worker runs the vision tasks, which take every
// picture as a WebGL texture even on their CPU path; WebKit leaves WebGL
// out of workers unless the view allows it.
void allow_webgl_in_workers(WebKitSettings* settings) {
  WebKitFeatureList* features = webkit_settings_get_all_features();
  for (gsize i = 0; i < webkit_feature_list_get_length(features); ++i) {
    WebKitFeature* feature = webkit_feature_list_get(features, i);
    if (std::string_view(webkit_feature_get_identifier(feature)) == "AllowWebGLInWorkers")
      webkit_settings_set_feature_enabled(settings, feature, TRUE);
  }
  webkit_feature_list_unref(features);
}

// The origin of an address: scheme and authority ("vexlo://localhost"), or
// the scheme alone for an address without one ("about:").
// Room the desktop's frame takes around a window that GTK does not know
// before the window is mapped: a title bar and borders.
constexpr int kFrameAllowanceX = 16;
constexpr int kFrameAllowanceY = 48;

// The monitor's work area: the desktop's own (which a panel set aside
// leaves out) within the monitor, else what the toolkit tells.
GdkRectangle work_area_of(GdkMonitor* monitor) {
  GdkRectangle geometry, work;
  gdk_monitor_get_geometry(monitor, &geometry);
  gdk_monitor_get_workarea(monitor, &work);
  const std::optional<DesktopArea> desk = desktop_work_area();
  if (!desk) return work;
  const int scale = std::max(1, gdk_monitor_get_scale_factor(monitor));
  GdkRectangle area{desk->x / scale, desk->y / scale, desk->width / scale, desk->height / scale};
  GdkRectangle both;
  return gdk_rectangle_intersect(&geometry, &area, &both) ? both : work;
}

// A window asked to stay inside the work area (without the desktop's
// panels) of the monitor under the pointer, else the primary one: its size
// is cut to that area and it is placed at the area's centre, so no part of
// it, its frame included, opens below the screen's edge or under a panel.
void place_in_work_area(GtkWindow* win, int width, int height) {
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return;
  GdkMonitor* monitor = nullptr;
  if (GdkSeat* seat = gdk_display_get_default_seat(display))
    if (GdkDevice* pointer = gdk_seat_get_pointer(seat)) {
      int px = 0, py = 0;
      gdk_device_get_position(pointer, nullptr, &px, &py);
      monitor = gdk_display_get_monitor_at_point(display, px, py);
    }
  if (!monitor) monitor = gdk_display_get_primary_monitor(display);
  if (!monitor) monitor = gdk_display_get_monitor(display, 0);
  if (!monitor) return;
  const GdkRectangle work = work_area_of(monitor);
  const int w = std::max(1, std::min(width, work.width - kFrameAllowanceX));
  const int h = std::max(1, std::min(height, work.height - kFrameAllowanceY));
  gtk_window_set_default_size(win, w, h);
  gtk_window_move(win, work.x + std::max(0, (work.width - w - kFrameAllowanceX) / 2),
                  work.y + std::max(0, (work.height - h - kFrameAllowanceY) / 2));
}

std::string origin_of(std::string_view url) {
  const std::size_t scheme_end = url.find(':');
  if (scheme_end == std::string_view::npos) return std::string(url);
  if (url.substr(scheme_end, 3) != "://") return std::string(url.substr(0, scheme_end + 1));
  const std::size_t end = url.find_first_of("/?#", scheme_end + 3);
  return std::string(url.substr(0, end));
}

// Whether `url` lies under `origin`, not merely begins with the same letters.
bool under_origin(std::string_view url, std::string_view origin) {
  if (!url.starts_with(origin)) return false;
  if (origin.ends_with(':') || url.size() == origin.size()) return true;
  const char next = url[origin.size()];
  return next == '/' || next == '?' || next == '#';
}

struct Window {
  std::string label;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;  // null while a deferred page waits for the first showing
  WebKitUserContentManager* content = nullptr;
  std::shared_ptr<const WebviewWindowOptions> deferred;
  // The page asked for while no page had committed yet; built after the first commit.
  std::shared_ptr<const WebviewWindowOptions> waiting;
  bool committed = false;  // the view's page has reached its web process
};

class WebkitHost;

struct SchemeBinding {
  WebkitHost* host;
  SchemeHandler handler;
  MainLoop* loop;
};

class WebkitHost final : public WebviewHost {
  static constexpr int kClosingDispatchLimit = 10'000;
  // Two seconds in rounds of 5 ms for the pages' processes to go.
  static constexpr int kPageEndRounds = 400;
  static constexpr gulong kPageEndRoundMicros = 5'000;

 public:
  WebkitHost(WebviewHostOptions options, MainLoop& loop, bool gpu_render_node)
      : options_(std::move(options)), loop_(loop), gpu_render_node_(gpu_render_node) {}

  ~WebkitHost() override {
    closing_ = true;
    alive_.reset();
    // Copy first: destroying a window edits the map through its signal.
    std::vector<GtkWidget*> widgets;
    for (auto& [label, window] : windows_) widgets.push_back(window.window);
    for (GtkWidget* w : widgets) gtk_widget_destroy(w);
    if (context_) g_object_unref(context_);
  }

  Status start() {
    // The data folder is named, not left to the program-name default: the
    // update check proves every window uses exactly this one.
    gchar* data = g_build_filename(g_get_user_data_dir(), "vexlo", nullptr);
    gchar* cache = g_build_filename(g_get_user_cache_dir(), "vexlo", nullptr);
    WebKitWebsiteDataManager* data_manager =
        webkit_website_data_manager_new("base-data-directory", data, "base-cache-directory", cache, nullptr);
    g_free(data);
    g_free(cache);
    context_ = webkit_web_context_new_with_website_data_manager(data_manager);
    g_object_unref(data_manager);
    // Our pages are local and few: no page cache, small memory caches.
    webkit_web_context_set_cache_model(context_, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    if (!options_.web_extension_folder.empty())
      webkit_web_context_set_web_extensions_directory(context_, options_.web_extension_folder.c_str());
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_);
    for (auto& [scheme, handler] : options_.schemes) {
      auto binding = std::make_unique<SchemeBinding>(SchemeBinding{this, handler, &loop_});
      webkit_web_context_register_uri_scheme(context_, scheme.c_str(), &WebkitHost::on_scheme_request, binding.get(),
                                             nullptr);
      webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
      bindings_.push_back(std::move(binding));
    }
    for (const std::string& scheme : options_.cors_schemes)
      webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
    return {};
  }

  Status create_window(const WebviewWindowOptions& o) override {
    if (windows_.count(o.label)) return make_error("WINDOW_EXISTS", "a window labelled " + o.label + " already exists");
    Window w;
    w.label = o.label;
    w.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWindow* win = GTK_WINDOW(w.window);
    gtk_window_set_title(win, o.title.c_str());
    gtk_window_set_default_size(win, static_cast<int>(o.width), static_cast<int>(o.height));
    if (o.min_width || o.min_height) {
      GdkGeometry hints{};
      hints.min_width = static_cast<int>(o.min_width.value_or(0));
      hints.min_height = static_cast<int>(o.min_height.value_or(0));
      gtk_window_set_geometry_hints(win, nullptr, &hints, GDK_HINT_MIN_SIZE);
    }
    gtk_window_set_decorated(win, o.decorations);
    gtk_window_set_resizable(win, o.resizable);
    gtk_window_set_keep_above(win, o.always_on_top);
    gtk_window_set_skip_taskbar_hint(win, o.skip_taskbar);
    gtk_window_set_accept_focus(win, o.focus);
    if (o.center) gtk_window_set_position(win, GTK_WIN_POS_CENTER);
    if (o.inside_work_area) place_in_work_area(win, static_cast<int>(o.width), static_cast<int>(o.height));
    if (o.transparent) {
      GdkScreen* screen = gtk_widget_get_screen(w.window);
      if (GdkVisual* visual = gdk_screen_get_rgba_visual(screen)) gtk_widget_set_visual(w.window, visual);
      gtk_widget_set_app_paintable(w.window, TRUE);
    }
    if (auto icon = o.icon ? o.icon : options_.default_icon) {
      GBytes* bytes = g_bytes_new_static(icon->pixels, static_cast<gsize>(icon->width) * icon->height * 4);
      GdkPixbuf* pixbuf = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, icon->width, icon->height,
                                                    icon->width * 4);
      gtk_window_set_icon(win, pixbuf);
      g_object_unref(pixbuf);
      g_bytes_unref(bytes);
    }
    g_object_set_data_full(G_OBJECT(w.window), "vexlo-label", g_strdup(o.label.c_str()), g_free);
    g_signal_connect(w.window, "destroy", G_CALLBACK(&WebkitHost::on_destroy), this);

    const bool deferred = o.defer_page && !o.visible;
    if (deferred) {
      w.deferred = std::make_shared<const WebviewWindowOptions>(o);
      // Whoever shows the window (this host or the window chrome) builds its page.
      g_signal_connect(w.window, "show", G_CALLBACK(&WebkitHost::on_first_show), this);
    }
    {
      std::lock_guard lock(labels_mutex_);
      windows_.emplace(o.label, w);
    }
    if (!deferred) build_view(*find(o.label), o);
    if (o.visible) gtk_widget_show(w.window);
    return {};
  }

  // The page of a window: its own content manager (scripts and message
  // channel know the window), related to a loaded view for the shared process.
  void build_view(Window& w, const WebviewWindowOptions& o) {
    WebKitWebView* related = loaded_view(w);
    if (!related && any_view(w)) {
      w.waiting = std::make_shared<const WebviewWindowOptions>(o);
      return;
    }
    w.waiting.reset();
    w.content = webkit_user_content_manager_new();
    // Whether the machine has a graphics card: a page cannot tell from its
    // own graphics (WebGL names no real renderer), and the export dialog
    // offers hardware encoding only where there is one.
    std::vector<std::string> scripts = o.init_scripts;
    scripts.emplace_back(gpu_render_node_ ? "window.__VEXLO_GPU__ = true;" : "window.__VEXLO_GPU__ = false;");
    for (const std::string& script : scripts) {
      WebKitUserScript* user = webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
      webkit_user_content_manager_add_script(w.content, user);
      webkit_user_script_unref(user);
    }
    g_signal_connect(w.content, "script-message-received::vexlo", G_CALLBACK(&WebkitHost::on_script_message), this);
    webkit_user_content_manager_register_script_message_handler(w.content, "vexlo");

    // Settings are given at construction: changing the rendering policy of a
    // related view after it exists brings the shared web process down.
    WebKitSettings* settings = webkit_settings_new();
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    allow_webgl_in_workers(settings);
    // Not for a transparent window: WebKitGTK's direct painting (up to its
    // fix of bug 319864) lays each repainted part of the view over the part
    // it replaces instead of in its place. The control bar's panel then grew
    // more opaque behind its time with every quarter-second redraw and the
    // last second's digit stayed faintly under the new one, so the bar
    // changed three times a second where it turns once.
    const bool without_gpu = o.software_rendering_without_gpu && !gpu_render_node_ && !o.transparent;
    if (options_.software_rendering || o.software_rendering || without_gpu)
      webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    // A related view takes the context of the view it is related to (ours).
    if (related)
      w.view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", w.content, "related-view",
                                            related, "settings", settings, nullptr));
    else
      w.view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_, "user-content-manager",
                                            w.content, "settings", settings, nullptr));
    g_object_unref(settings);
    g_signal_connect(w.view, "context-menu", G_CALLBACK(+[](WebKitWebView*, WebKitContextMenu*, GdkEvent*,
                                                             WebKitHitTestResult*, gpointer) -> gboolean { return TRUE; }),
                     nullptr);
    g_signal_connect(w.view, "load-changed", G_CALLBACK(&WebkitHost::on_load_changed), this);
    g_object_set_data_full(G_OBJECT(w.view), "vexlo-origin", g_strdup(origin_of(o.url).c_str()), g_free);
    g_signal_connect(w.view, "decide-policy", G_CALLBACK(&WebkitHost::on_decide_policy), nullptr);
    g_signal_connect(w.view, "web-process-terminated", G_CALLBACK(&WebkitHost::on_web_process_terminated), this);
    if (o.transparent) {
      GdkRGBA clear{0, 0, 0, 0};
      webkit_web_view_set_background_color(w.view, &clear);
    }
    if (o.take_file_drops && options_.events->takes_file_drops()) {
      g_object_set_data_full(G_OBJECT(w.view), "vexlo-label", g_strdup(o.label.c_str()), g_free);
      take_file_drops(w.view, options_.events.get());
    }
    gtk_container_add(GTK_CONTAINER(w.window), GTK_WIDGET(w.view));
    gtk_widget_show(GTK_WIDGET(w.view));
    webkit_web_view_load_uri(w.view, o.url.c_str());
  }

  // A window keeps to the origin of the page it was made with. The engine
  // would otherwise open a file dropped on a page that does not take it (or
  // any address a page was sent to) in that page's place, where the page's
  // calls no longer reach the program.
  static gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer) {
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
    const auto* origin = static_cast<const char*>(g_object_get_data(G_OBJECT(view), "vexlo-origin"));
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* target = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    if (origin == nullptr || (target != nullptr && under_origin(target, origin))) return FALSE;
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }

  // A view whose page has committed (its process is up), other than `self`'s.
  WebKitWebView* loaded_view(const Window& self) const {
    for (const auto& [label, other] : windows_)
      if (other.view && &other != &self && other.committed) return other.view;
    return nullptr;
  }
  bool any_view(const Window& self) const {
    for (const auto& [label, other] : windows_)
      if (other.view && &other != &self) return true;
    return false;
  }

  // Builds the waiting pages once the main loop is idle: not from inside the
  // signal of the load that let them go.
  void build_waiting_later() {
    if (closing_ || waiting_queued_) return;
    waiting_queued_ = true;
    // Through the loop's own queue, which outlives this host: the job finds
    // out whether the host is still there.
    loop_.post([this, alive = std::weak_ptr<char>(alive_)] {
      if (alive.expired()) return;
      waiting_queued_ = false;
      build_waiting();
    });
  }

  void build_waiting() {
    std::vector<std::string> labels;
    for (const auto& [label, w] : windows_)
      if (w.waiting) labels.push_back(label);
    for (const std::string& label : labels)
      if (Window* w = find(label); w && w->waiting) {
        const auto options = w->waiting;
        build_view(*w, *options);
      }
  }

  static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
    auto* self = static_cast<WebkitHost*>(data);
    if (event != WEBKIT_LOAD_COMMITTED && event != WEBKIT_LOAD_FINISHED) return;
    for (auto& [label, w] : self->windows_)
      if (w.view == view) w.committed = true;
    self->build_waiting_later();
  }

  static void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer data) {
    auto* self = static_cast<WebkitHost*>(data);
    const std::string label = self->label_of(view);
    g_warning("the web process of window %s %s", label.c_str(),
              reason == WEBKIT_WEB_PROCESS_CRASHED            ? "crashed"
              : reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "exceeded its memory limit"
                                                              : "was ended");
    // Pages waiting for this one's commit would otherwise wait for ever; they
    // go to whatever process WebKit starts next.
    for (auto& [name, w] : self->windows_)
      if (w.view == view) w.committed = true;
    self->build_waiting_later();
  }

  static void on_first_show(GtkWidget* widget, gpointer data) {
    auto* self = static_cast<WebkitHost*>(data);
    g_signal_handlers_disconnect_by_func(widget, reinterpret_cast<gpointer>(&WebkitHost::on_first_show), data);
    const char* label = static_cast<const char*>(g_object_get_data(G_OBJECT(widget), "vexlo-label"));
    Window* w = label ? self->find(label) : nullptr;
    if (!w || !w->deferred) return;
    const auto options = std::move(w->deferred);
    self->build_view(*w, *options);
  }

  Status load_page(std::string_view label) override {
    Window* w = find(label);
    if (!w) return missing(label);
    if (!w->deferred) return {};
    g_signal_handlers_disconnect_by_func(w->window, reinterpret_cast<gpointer>(&WebkitHost::on_first_show), this);
    const auto options = std::move(w->deferred);
    build_view(*w, *options);
    return {};
  }

  Status show_window(std::string_view label) override {
    Window* w = find(label);
    if (!w) return missing(label);
    gtk_widget_show(w->window);
    return {};
  }

  Status hide_window(std::string_view label) override {
    Window* w = find(label);
    if (!w) return missing(label);
    gtk_widget_hide(w->window);
    return {};
  }

  Status close_window(std::string_view label) override {
    Window* w = find(label);
    if (!w) return missing(label);
    gtk_widget_destroy(w->window);
    return {};
  }

  void eval_script(std::string_view label, std::string script) override {
    loop_.post([this, label = std::string(label), script = std::move(script)] {
      Window* w = find(label);
      // A deferred page does not exist yet; it starts fresh when shown.
      if (!w || !w->view) return;
      webkit_web_view_evaluate_javascript(w->view, script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                          nullptr, nullptr, nullptr, nullptr);
    });
  }

  MainLoop& main_loop() override { return loop_; }

  Result<WebEnvironment> web_environment(std::string_view label) override {
    Window* w = find(label);
    if (!w) return missing(label).error();
    WebKitWebContext* context = w->view ? webkit_web_view_get_context(w->view) : context_;
    WebKitWebsiteDataManager* manager = webkit_web_context_get_website_data_manager(context);
    const gchar* folder = manager ? webkit_website_data_manager_get_base_data_directory(manager) : nullptr;
    if (!folder) return make_error("UPDATE_UDF_PATH_MISSING", "the web environment names no data folder");
    return WebEnvironment{folder, reinterpret_cast<std::uintptr_t>(context)};
  }

  std::vector<std::string> window_labels() const override {
    std::lock_guard lock(labels_mutex_);
    std::vector<std::string> labels;
    for (const auto& [label, w] : windows_) labels.push_back(label);
    return labels;
  }

  void run() override { gtk_main(); }

  // A page's closing reaches the engine only through this thread's main
  // context, and what it stored last (the teleprompter's draft as the user
  // quits) is written out only once its process has let go of it: until
  // then it sits in an open batch that the helpers' end drops. The loop has
  // ended, so its queue is dispatched here until the pages' processes have
  // gone, for a bounded time.
  void end_pages(const std::function<bool()>& ended) override {
    std::vector<GtkWidget*> widgets;
    for (auto& [label, window] : windows_) widgets.push_back(window.window);
    for (GtkWidget* w : widgets) gtk_widget_destroy(w);
    for (int round = 0; round < kPageEndRounds; ++round) {
      for (int i = 0; i < kClosingDispatchLimit && g_main_context_pending(nullptr); ++i)
        g_main_context_iteration(nullptr, FALSE);
      if (ended && ended()) return;
      g_usleep(kPageEndRoundMicros);
    }
  }

  void quit() override {
    loop_.post([] {
      if (gtk_main_level() > 0) gtk_main_quit();
    });
  }

 private:
  Window* find(std::string_view label) {
    auto it = windows_.find(std::string(label));
    return it == windows_.end() ? nullptr : &it->second;
  }
  static Status missing(std::string_view label) {
    return make_error("WINDOW_NOT_FOUND", "no window labelled " + std::string(label));
  }

  std::string label_of(WebKitWebView* view) {
    for (auto& [label, w] : windows_)
      if (w.view && w.view == view) return label;
    return {};
  }

  static void on_destroy(GtkWidget* widget, gpointer data) {
    auto* self = static_cast<WebkitHost*>(data);
    const char* label = static_cast<const char*>(g_object_get_data(G_OBJECT(widget), "vexlo-label"));
    if (!label) return;
    std::string name = label;
    {
      std::lock_guard lock(self->labels_mutex_);
      self->windows_.erase(name);
    }
    self->options_.events->on_window_closed(name);
    // The closed view may have been the one the waiting pages waited for.
    self->build_waiting_later();
  }

  static void on_script_message(WebKitUserContentManager* content, WebKitJavascriptResult* result, gpointer data) {
    auto* self = static_cast<WebkitHost*>(data);
    PageMessage message;
    for (auto& [label, w] : self->windows_) {
      if (!w.content || w.content != content) continue;
      message.window_label = label;
      if (const char* uri = webkit_web_view_get_uri(w.view)) message.page_url = uri;
    }
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    G_GNUC_END_IGNORE_DEPRECATIONS
    // Pages post one JSON text; anything else is not a call of ours.
    if (!jsc_value_is_string(value)) return;
    char* text = jsc_value_to_string(value);
    message.text = text ? text : "";
    g_free(text);
    self->options_.events->on_message(std::move(message));
  }

  static void on_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
    auto* binding = static_cast<SchemeBinding*>(data);
    WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
    answer_scheme_request(request, view ? binding->host->label_of(view) : std::string(), binding->handler,
                          *binding->loop);
  }

  WebviewHostOptions options_;
  MainLoop& loop_;
  const bool gpu_render_node_;
  WebKitWebContext* context_ = nullptr;
  std::vector<std::unique_ptr<SchemeBinding>> bindings_;
  mutable std::mutex labels_mutex_;  // guards the map for window_labels(); edits happen on the main thread
  std::map<std::string, Window, std::less<>> windows_;
  bool waiting_queued_ = false;  // a build of the waiting pages is queued on the loop
  std::shared_ptr<char> alive_ = std::make_shared<char>();  // gone with the host
  bool closing_ = false;
};

}  // namespace

}  // namespace vexlo::platform

extern "C" __attribute__((visibility("default"))) void vexlo_start_webkit_host(vexlo::platform::WebkitHostStart& start) {
  using vexlo::platform::WebkitHost;
  auto host = std::make_unique<WebkitHost>(std::move(start.options), *start.loop, start.gpu_render_node);
  if (vexlo::Status started = host->start(); !started.ok()) {
    start.error = started.error();
    return;
  }
  start.host = std::move(host);
}

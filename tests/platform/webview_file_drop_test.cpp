// Files dragged from another window onto a web view window that takes file
// drops: a real drag under Xvfb, driven through XTest, from a GTK drag
// source offering two files as text/uri-list. The host receives both paths
// and the drop point; a window that does not take drops hands nothing over
// and stays on its page.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "vexlo/platform/webview.h"

#include "page_host.h"
// Last: Xlib defines None and Status as macros.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace vexlo::platform {
namespace {

constexpr const char* kPage = "<!doctype html><body style='margin:0;background:#fff'>drop here</body>";

GtkWindow* toplevel_titled(const char* title) {
  GtkWindow* found = nullptr;
  GList* windows = gtk_window_list_toplevels();
  for (GList* w = windows; w; w = w->next) {
    const gchar* t = gtk_window_get_title(GTK_WINDOW(w->data));
    if (t && std::string(t) == title) found = GTK_WINDOW(w->data);
  }
  g_list_free(windows);
  return found;
}

void pump(int rounds) {
  for (int i = 0; i < rounds; ++i) {
    while (gtk_events_pending()) gtk_main_iteration();
    g_usleep(10000);
  }
}

struct Drag {
  Display* display = nullptr;
  void move(int x, int y) {
    XTestFakeMotionEvent(display, -1, x, y, CurrentTime);
    XFlush(display);
    pump(3);
  }
  void button(bool down) {
    XTestFakeButtonEvent(display, 1, down ? True : False, CurrentTime);
    XFlush(display);
    pump(3);
  }
  // From the middle of `from` to (tx, ty) on the root, in small steps.
  void run(GtkWidget* from, int tx, int ty) {
    int sx = 0, sy = 0;
    gdk_window_get_origin(gtk_widget_get_window(from), &sx, &sy);
    sx += gtk_widget_get_allocated_width(from) / 2;
    sy += gtk_widget_get_allocated_height(from) / 2;
    move(sx, sy);
    button(true);
    for (int i = 1; i <= 20; ++i) move(sx + (tx - sx) * i / 20, sy + (ty - sy) * i / 20);
    move(tx + 1, ty);
    move(tx, ty);
    button(false);
  }
};

struct Fixture : ::testing::Test {
  void SetUp() override {
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
    drag.display = XOpenDisplay(nullptr);
    ASSERT_NE(drag.display, nullptr);
  }
  void TearDown() override {
    if (drag.display) XCloseDisplay(drag.display);
  }
  Drag drag;
};

// A source window offering `uris` on a drag of its whole area.
GtkWidget* drag_source(std::vector<std::string>* uris) {
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "Drag source");
  gtk_window_set_default_size(GTK_WINDOW(window), 160, 160);
  GtkWidget* box = gtk_event_box_new();
  gtk_container_add(GTK_CONTAINER(window), box);
  GtkTargetEntry target{const_cast<gchar*>("text/uri-list"), 0, 0};
  gtk_drag_source_set(box, GDK_BUTTON1_MASK, &target, 1, GDK_ACTION_COPY);
  g_signal_connect(box, "drag-data-get",
                   G_CALLBACK(+[](GtkWidget*, GdkDragContext*, GtkSelectionData* data, guint, guint, gpointer u) {
                     auto* list = static_cast<std::vector<std::string>*>(u);
                     std::vector<gchar*> raw;
                     for (auto& s : *list) raw.push_back(s.data());
                     raw.push_back(nullptr);
                     gtk_selection_data_set_uris(data, raw.data());
                   }),
                   uris);
  gtk_window_move(GTK_WINDOW(window), 700, 40);
  gtk_widget_show_all(window);
  return box;
}

// The drops taken and the messages posted, in order.
class DropsAndMessages final : public WebviewEvents {
 public:
  void on_message(PageMessage m) override { messages.push_back(m.window_label + " " + m.page_url); }
  void on_window_closed(std::string_view) override {}
  bool takes_file_drops() const override { return true; }
  void on_file_drop(FileDrop drop) override { drops.push_back(std::move(drop)); }

  std::vector<FileDrop> drops;
  std::vector<std::string> messages;
};

TEST_F(Fixture, TwoFilesDroppedOnTheEditorReachTheHostWithThePoint) {
  auto events = std::make_shared<DropsAndMessages>();
  const std::vector<FileDrop>& drops = events->drops;
  const std::vector<std::string>& messages = events->messages;
  auto host = create_page_host(kPage, events);
  ASSERT_TRUE(host.ok()) << host.error().message;
  for (const auto& [label, takes] : {std::pair{"nle-editor", true}, {"main", false}}) {
    WebviewWindowOptions o;
    o.label = label;
    o.title = label;
    o.url = "vexlo://localhost/drop.html";
    o.width = 400;
    o.height = 300;
    o.visible = true;
    o.take_file_drops = takes;
    ASSERT_TRUE((*host)->create_window(o).ok());
  }
  GtkWindow* editor = toplevel_titled("nle-editor");
  GtkWindow* other = toplevel_titled("main");
  ASSERT_NE(editor, nullptr);
  ASSERT_NE(other, nullptr);
  gtk_window_move(editor, 0, 0);
  gtk_window_move(other, 0, 400);
  std::vector<std::string> uris = {"file:///tmp/first%20clip.mp4", "file:///tmp/b.png"};
  GtkWidget* source = drag_source(&uris);
  pump(150);  // windows mapped and their pages loaded

  int ex = 0, ey = 0;
  gdk_window_get_origin(gtk_widget_get_window(GTK_WIDGET(editor)), &ex, &ey);
  drag.run(source, ex + 120, ey + 90);
  for (int i = 0; i < 300 && drops.empty(); ++i) pump(1);
  ASSERT_EQ(drops.size(), 1u);
  EXPECT_EQ(drops[0].window_label, "nle-editor");
  EXPECT_EQ(drops[0].paths, (std::vector<std::string>{"/tmp/first clip.mp4", "/tmp/b.png"}));
  EXPECT_EQ(drops[0].x, 120);
  EXPECT_EQ(drops[0].y, 90);

  // The window that does not take drops leaves the drag to its page.
  int ox = 0, oy = 0;
  gdk_window_get_origin(gtk_widget_get_window(GTK_WIDGET(other)), &ox, &oy);
  drag.run(source, ox + 120, oy + 90);
  pump(100);
  EXPECT_EQ(drops.size(), 1u);
  // Nor does the engine open the dropped file in place of the page.
  (*host)->eval_script("main", "window.webkit.messageHandlers.vexlo.postMessage('where')");
  for (int i = 0; i < 300 && messages.empty(); ++i) pump(1);
  EXPECT_EQ(messages, (std::vector<std::string>{"main vexlo://localhost/drop.html"}));

  // And the editor takes the next drop as well.
  drag.run(source, ex + 50, ey + 60);
  for (int i = 0; i < 300 && drops.size() < 2; ++i) pump(1);
  ASSERT_EQ(drops.size(), 2u);
  EXPECT_EQ(drops[1].x, 50);
  gtk_widget_destroy(gtk_widget_get_toplevel(source));
}

}  // namespace
}  // namespace vexlo::platform

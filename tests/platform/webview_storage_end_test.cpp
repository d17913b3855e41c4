// What a page stores just before the program ends reaches the disk: a real
// web view host under Xvfb, a page that stores a value in its local storage
// and says so, the host ended at once as the program ends it (its pages
// ended, the host destroyed, then the engine's helpers asked to end), and a
// new host whose page reads the value back.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "vexlo/platform/web_processes.h"
#include "vexlo/platform/webview.h"

#include "page_host.h"

namespace vexlo::platform {
namespace {

using namespace std::chrono_literals;

// The page stores the query's value (or, without one, reads it) and posts
// what it did.
constexpr const char* kPage =
    "<!doctype html><body><script>"
    "const q = new URLSearchParams(location.search).get('v');"
    "if (q) { localStorage.setItem('draft', q); window.webkit.messageHandlers.vexlo.postMessage('stored ' + q); }"
    "else window.webkit.messageHandlers.vexlo.postMessage('read ' + localStorage.getItem('draft'));"
    "</script></body>";

class Messages final : public WebviewEvents {
 public:
  void on_message(PageMessage m) override { texts.push_back(m.text); }
  void on_window_closed(std::string_view) override {}
  bool takes_file_drops() const override { return false; }
  void on_file_drop(FileDrop) override {}
  std::vector<std::string> texts;
};

void pump_until(const std::vector<std::string>& texts) {
  for (int i = 0; i < 3000 && texts.empty(); ++i) {
    while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
    g_usleep(2000);
  }
}

// One host, one window on `url`; the first message it posts.
std::string first_message(const std::string& url) {
  auto events = std::make_shared<Messages>();
  auto host = create_page_host(kPage, events);
  if (!host.ok()) return "no host: " + host.error().message;
  WebviewWindowOptions o;
  o.label = "main";
  o.title = "storage";
  o.url = url;
  o.width = 200;
  o.height = 100;
  o.visible = true;
  if (!(*host)->create_window(o).ok()) return "no window";
  pump_until(events->texts);
  const std::string said = events->texts.empty() ? "nothing" : events->texts.front();
  // The program's end, at once: the pages go, then the host, then the
  // engine's helpers are ended.
  (*host)->end_pages(&web_content_processes_ended);
  host->reset();
  end_web_engine_processes(2s);
  return said;
}

TEST(WebviewStorageEnd, AValueStoredAsTheHostEndsIsReadByTheNextHost) {
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
  for (const char* value : {"first-draft", "second-draft", "third-draft"}) {
    ASSERT_EQ(first_message(std::string("vexlo://localhost/page.html?v=") + value),
              std::string("stored ") + value);
    EXPECT_EQ(first_message("vexlo://localhost/page.html"), std::string("read ") + value)
        << "the value stored as the host ended was lost";
  }
}

}  // namespace
}  // namespace vexlo::platform

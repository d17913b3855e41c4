// Real WebKitGTK windows under Xvfb: a page fetches an admitted file through
// the media scheme; another window asking for the same URL gets 404; after
// the owner's next epoch the old URL answers 404 in the first window too.
#include <gtk/gtk.h>
#include <gtest/gtest.h>

#include <map>
#include <mutex>

#include "media_test_support.h"
#include "no_host.h"
#include "vexlo/core/json.h"
#include "vexlo/media/media_scheme.h"
#include "vexlo/media/media_scheme_binding.h"

namespace vexlo::media {
namespace {

using testing::NoHost;

constexpr const char* kPage = R"(<!doctype html><meta charset="utf-8"><script>
function report(step, value) {
  window.webkit.messageHandlers.vexlo.postMessage(JSON.stringify({step: step, value: value}));
}
async function check(step, url) {
  try {
    const reply = await fetch(url);
    const text = await reply.text();
    report(step, {ok: true, status: reply.status, text: text});
  } catch (error) {
    report(step, {ok: false, error: String(error)});
  }
}
check('first', new URLSearchParams(location.search).get('url'));
</script>)";

struct Observed {
  std::mutex mutex;
  std::map<std::string, std::map<std::string, json::Value>> reports;  // label -> step -> value
  std::map<std::string, std::vector<int>> statuses;                    // label -> media replies

  bool has(const std::string& label, const std::string& step) {
    std::lock_guard lock(mutex);
    return reports[label].count(step) != 0;
  }
};

TEST(MediaSchemeWindow, OnlyTheOwningWindowReadsAndOnlyUntilTheNextEpoch) {
  testing::Scratch dir;
  testing::write_file(dir / "note.txt", "admitted text");
  NoHost no_host;
  commands::App app(no_host);
  auto registry = std::make_shared<LocalMediaRegistry>();
  ASSERT_TRUE(app.states().manage(registry));
  auto owner = *registry->begin_media_owner_epoch("main", "settings-recent");
  auto id = registry->admit_media_file(owner, dir / "note.txt", MediaKind::Text);
  ASSERT_TRUE(id.ok());
  const std::string url = media_url(*id);

  Observed seen;
  platform::WebviewHostOptions options;
  options.software_rendering = true;
  options.schemes.emplace_back("vexlo", [](platform::WebRequest, platform::Responder respond) {
    respond(platform::WebResponse{200, "text/html", {}, kPage});
  });
  platform::SchemeHandler media = media_scheme_handler(app);
  options.schemes.emplace_back(std::string(kMediaScheme), [&](platform::WebRequest request, platform::Responder respond) {
    std::string label = request.window_label;
    media(std::move(request), [&, label, respond](platform::WebResponse response) {
      {
        std::lock_guard lock(seen.mutex);
        seen.statuses[label].push_back(response.status);
      }
      respond(std::move(response));
    });
  });
  options.cors_schemes = {"vexlo", std::string(kMediaScheme)};
  options.on_message = [&](platform::PageMessage message) {
    auto parsed = json::parse_value(message.text);
    if (!parsed.ok()) return;
    std::lock_guard lock(seen.mutex);
    seen.reports[message.window_label][(*parsed)["step"].get<std::string>()] = (*parsed)["value"];
  };
  auto host = platform::create_webkit_host(std::move(options));
  ASSERT_TRUE(host.ok()) << host.error().message;

  for (const char* label : {"main", "nle-editor"}) {
    platform::WebviewWindowOptions window;
    window.label = label;
    window.url = "vexlo://localhost/check.html?url=" + url;
    window.title = label;
    window.width = 320;
    window.height = 200;
    window.visible = true;
    ASSERT_TRUE((*host)->create_window(window).ok());
  }

  struct Poll {
    Observed* seen;
    platform::WebviewHost* host;
    LocalMediaRegistry* registry;
    std::string url;
    bool renewed = false;
  } poll{&seen, host->get(), registry.get(), url};
  bool timed_out = false;
  guint timeout = g_timeout_add_seconds(
      90, +[](gpointer data) -> gboolean {
        *static_cast<bool*>(data) = true;
        gtk_main_quit();
        return G_SOURCE_REMOVE;
      },
      &timed_out);
  guint poller = g_timeout_add(
      20, +[](gpointer data) -> gboolean {
        auto* p = static_cast<Poll*>(data);
        if (!p->renewed && p->seen->has("main", "first") && p->seen->has("nle-editor", "first")) {
          p->renewed = true;
          (void)p->registry->begin_media_owner_epoch("main", "settings-recent");
          p->host->eval_script("main", "check('again', '" + p->url + "')");
        }
        if (p->seen->has("main", "again")) {
          gtk_main_quit();
          return G_SOURCE_REMOVE;
        }
        return G_SOURCE_CONTINUE;
      },
      &poll);
  (*host)->run();
  if (timed_out) g_source_remove(poller);
  else g_source_remove(timeout);
  ASSERT_FALSE(timed_out) << "the pages did not finish their fetches";

  std::lock_guard lock(seen.mutex);
  EXPECT_EQ(seen.reports["main"]["first"], (json::Value{{"ok", true}, {"status", 200}, {"text", "admitted text"}}));
  EXPECT_EQ(seen.statuses["nle-editor"], std::vector<int>{404});
  EXPECT_EQ(seen.reports["nle-editor"]["first"]["ok"], false);  // a refusal carries no cross-origin grant
  EXPECT_EQ(seen.statuses["main"], (std::vector<int>{200, 404}));
  EXPECT_EQ(seen.reports["main"]["again"]["ok"], false);
}

}  // namespace
}  // namespace vexlo::media

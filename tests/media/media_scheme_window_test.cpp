// Real WebKitGTK windows under Xvfb: a page fetches an admitted file through
// the media scheme; another window asking for the same URL gets 404; after
// the owner's next epoch the old URL answers 404 in the first window too.
// The same holds for the assets of an opened package.
#include <gtk/gtk.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <mutex>

#include "media_test_support.h"
#include "no_host.h"
#include "vexlo/core/json.h"
#include "vexlo/media/media_scheme.h"
#include "vexlo/media/media_scheme_binding.h"
#include "vexlo/media/package_assets.h"
#include "vexlo/app/program_states.h"

namespace vexlo::media {
namespace {

using testing::NoHost;

// Answers every page request of the test. `url` is split at commas: one address reports an object,
// several report one array in the same order, because each fetch is awaited before the next
// starts. A rejected fetch is reported as `ok: false`, so the step still arrives. `ok: true` says
// only that the reply could be read; the HTTP result is in `status`. `check` stays global so that
// a test can call it later through eval_script.
constexpr const char* kPage = R"(<!doctype html><meta charset="utf-8"><script>
function report(step, value) {
  window.webkit.messageHandlers.vexlo.postMessage(JSON.stringify({step: step, value: value}));
}
async function fetched(url) {
  try {
    const reply = await fetch(url);
    const text = await reply.text();
    return {ok: true, status: reply.status, text: text};
  } catch (error) {
    return {ok: false, error: String(error)};
  }
}
async function check(step, url) { report(step, await fetched(url)); }
async function check_all(step, urls) {
  const results = [];
  for (const url of urls) results.push(await fetched(url));
  report(step, results);
}
const urls = new URLSearchParams(location.search).get('url').split(',');
if (urls.length == 1) check('first', urls[0]); else check_all('first', urls);
</script>)";

// What the run saw from both sides: the steps the pages posted and the statuses the media handler
// gave. The mutex guards both maps.
struct Observed {
  std::mutex mutex;
  std::map<std::string, std::map<std::string, json::Value>> reports;  // label -> step -> value
  std::map<std::string, std::vector<int>> statuses;                    // label -> media replies

  // Takes the lock itself, so a caller must not hold `mutex`. Asking about a label that has not
  // reported yet leaves an empty entry for it, which still counts as no report.
  bool has(const std::string& label, const std::string& step) {
    std::lock_guard lock(mutex);
    return reports[label].count(step) != 0;
  }
};

// The pages post each step they reached as {"step", "value"}.
class ReportedSteps final : public platform::UnbuiltWebviewEvents {
 public:
  // Only a reference is kept, so the Observed must outlive the host that owns these events.
  explicit ReportedSteps(Observed& seen) : seen_(seen) {}
  void on_message(platform::PageMessage message) override {
    auto parsed = json::parse_value(message.text);
    if (!parsed.ok()) return;
    std::lock_guard lock(seen_.mutex);
    // Filed under the label the host gives, not one the page claims. A step posted twice keeps its
    // last value.
    seen_.reports[message.window_label][(*parsed)["step"].get<std::string>()] = (*parsed)["value"];
  }

 private:
  Observed& seen_;
};

// Opens one window per label on the check page with `query` and runs the
// loop until `step` returns true (it is asked every 20 ms on the loop) or
// 90 seconds pass.
struct PageRun {
  // Owned by the caller, so the reports remain after run_pages has returned and its host is gone.
  Observed seen;
  bool timed_out = false;
};
void run_pages(commands::App&, MediaStates& states, PageRun& run, const std::vector<std::string>& labels, const std::string& query,
               std::function<bool(platform::WebviewHost&)> step) {
  Observed& seen = run.seen;
  platform::WebviewHostOptions options;
  options.software_rendering = true;
  // The path is ignored: whatever vexlo address a window opens, it gets the same page, and only
  // the query differs.
  options.schemes.emplace_back("vexlo", [](platform::WebRequest, platform::Responder respond) {
    respond(platform::WebResponse{200, "text/html", {}, kPage});
  });
  // The scheme callback below uses this by reference. As a local declared before `host`, it is
  // destroyed after it.
  platform::SchemeHandler media = media_scheme_handler(states);
  options.schemes.emplace_back(std::string(kMediaScheme), [&](platform::WebRequest request, platform::Responder respond) {
    // Copied before the request is moved away, since the reply callback still needs it.
    std::string label = request.window_label;
    media(std::move(request), [&, label, respond](platform::WebResponse response) {
      {
        // Recorded before the page gets its reply, so once a step is reported the statuses behind
        // it are already here. The lock ends before `respond` runs.
        std::lock_guard lock(seen.mutex);
        seen.statuses[label].push_back(response.status);
      }
      respond(std::move(response));
    });
  });
  // The page lives on the vexlo scheme and fetches from the media scheme, so its fetches are
  // cross-origin.
  options.cors_schemes = {"vexlo", std::string(kMediaScheme)};
  options.events = std::make_shared<ReportedSteps>(seen);
  auto host = platform::create_webview_host(std::move(options));
  ASSERT_TRUE(host.ok()) << host.error().message;

  for (const std::string& label : labels) {
    platform::WebviewWindowOptions window;
    window.label = label;
    // `query` goes in unescaped, so the addresses in it must hold no `&`, `#` or `+`, and a comma
    // only between two of them.
    window.url = "vexlo://localhost/check.html?url=" + query;
    window.title = label;
    window.width = 320;
    window.height = 200;
    window.visible = true;
    ASSERT_TRUE((*host)->create_window(window).ok());
  }

  // GLib hands a callback a single pointer, so the host and the step travel together. This sits on
  // the stack, which holds because run() blocks until the loop is quit.
  struct Poll {
    platform::WebviewHost* host;
    std::function<bool(platform::WebviewHost&)> step;
  } poll{host->get(), std::move(step)};
  guint timeout = g_timeout_add_seconds(
      90, +[](gpointer data) -> gboolean {
        *static_cast<bool*>(data) = true;
        gtk_main_quit();
        return G_SOURCE_REMOVE;
      },
      &run.timed_out);
  guint poller = g_timeout_add(
      20, +[](gpointer data) -> gboolean {
        auto* p = static_cast<Poll*>(data);
        if (p->step(*p->host)) {
          gtk_main_quit();
          return G_SOURCE_REMOVE;
        }
        return G_SOURCE_CONTINUE;
      },
      &poll);
  (*host)->run();
  // The source that ended the loop removed itself by returning G_SOURCE_REMOVE, so only the other
  // one is still to be removed. A poller left behind would point at this function's dead `poll` in
  // the next run.
  if (run.timed_out) g_source_remove(poller);
  else g_source_remove(timeout);
}

TEST(MediaSchemeWindow, OnlyTheOwningWindowReadsAndOnlyUntilTheNextEpoch) {
  testing::Scratch dir;
  testing::write_file(dir / "note.txt", "admitted text");
  NoHost no_host;
  vexlo::app::ProgramStates states;
  commands::App app(no_host);
  auto registry = std::make_shared<LocalMediaRegistry>();
  states.media_registry = registry;
  auto owner = *registry->begin_media_owner_epoch("main", "settings-recent");
  auto id = registry->admit_media_file(owner, dir / "note.txt", MediaKind::Text);
  ASSERT_TRUE(id.ok());
  const std::string url = media_url(*id);

  PageRun run;
  Observed& seen = run.seen;
  bool renewed = false;
  run_pages(app, states, run, {"main", "nle-editor"}, url, [&](platform::WebviewHost& host) {
    // Waiting for both windows matters: an earlier new epoch could refuse main's first fetch, and
    // the editor's 404 would no longer prove that the window was the reason.
    if (!renewed && seen.has("main", "first") && seen.has("nle-editor", "first")) {
      // The step is asked again every 20 ms, so without this flag each poll would begin another
      // epoch and send another fetch.
      renewed = true;
      (void)registry->begin_media_owner_epoch("main", "settings-recent");
      host.eval_script("main", "check('again', '" + url + "')");
    }
    return seen.has("main", "again");
  });
  ASSERT_FALSE(run.timed_out) << "the pages did not finish their fetches";

  std::lock_guard lock(seen.mutex);
  EXPECT_EQ(seen.reports["main"]["first"], (json::Value{{"ok", true}, {"status", 200}, {"text", "admitted text"}}));
  EXPECT_EQ(seen.statuses["nle-editor"], std::vector<int>{404});
  EXPECT_EQ(seen.reports["nle-editor"]["first"]["ok"], false);  // a refusal carries no cross-origin grant
  // The page learns only that its fetch failed; the status recorded natively shows that the
  // failure was a 404.
  EXPECT_EQ(seen.statuses["main"], (std::vector<int>{200, 404}));
  EXPECT_EQ(seen.reports["main"]["again"]["ok"], false);
}

// An opened package: its present assets are served to its window only, the
// deleted one is marked offline, and reopening the package revokes the URLs.
TEST(MediaSchemeWindow, OpenedPackageServesItsWindowOnly) {
  testing::Scratch dir;
  const std::string root = dir / "Film.vexlo";
  std::filesystem::create_directories(root + "/media/owned");
  // Each file holds its own name, so the fetched text tells which asset was served.
  for (const char* name : {"a.png", "b.png", "c.png"}) testing::write_file(root + "/media/owned/" + name, name);
  std::filesystem::remove(root + "/media/owned/c.png");
  NoHost no_host;
  vexlo::app::ProgramStates states;
  commands::App app(no_host);
  manage_media_states(states);
  auto registry = states.media_registry;
  auto approvals = states.package_approvals;
  ASSERT_TRUE(approve_package_root(*approvals, root).ok());
  auto asset = [](const char* name) {
    return json::Value{{"kind", "image"}, {"location", {{"path", std::string("media/owned/") + name}, {"ownership", "owned"}}}};
  };
  json::Value document = {{"assets", {{"a", asset("a.png")}, {"b", asset("b.png")}, {"c", asset("c.png")}}}};
  auto opened = approve_package_document_assets(*approvals, nullptr, *registry, "nle-editor", root, document);
  ASSERT_TRUE(opened.ok());
  // Three assets are listed but only two get an address. The missing one is marked in `document`,
  // which the call changes in place.
  ASSERT_EQ(opened->size(), 2u);
  EXPECT_EQ(document["assets"]["c"]["offline"], true);
  const std::string first = (*opened)[0].resource_url, second = (*opened)[1].resource_url;

  PageRun run;
  Observed& seen = run.seen;
  bool reopened = false;
  // Two addresses joined by a comma make the page report one array, so `first` arrives only after
  // both fetches have ended.
  run_pages(app, states, run, {"nle-editor", "main"}, first + "," + second, [&](platform::WebviewHost& host) {
    if (!reopened && seen.has("nle-editor", "first") && seen.has("main", "first")) {
      reopened = true;
      // A copy, because the call writes into the document it is given.
      json::Value again = document;
      (void)approve_package_document_assets(*approvals, nullptr, *registry, "nle-editor", root, again);
      host.eval_script("nle-editor", "check('again', '" + first + "')");
    }
    return seen.has("nle-editor", "again");
  });
  ASSERT_FALSE(run.timed_out) << "the pages did not finish their fetches";
  std::lock_guard lock(seen.mutex);
  EXPECT_EQ(seen.reports["nle-editor"]["first"][0]["text"], "a.png");
  EXPECT_EQ(seen.reports["nle-editor"]["first"][1]["text"], "b.png");
  EXPECT_EQ(seen.statuses["nle-editor"], (std::vector<int>{200, 200, 404}));
  // Both addresses were live for the editor at that time, since the package is reopened only after
  // main has reported. The refusals therefore come from the window alone.
  EXPECT_EQ(seen.statuses["main"], (std::vector<int>{404, 404}));
}

}  // namespace
}  // namespace vexlo::media

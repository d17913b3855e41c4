// The built-in configuration, the page access policy and the window hooks.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "vexlo/webhost/app_context.h"
#include "vexlo/webhost/window_hooks.h"

namespace vexlo::webhost {
namespace {

// Pins the generated configuration value by value. A deliberate change of version, window size,
// icon count or policy has to be made here too.
TEST(AppContext, DeclaresTheTwoHostWindowsAndTheFixedTexts) {
  AppContext context = generate_app_context(EmbeddedAssetProvider{});
  const AppConfig& c = context.config;
  EXPECT_EQ(c.product_name, "Vexlo");
  EXPECT_EQ(c.version, "0.5.104");
  EXPECT_EQ(c.identifier, "app.vexlo.desktop");
  // Stops the test if the count is off, since both windows are then taken by index.
  ASSERT_EQ(c.windows.size(), 2u);
  const WindowDeclaration& main = c.windows[0];
  EXPECT_EQ(main.label, "main");
  EXPECT_EQ(main.page, "index.html");
  EXPECT_EQ(main.title, "Vexlo — Settings");
  EXPECT_EQ(std::make_pair(main.width, main.height), std::make_pair(1180.0, 720.0));
  EXPECT_EQ(main.min_width, 900.0);
  EXPECT_EQ(main.min_height, 600.0);
  // The flags are joined, so a failure here says that one of them is off but not which one.
  EXPECT_TRUE(main.center && main.decorations && main.resizable && main.shadow);
  EXPECT_FALSE(main.visible || main.always_on_top || main.skip_taskbar || main.host_handles_file_drops);
  const WindowDeclaration& overlay = c.windows[1];
  EXPECT_EQ(overlay.label, "overlay-0");
  EXPECT_EQ(overlay.page, "overlay.html");
  EXPECT_EQ(std::make_pair(overlay.width, overlay.height), std::make_pair(800.0, 600.0));
  EXPECT_TRUE(overlay.always_on_top && overlay.skip_taskbar && overlay.host_handles_file_drops);
  EXPECT_FALSE(overlay.visible || overlay.decorations || overlay.resizable || overlay.shadow || overlay.transparent ||
               overlay.center);
  // Only overlay-0 is declared, although the access patterns below also admit labels such as
  // overlay-17. The lookup answers null for an undeclared label.
  EXPECT_EQ(find_window(c, "overlay-1"), nullptr);
  // The size checks pin lengths, not contents: an edit that keeps the length passes, and one that
  // alters it needs a new number here.
  EXPECT_EQ(kBrowserArguments.size(), 373u);
  EXPECT_EQ(main.browser_arguments, kBrowserArguments);
  EXPECT_EQ(overlay.browser_arguments, kBrowserArguments);
  EXPECT_EQ(c.security.csp.size(), 597u);
  EXPECT_EQ(c.build.frontend_dist, "../dist");
  EXPECT_EQ(c.icons.size(), 5u);
  EXPECT_EQ(context.default_icon->size(), 4096u);
  // The same 92 as the sum of the counts in `CoreDefaultsPerInterface`: 8+4+5+22+8+1+12+4+28.
  // Adding a default operation changes both tests.
  EXPECT_EQ(context.access_policy.allowed.size(), 92u);
  EXPECT_TRUE(context.access_policy.denied.empty());
}

TEST(AppContext, VersionComparesAsASemanticVersion) {
  AppContext context = generate_app_context(EmbeddedAssetProvider{});
  EXPECT_GT(context.package.version, *SemVer::parse("0.5.103"));
  EXPECT_LT(context.package.version, *SemVer::parse("0.6.0"));
  // Parts compare as numbers: 9 is below 10, while as text "0.5.10" would sort before "0.5.9".
  EXPECT_LT(*SemVer::parse("0.5.9"), *SemVer::parse("0.5.10"));
  // In turn: empty, a part too few, a part too many, a leading zero, a part that is not a number,
  // and a hyphen with nothing after it.
  for (const char* bad : {"", "0.5", "0.5.104.1", "01.5.104", "0.5.x", "0.5.104-"}) EXPECT_FALSE(SemVer::parse(bad)) << bad;
}

TEST(AccessPolicy, WindowLabelsAdmittedByThePatterns) {
  PageAccessPolicy policy = build_page_access_policy();
  struct Case {
    const char* label;
    bool admitted;
  };
  // Matching is case-sensitive and covers the whole label. "overlay-" passes because the star may
  // match nothing, "overlay" fails for want of the hyphen, and "main-2" fails because main stands
  // without a star.
  const Case cases[] = {
      {"main", true},           {"Main", false},
      {"main-2", false},        {"nle-editor", true},
      {"quick-overlay", true},  {"quick-overlay-handoff", false},
      {"overlay-0", true},      {"overlay-17", true},
      {"overlay-", true},       {"overlay", false},
      {"Overlay-1", false},     {"recording-teleprompter", true},
      {"recording-launcher-handoff", true}, {"recording", false},
      {"", false},
  };
  for (const Case& c : cases) {
    // The operation is an allowed one and the page counts as local, so the label alone decides
    // each case.
    auto result = check_operation(policy, "event|listen", PageCaller{c.label, c.label, true});
    EXPECT_EQ(result.ok(), c.admitted) << c.label;
  }
}

TEST(AccessPolicy, OperationsOutsideTheDefaultsAndRemotePagesAreRefused) {
  PageAccessPolicy policy = build_page_access_policy();
  const PageCaller main{"main", "main", true};
  for (const char* op : {"window|outer_size", "window|internal_toggle_maximize", "event|emit", "path|join",
                         "menu|popup", "tray|set_tooltip", "image|rgba", "webview|webview_size", "app|version",
                         "resources|close"})
    EXPECT_TRUE(check_operation(policy, op, main).ok()) << op;
  // Operations are written as interface and name with a bar between. The last entry has no bar:
  // one of the program's own commands is refused here, since those go through
  // `own_command_admitted` instead.
  for (const char* op : {"window|set_size", "window|set_position", "window|show", "window|hide", "window|close",
                         "window|start_dragging", "window|set_title", "webview|create_webview",
                         "webview|clear_all_browsing_data", "clipboard|write_text", "notification|notify",
                         "autostart|enable", "global_shortcut|register", "get_settings"}) {
    auto refused = check_operation(policy, op, main);
    ASSERT_FALSE(refused.ok()) << op;
    // The whole text is compared, with the operation and the window label in it, so rewording the
    // refusal breaks this test.
    EXPECT_EQ(refused.error().message, std::string(op) + " not allowed on window \"main\"");
  }
  // Same label and operation as admitted above; only the last field differs, which marks the page
  // as remote.
  EXPECT_FALSE(check_operation(policy, "window|outer_size", PageCaller{"main", "main", false}).ok());
  // This label is refused for "event|listen" in the cases above, yet a local page under it may
  // call the program's own commands.
  EXPECT_TRUE(own_command_admitted(policy, PageCaller{"quick-overlay-handoff", "quick-overlay-handoff", true}));
  EXPECT_FALSE(own_command_admitted(policy, PageCaller{"main", "main", false}));

  PageAccessPolicy denying = build_page_access_policy();
  // The same rule now stands in both maps, so the refusal below shows that a denial outweighs an
  // allowance.
  denying.denied["event|listen"] = denying.allowed["event|listen"];
  EXPECT_FALSE(check_operation(denying, "event|listen", main).ok());
}

TEST(AccessPolicy, CoreDefaultsPerInterface) {
  std::map<std::string, int> per_interface;
  // Counts by the part before the bar. Comparing whole maps below also catches an interface that
  // is missing or was not expected.
  for (std::string_view op : core_default_operations()) ++per_interface[std::string(op.substr(0, op.find('|')))];
  const std::map<std::string, int> expected = {{"app", 8},  {"event", 4},     {"image", 5},
                                               {"menu", 22}, {"path", 8},     {"resources", 1},
                                               {"tray", 12}, {"webview", 4},  {"window", 28}};
  EXPECT_EQ(per_interface, expected);
}

TEST(LabelPattern, StarMatchesAnyRunIncludingTheEmptyOne) {
  auto p = *LabelPattern::compile("a*b*c");
  // Both stars match nothing here. "acb" fails because no c follows the b, and "ab" because there
  // is no c at all.
  EXPECT_TRUE(p.matches("abc"));
  EXPECT_TRUE(p.matches("axxbyyc"));
  EXPECT_FALSE(p.matches("acb"));
  EXPECT_FALSE(p.matches("ab"));
  EXPECT_TRUE(LabelPattern::compile("*")->matches(""));
  // The pattern has to cover the whole text, not just its beginning.
  EXPECT_FALSE(LabelPattern::compile("abc")->matches("abcd"));
}

// Runs the hook script in node with a stand-in window, as a page would.
std::string run_in_node(const std::string& setup, const std::string& script, int wait_ms = 600) {
  // Each call rewrites the same file, so runs sharing a folder must follow one another.
  const char* tmp = std::getenv("VEXLO_TEST_TMP");
  std::string path = std::string(tmp ? tmp : "/tmp") + "/hook.js";
  // The stream is a temporary, so the file is written out and closed at the end of this statement,
  // before node opens it. Making `window` the global object lets page scripts run unchanged, and
  // `calls` is printed once `wait_ms` has passed.
  std::ofstream(path) << "globalThis.window = globalThis;\nconst calls = [];\n" << setup << "\n" << script
                      << "\nsetTimeout(() => console.log(JSON.stringify(calls)), " << wait_ms << ");\n";
  FILE* pipe = popen(("node " + path).c_str(), "r");
  if (!pipe) return "<no node>";
  std::string out;
  char buf[256];
  while (fgets(buf, sizeof(buf), pipe)) out += buf;
  // Reading has reached the end of the output by now, so waiting for node here cannot block on a
  // full pipe.
  pclose(pipe);
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

TEST(WindowHooks, ScriptsWaitForTheHookAndPassOneJsonArgument) {
  // The hook appears 300 ms after the script starts and the calls are printed at 600 ms, so the
  // script has to keep trying to find it. In the output the outer list holds the calls and each
  // inner list one call's arguments.
  std::string late = "setTimeout(() => { window.__VEXLO_HANDOFF_THEME__ = (...a) => calls.push(a); }, 300);";
  EXPECT_EQ(run_in_node(late, hook_call_script(kHandoffThemeHook, json::Value("dark"))), R"([["dark"]])");
  std::string now = "window.__VEXLO_RESET__ = (...a) => calls.push(a);";
  // Without a payload the hook is called with no argument at all, not with null.
  EXPECT_EQ(run_in_node(now, hook_call_script(kResetHook)), "[[]]");
  // Quotes, markup and the line separator U+2028 must reach the hook unchanged after being written
  // into the script.
  json::Value record = {{"markup", "<div id=\"recording-launcher\">\u2028</div>"}, {"theme", "light"}, {"token", "t"}};
  std::string handoff = "window.__VEXLO_RECORDING_LAUNCHER_HANDOFF__ = (...a) => calls.push(a);";
  EXPECT_EQ(run_in_node(handoff, hook_call_script(kRecordingLauncherHandoffHook, record)),
            "[[" + json::to_compact(record) + "]]");
}

// The hook appears just before or just after the last try. The waits are
// counted, not timed: under load each 16 ms wait runs late, so a clock set
// to fire after 120 of them would race the tries. For the same reason the
// calls are printed once the last try has run, not at a set time.
TEST(WindowHooks, AHookThatAppearsAfterTheLastTryIsNeverCalled) {
  // There is one wait fewer than there are tries, because the first try needs none: five tries
  // would have four waits between them.
  const std::string last_wait = std::to_string(kHookWaitTries - 1);
  // Set before the last try, the hook is found and called once; set just after it, nothing looks
  // for it again and the list stays empty.
  for (const auto& [before_last_try, calls] : {std::pair{true, "[1]"}, std::pair{false, "[]"}}) {
    const std::string set_hook = "window.__VEXLO_QUICK_REFRESH__ = () => calls.push(1);";
    // Replaces `setTimeout` in the page. Delays equal to the hook's interval are counted and run
    // at once, others keep their time. On the last wait the hook is set before or after the try
    // `f()`, then the calls are printed and node exits.
    const std::string counted =
        "const timer = setTimeout; let waits = 0;"
        "globalThis.setTimeout = (f, ms) => ms !== " + std::to_string(kHookWaitIntervalMs) +
        " ? timer(f, ms) : timer(() => { const last = ++waits === " + last_wait + ";" +
        (before_last_try ? "if (last) " + set_hook + " f();" : "f(); if (last) " + set_hook) +
        "if (last) timer(() => { console.log(JSON.stringify(calls)); process.exit(0); }, 0); }, 0);";
    // The 60000 ms print is only a fallback: its timer passes through uncounted, and the exit
    // after the last try normally comes first.
    EXPECT_EQ(run_in_node(counted, hook_call_script(kQuickRefreshHook), 60000), calls) << before_last_try;
  }
}

TEST(WindowHooks, OverlayFlagAndEditorNavigation) {
  EXPECT_EQ(run_in_node("", overlay_flag_script() + "calls.push(window.__VEXLO_OVERLAY__ !== undefined);"), "[true]");
  std::string listen =
      "globalThis.CustomEvent = class { constructor(t, o) { this.type = t; this.detail = o.detail; } };"
      "window.dispatchEvent = (e) => calls.push([e.type, e.detail]);";
  // The quote in the address has to be escaped inside the script, and %2F must arrive still
  // encoded.
  EXPECT_EQ(run_in_node(listen, nle_navigate_script("nle.html?project=%2Fa\"b")),
            R"([["vexlo:nle-navigate","nle.html?project=%2Fa\"b"]])");
}

}  // namespace
}  // namespace vexlo::webhost

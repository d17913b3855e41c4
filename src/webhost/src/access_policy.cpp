#include "vexlo/webhost/access_policy.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace vexlo::webhost {
namespace {

constexpr std::string_view kCoreDefaults[] = {
    // application
    "app|bundle_type", "app|identifier", "app|name", "app|register_listener", "app|remove_listener",
    "app|supports_multiple_windows", "app|host_version", "app|version",
    // event
    "event|emit", "event|emit_to", "event|listen", "event|unlisten",
    // image
    "image|from_bytes", "image|from_path", "image|new", "image|rgba", "image|size",
    // menu
    "menu|append", "menu|create_default", "menu|get", "menu|insert", "menu|is_checked", "menu|is_enabled",
    "menu|items", "menu|new", "menu|popup", "menu|prepend", "menu|remove", "menu|remove_at",
    "menu|set_accelerator", "menu|set_as_app_menu", "menu|set_as_help_menu_for_nsapp", "menu|set_as_window_menu",
    "menu|set_as_windows_menu_for_nsapp", "menu|set_checked", "menu|set_enabled", "menu|set_icon",
    "menu|set_text", "menu|text",
    // path
    "path|basename", "path|dirname", "path|extname", "path|is_absolute", "path|join", "path|normalize",
    "path|resolve", "path|resolve_directory",
    // resources
    "resources|close",
    // tray
    "tray|get_by_id", "tray|new", "tray|remove_by_id", "tray|set_icon", "tray|set_icon_as_template",
    "tray|set_icon_with_as_template", "tray|set_menu", "tray|set_show_menu_on_left_click",
    "tray|set_temp_dir_path", "tray|set_title", "tray|set_tooltip", "tray|set_visible",
    // webview
    "webview|get_all_webviews", "webview|internal_toggle_devtools", "webview|webview_position",
    "webview|webview_size",
    // window
    "window|activity_name", "window|available_monitors", "window|current_monitor", "window|cursor_position",
    "window|get_all_windows", "window|inner_position", "window|inner_size", "window|internal_toggle_maximize",
    "window|is_always_on_top", "window|is_closable", "window|is_decorated", "window|is_enabled",
    "window|is_focused", "window|is_fullscreen", "window|is_maximizable", "window|is_maximized",
    "window|is_minimizable", "window|is_minimized", "window|is_resizable", "window|is_visible",
    "window|monitor_from_point", "window|outer_position", "window|outer_size", "window|primary_monitor",
    "window|scale_factor", "window|scene_identifier", "window|theme", "window|title",
};

constexpr std::string_view kWindowPatterns[] = {"main", "nle-editor", "overlay-*", "quick-overlay", "recording-*"};

}  // namespace

Result<LabelPattern> LabelPattern::compile(std::string_view pattern) {
  LabelPattern out;
  out.text_ = std::string(pattern);
  std::size_t from = 0;
  for (;;) {
    std::size_t star = pattern.find('*', from);
    out.literals_.emplace_back(pattern.substr(from, star == std::string_view::npos ? std::string_view::npos : star - from));
    if (star == std::string_view::npos) break;
    from = star + 1;
  }
  return out;
}

bool LabelPattern::matches(std::string_view label) const {
  if (literals_.size() == 1) return label == literals_[0];
  // First literal anchors the start, the last the end; the middle ones are
  // found left to right, which is enough for "*" alone.
  const std::string& first = literals_.front();
  const std::string& last = literals_.back();
  if (label.size() < first.size() + last.size()) return false;
  if (label.substr(0, first.size()) != first) return false;
  if (label.substr(label.size() - last.size()) != last) return false;
  std::size_t at = first.size();
  const std::size_t end = label.size() - last.size();
  for (std::size_t i = 1; i + 1 < literals_.size(); ++i) {
    std::size_t found = label.substr(0, end).find(literals_[i], at);
    if (found == std::string_view::npos) return false;
    at = found + literals_[i].size();
  }
  return true;
}

const std::vector<std::string_view>& core_default_operations() {
  static const std::vector<std::string_view> ops = [] {
    std::vector<std::string_view> v(std::begin(kCoreDefaults), std::end(kCoreDefaults));
    std::sort(v.begin(), v.end());
    return v;
  }();
  return ops;
}

PageAccessPolicy build_page_access_policy() {
  OperationGrant grant;
  grant.origin = OperationGrant::Origin::Local;
  for (std::string_view pattern : kWindowPatterns) {
    auto compiled = LabelPattern::compile(pattern);
    if (!compiled.ok()) {
      // The patterns are fixed text; failing here is a programming error.
      std::fprintf(stderr, "window label pattern %.*s does not compile\n", static_cast<int>(pattern.size()),
                   pattern.data());
      std::abort();
    }
    grant.window_labels.push_back(std::move(compiled).value());
  }
  PageAccessPolicy policy;
  for (std::string_view op : core_default_operations()) policy.allowed[std::string(op)] = {grant};
  return policy;
}

Result<std::vector<const OperationGrant*>> check_operation(const PageAccessPolicy& policy, std::string_view operation,
                                                           const PageCaller& caller) {
  auto refuse = [&] {
    return make_error("HOST_OPERATION_REFUSED", std::string(operation) + " not allowed on window \"" +
                                                    std::string(caller.window_label) + "\"");
  };
  if (policy.denied.count(std::string(operation))) return refuse();
  auto it = policy.allowed.find(std::string(operation));
  if (it == policy.allowed.end()) return refuse();
  std::vector<const OperationGrant*> matched;
  for (const OperationGrant& grant : it->second) {
    // Remote grants would need the page's address; this program has none.
    if (grant.origin == OperationGrant::Origin::Local ? !caller.local : caller.local) continue;
    bool label_ok = std::any_of(grant.webview_labels.begin(), grant.webview_labels.end(),
                                [&](const LabelPattern& p) { return p.matches(caller.webview_label); }) ||
                    std::any_of(grant.window_labels.begin(), grant.window_labels.end(),
                                [&](const LabelPattern& p) { return p.matches(caller.window_label); });
    if (label_ok) matched.push_back(&grant);
  }
  if (matched.empty()) return refuse();
  return matched;
}

bool own_command_admitted(const PageAccessPolicy& policy, const PageCaller& caller) {
  (void)policy;  // own-command checking is off; only the origin decides
  return caller.local;
}

}  // namespace vexlo::webhost

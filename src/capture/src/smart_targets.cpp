/*
 * Turns the desktop's windows into the areas offered for capture on each monitor.
 * smart_target_walk filters the top-level windows and adds the larger elements inside them as a
 * flat list in desktop pixels. collect_smart_capture_targets then drops neighbouring duplicates,
 * clips each candidate to every monitor and converts it to fractions of that monitor. The window
 * index given in the walk becomes the group that ties a window to its elements.
 */
#include "vexlo/capture/smart_targets.h"

#include <algorithm>

#include "vexlo/core/text.h"

namespace vexlo::capture {
namespace {

constexpr LocalizedText kElement{"Элемент", "Елемент", "Element"};
constexpr LocalizedText kFullScreen{"Весь экран", "Увесь екран", "Full screen"};

// Computed in 64 bits, with a negative side counted as zero, so two negative sides cannot give a
// positive area.
std::int64_t area(const platform::WindowRect& r) {
  return std::max<std::int64_t>(0, r.width()) * std::max<std::int64_t>(0, r.height());
}

platform::WindowRect intersect(const platform::WindowRect& a, const platform::WindowRect& b) {
  platform::WindowRect r;
  r.left = std::max(a.left, b.left);
  r.top = std::max(a.top, b.top);
  r.right = std::min(a.right, b.right);
  r.bottom = std::min(a.bottom, b.bottom);
  // Rectangles that do not meet give zero size instead of a negative one: left 150 with right 100
  // becomes an empty span at 150.
  if (r.right < r.left) r.right = r.left;
  if (r.bottom < r.top) r.bottom = r.top;
  return r;
}

// State shared by the recursion. The candidates and the count carry over between top-level
// windows, while label, rect and index are set anew for each accepted one.
struct Walk {
  std::vector<WindowTargetCandidate> out;
  std::string label;
  platform::WindowRect rect;
  std::uint32_t index = 0;
  std::uint32_t count = 0;
  std::uint32_t own_pid = 0;
  Language language = Language::English;
};

// Depth first, parents before children; false ends the walk through this
// top-level window's descendants (an invisible one does).
bool walk_child(Walk& walk, const platform::DesktopWindow& child) {
  if (walk.out.size() > kMaxTargetCandidates - 1) return false;
  if (!child.visible) return false;
  if (!is_system_overlay_class(child.class_name) && child.rect.width() >= 32 && child.rect.height() >= 24) {
    // Measured against the top-level window even for deeper descendants, because walk.rect does
    // not change on the way down.
    const double own = static_cast<double>(area(child.rect));
    const double inside = static_cast<double>(area(intersect(child.rect, walk.rect)));
    const double parent = std::max<double>(1.0, static_cast<double>(area(walk.rect)));
    const double share = own / parent;
    // Keeps elements lying almost wholly inside the window and neither tiny nor nearly as large as
    // it. In a 1000 by 800 window the area must be between 12000 and 736000 pixels, so a 100 by
    // 100 button is left out.
    if (inside >= 0.94 * own && share >= 0.015 && share <= 0.92) {
      WindowTargetCandidate c;
      c.label = std::string(kElement.in(walk.language)) + " \u00B7 " + walk.label;
      c.rect = child.rect;
      c.window_index = walk.index;
      c.is_child = true;
      walk.out.push_back(std::move(c));
    }
  }
  // Reached also when the child itself was not taken, so a wrapper that is too large or too small
  // does not hide what it contains.
  for (const auto& grandchild : child.children)
    if (!walk_child(walk, grandchild)) return false;
  return true;
}

}  // namespace

bool is_system_overlay_class(std::string_view class_name) {
  static constexpr std::string_view kExcluded[] = {"IME", "SysShadow", "MSCTFIME UI", "tooltips_class32",
                                                   "CicMarshalWndClass"};
  return std::find(std::begin(kExcluded), std::end(kExcluded), class_name) != std::end(kExcluded);
}

// Candidates keep the order of the given windows, each window directly before its own elements.
std::vector<WindowTargetCandidate> smart_target_walk(const std::vector<platform::DesktopWindow>& windows,
                                                     std::uint32_t own_pid, Language language) {
  Walk walk;
  walk.own_pid = own_pid;
  walk.language = language;
  for (const auto& w : windows) {
    if (walk.out.size() >= kMaxTargetCandidates) break;
    if (!w.visible || w.minimised) continue;
    // The program's own windows (the capture overlays above all, which are
    // mapped by the time a later capture walks the desktop) are never
    // targets: they are known by the process id the toolkit records on them.
    if (w.no_activate || w.tool_window || w.transparent || (own_pid != 0 && w.pid == own_pid)) continue;
    const std::string title(trim_unicode_whitespace(w.title));
    // A title of nothing but whitespace counts as empty, and the window is skipped with all its
    // children.
    if (title.empty() || is_system_overlay_class(w.class_name)) continue;
    if (w.rect.width() < 32 || w.rect.height() < 24) continue;
    // Numbered only after all filters have passed, so the indices have no gaps.
    walk.index = walk.count++;
    walk.label = title;
    walk.rect = w.rect;
    walk.out.push_back(WindowTargetCandidate{title, w.rect, walk.index, false});
    for (const auto& child : w.children)
      if (!walk_child(walk, child)) break;
  }
  // A member of a local is not moved implicitly on return, so without the move the list would be
  // copied.
  return std::move(walk.out);
}

std::vector<std::vector<SmartTarget>> collect_smart_capture_targets(const std::vector<WindowTargetCandidate>& candidates,
                                                                    const std::vector<MonitorGeometry>& monitors,
                                                                    Language language) {
  // Pointers into the caller's list, which must stay unchanged until the function returns.
  std::vector<const WindowTargetCandidate*> unique;
  for (const auto& c : candidates) {
    if (!unique.empty()) {
      const auto& p = *unique.back();
      // Compared only with the last one kept, so repeats are dropped when they follow each other.
      // The label is not compared.
      if (p.rect.left == c.rect.left && p.rect.top == c.rect.top && p.rect.right == c.rect.right &&
          p.rect.bottom == c.rect.bottom && p.window_index == c.window_index && p.is_child == c.is_child)
        continue;
    }
    unique.push_back(&c);
  }
  std::vector<std::vector<SmartTarget>> lists;
  lists.reserve(monitors.size());
  for (const auto& m : monitors) {
    std::vector<SmartTarget> list;
    // The far edges are added in 64 bits, so the sum itself cannot overflow before it is narrowed.
    platform::WindowRect screen{m.x, m.y, static_cast<std::int32_t>(std::int64_t{m.x} + m.width),
                                static_cast<std::int32_t>(std::int64_t{m.y} + m.height)};
    const double w = std::max<double>(1, m.width), h = std::max<double>(1, m.height);
    for (const auto* c : unique) {
      // Clipped per monitor, so a window across two screens is listed on both. On a monitor at x
      // 1920 and 1920 wide, a window from 1800 to 2880 is cut to 1920..2880 and gets x 0 and width
      // 0.5.
      const platform::WindowRect r = intersect(c->rect, screen);
      if (r.width() < 32 || r.height() < 24) continue;
      SmartTarget t;
      t.label = c->label;
      t.x = static_cast<double>(r.left - m.x) / w;
      t.y = static_cast<double>(r.top - m.y) / h;
      t.width = static_cast<double>(r.width()) / w;
      t.height = static_cast<double>(r.height()) / h;
      t.group = c->window_index;
      // Level 1 covers every depth below the window; the nesting itself is not kept.
      t.level = c->is_child ? 1 : 0;
      list.push_back(std::move(t));
    }
    // Added last and without conditions, so every monitor has at least one target.
    list.push_back(SmartTarget{std::string(kFullScreen.in(language)), 0, 0, 1, 1, kFullScreenGroup, 0});
    lists.push_back(std::move(list));
  }
  return lists;
}

void write_smart_target_json(const SmartTarget& t, json::Writer& w) {
  w.begin_object()
      .member("x", t.x)
      .member("y", t.y)
      .member("width", t.width)
      .member("height", t.height)
      .member("level", t.level)
      .member("group", t.group)
      .member("label", t.label)
      .end_object();
}

}  // namespace vexlo::capture

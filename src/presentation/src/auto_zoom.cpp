// Automatic zoom segments from the clicks and the cursor path.
#include "vexlo/presentation/auto_zoom.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace vexlo::presentation {
namespace {

// Ignores ASCII case, so "Left" and "LEFT" both match. The length test comes first because the
// loop reads exactly four characters.
bool is_left_button(const std::string& button) {
  if (button.size() != 4) return false;
  static constexpr char kLeft[] = "left";
  for (std::size_t i = 0; i < 4; ++i) {
    char c = button[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != kLeft[i]) return false;
  }
  return true;
}

bool unit(float v) { return std::isfinite(v) && v >= 0.0f && v <= 1.0f; }

// The order matters: durationMs - c.timeMs is unsigned and would wrap for a click past the end, so
// that case is ruled out first. A click with less than kZoomLeadMs left after it is dropped, as is
// one whose position is NaN or outside 0 to 1.
bool click_counts(const ClickEvent& c, std::uint64_t durationMs) {
  return is_left_button(c.button) && c.timeMs <= durationMs && durationMs - c.timeMs >= kZoomLeadMs && unit(c.x) &&
         unit(c.y);
}

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

// The group must be non-empty and sorted by time, since its front and back give the time span. The
// zoom centres on the highest-scoring click, and the strict comparison lets the earliest one win a
// tie.
AutoZoomSegment segment_of(std::span<const ClickEvent* const> group, std::span<const CursorSample> samples,
                           std::uint64_t durationMs) {
  const ClickEvent* focus = group.front();
  std::uint16_t best = click_focus_score(*focus, samples);
  for (const ClickEvent* c : group.subspan(1)) {
    const std::uint16_t score = click_focus_score(*c, samples);
    if (score > best) {
      best = score;
      focus = c;
    }
  }
  const std::uint64_t first = group.front()->timeMs, last = group.back()->timeMs;
  AutoZoomSegment s;
  // Clamped at zero because the times are unsigned and an early click would otherwise wrap to a
  // huge start.
  s.startMs = first < kZoomLeadMs ? 0 : first - kZoomLeadMs;
  s.endMs = std::min(saturating_add(last, kZoomLeadMs), durationMs);
  s.centerX = focus->x;
  s.centerY = focus->y;
  s.scale = kAutoZoomScale;
  s.mode = "auto";
  return s;
}

}  // namespace

Status read_json(const json::Node& node, AutoZoomSegment& out) {
  out.mode = "auto";
  return json::read_record("AutoZoomSegment", node, out, kAutoZoomSegmentFields);
}
void write_json(const AutoZoomSegment& r, json::Writer& w) { json::write_record(r, w, kAutoZoomSegmentFields); }
json::Value to_json_value(const AutoZoomSegment& r) { return json::record_value(r, kAutoZoomSegmentFields); }

std::vector<AutoZoomSegment> build_auto_zoom_segments(std::span<const ClickEvent> clicks,
                                                      std::span<const CursorSample> cursorSamples,
                                                      std::uint64_t durationMs) {
  std::vector<const ClickEvent*> selected;
  for (const ClickEvent& c : clicks)
    if (click_counts(c, durationMs)) selected.push_back(&c);
  // Grouping needs time order. Clicks with equal times keep their input order, which also settles
  // ties for the focus.
  std::stable_sort(selected.begin(), selected.end(),
                   [](const ClickEvent* a, const ClickEvent* b) { return a->timeMs < b->timeMs; });
  std::vector<AutoZoomSegment> segments;
  std::size_t begin = 0;
  // Runs one step past the last click so that the final group is emitted too. The gap is measured
  // between neighbours, so a long chain of close clicks stays one group. With three clicks and a
  // wide gap after the second, i=2 emits [0,2) and i=3 emits [2,3).
  for (std::size_t i = 1; i <= selected.size(); ++i) {
    if (i < selected.size() && selected[i]->timeMs - selected[i - 1]->timeMs <= kClickGroupGapMs) continue;
    if (i > begin)
      segments.push_back(
          segment_of(std::span<const ClickEvent* const>(selected).subspan(begin, i - begin), cursorSamples, durationMs));
    begin = i;
  }
  return segments;
}

std::uint16_t click_focus_score(const ClickEvent& click, std::span<const CursorSample> cursorSamples) {
  // The window opens just after 100 ms and closes at 2000 ms: a click at 5000 looks at samples
  // from 5101 to 7000.
  const std::uint64_t after = saturating_add(click.timeMs, 100), until = saturating_add(click.timeMs, 2000);
  std::size_t taken = 0;
  float largest = 0.0f, sx = 0.0f, sy = 0.0f;
  const CursorSample* last = nullptr;
  for (const CursorSample& s : cursorSamples) {
    if (s.timeMs <= after || s.timeMs > until) continue;
    ++taken;
    last = &s;
    const float dx = s.x - click.x, dy = s.y - click.y;
    const float distance = std::hypot(dx, dy);
    if (!std::isnan(distance)) largest = std::max(largest, distance);
    sx += std::fabs(dx);
    sy += std::fabs(dy);
  }
  if (taken < 3) return 1100;
  if (largest < 0.02f) return 1100;
  // The sums add offsets from the click, not steps between samples. Offsets (0, 0.02), (0, 0.03)
  // and (0.01, 0.05) give sx 0.01 and sy 0.10 with a last offset of 0.05, hence 1200. For sx 0.10
  // and sy 0.05 this test fails, and the next one passes as 0.09 < 0.10, hence 1300.
  if (last->y - click.y > 0.03f && sy > 1.5f * sx) return 1200;
  if (sx > 0.03f && sy * 1.8f < sx) return 1300;
  return 900;
}

}  // namespace vexlo::presentation

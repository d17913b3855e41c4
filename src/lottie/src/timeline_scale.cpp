/*
 * Multiplies the times of a Lottie tree by an integer and picks that integer for a wanted frame.
 * Scaling handles the root and markers first, then walks the tree for layers and keyframes at any
 * depth. Because the frame rate grows with the times, playback keeps its duration: frame 60 at 30
 * fps becomes frame 120 at 60 fps for a factor of 2.
 */
#include "timeline_scale.h"

#include <cmath>

namespace vexlo::lottie {
namespace {

constexpr std::uint32_t kMaxScale = 1000;

void scale_number(json::Node& object, std::string_view key, double k) {
  json::Node* n = tree::member(object, key);
  if (n && n->is_number()) *n = tree::float_node(n->as_double() * k);
}

// A static value such as [100, 100] holds plain numbers and passes through untouched; only objects
// carry a keyframe time.
void scale_keyframes(json::Node& array, double k) {
  for (json::Node& item : array.items) {
    if (item.kind == json::Kind::Object) scale_number(item, "t", k);
  }
}

void walk(json::Node& n, double k) {
  if (n.kind == json::Kind::Array) {
    for (json::Node& item : n.items) walk(item, k);
    return;
  }
  if (n.kind != json::Kind::Object) return;
  for (auto& [key, child] : n.members) {
    if (child.kind == json::Kind::Array && key == "layers") {
      for (json::Node& layer : child.items) {
        if (layer.kind != json::Kind::Object) continue;
        for (const char* time : {"ip", "op", "st"}) scale_number(layer, time, k);
      }
    } else if (child.kind == json::Kind::Array && key == "k") {
      scale_keyframes(child, k);
    }
    walk(child, k);
  }
}

}  // namespace

void scale_lottie_timeline(json::Node& root, std::uint32_t k) {
  if (k <= 1) return;
  const double f = k;
  for (const char* time : {"fr", "ip", "op"}) scale_number(root, time, f);
  if (json::Node* markers = tree::member(root, "markers"); markers && markers->kind == json::Kind::Array) {
    for (json::Node& m : markers->items) {
      if (m.kind != json::Kind::Object) continue;
      scale_number(m, "tm", f);
      scale_number(m, "dr", f);
    }
  }
  walk(root, f);
}

bool frame_is_whole(double frame, std::uint32_t k) {
  const double scaled = frame * k;
  return std::fabs(scaled - std::round(scaled)) <= 0.01;
}

// For frame 0.5 and current 3, 3 gives 1.5 and 6 gives 3, so 6 is returned. If no multiple fits,
// every smaller-step scale from 1 is tried.
std::uint32_t choose_timeline_scale(double frame, std::uint32_t current, double last_frame) {
  const double span = std::max(1.0, std::fabs(last_frame));
  const auto usable = [&](std::uint64_t k) { return k <= kMaxScale && k * span <= kMaxScaledFrames; };
  current = std::max<std::uint32_t>(current, 1);
  for (std::uint64_t k = current; usable(k); k += current) {
    if (frame_is_whole(frame, static_cast<std::uint32_t>(k))) return static_cast<std::uint32_t>(k);
  }
  std::uint32_t best = 1;
  for (std::uint32_t k = 1; usable(k); ++k) {
    if (frame_is_whole(frame, k)) return k;
    best = k;
  }
  return best;
}

}  // namespace vexlo::lottie

#pragma once
// Drop shadows of a framed clip: two hollow soft shadows under a card (cast
// from its housing when it has a drawn border), one soft shadow under a
// webcam. Both pad the clip's stream; the card's position is re-expressed so
// its own corner stays on an even pixel.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "vexlo/nle/export/plan/background_effect.h"

namespace vexlo::nle::export_plan {

struct ShadowChains {
  std::vector<std::string> chains;
  std::string x;  // position expressions after the padding
  std::string y;
};

// The card's canvas and the output, for cutting the shadowed layer to the
// part the overlay can show (`cut`), and whether the card arrives as planar
// GBRA, to be repacked to RGBA where it is laid on its shadows.
struct ShadowCanvas {
  std::uint64_t canvas_width = 0, canvas_height = 0;
  std::uint64_t output_width = 0, output_height = 0;
  bool cut = false;
  bool planar = false;
  // The card's own corner lies this far inside the stream (its ring's pad):
  // the stack is placed so that this corner, not the stream's, lands on an
  // even pixel, as the compositor lays the card.
  std::uint64_t inset = 0;
  // The card also comes as "<label>-content-shape", its shape for alpha
  // where a matte clears the picture: the shadows are cast from that.
  bool shaped = false;
  // A blended card: cast from "<label>-content-shape", its picture alone in
  // "<label>-content-card" and, with `ring`, its ring alone in
  // "<label>-content"; the picture comes out apart as "<label>-card".
  bool blend_card = false;
  bool ring = false;
  // The time of the card's stream (seconds, as text) from which it casts
  // its shadows: a clip dissolving in over the clip before it casts none
  // while that clip, shadows and all, still lies beneath it; two shadows
  // stacked there would darken the frame beyond either clip's own.
  std::optional<std::string> cast_from;
};

// The housing a card casts its shadows from: a glass ring's silhouette is
// the opaque picture grown by `sigma`; a colour ring of `ring_opacity`
// (above 0) is its own edge, the picture's alpha read back to the ring's
// full field, so the shadows begin where the ring ends, as the compositor
// lays them from the housing's outline.
struct CardHousing {
  double sigma = 0.01;
  double ring_opacity = 0;
};

// `label` is the clip video label; the input is "<label>-content".
// `housing` is set when the card casts from its housing. `hold` (a
// seconds text) draws the shadows once from the first frame and holds them
// that long, for a card or webcam whose alpha never changes; the layer then
// ends with the clip. With `canvas.cut`, a stack larger than the output is
// cut to what the overlay shows once the blurs are done: every step after
// them works pixel by pixel, so the shown pixels are the same; a planar
// card is then cut alike before its repacking.
ShadowChains card_shadow_chains(const std::string& label, double fraction, double housing_margin, double layout_scale,
                                std::optional<CardHousing> housing, const std::string& x, const std::string& y,
                                const std::optional<std::string>& hold = std::nullopt,
                                const std::optional<ShadowCanvas>& canvas = std::nullopt);
ShadowChains webcam_shadow_chains(const std::string& label, double fraction, double output_width,
                                  const WebcamEffect& webcam, const std::string& x, const std::string& y,
                                  const std::optional<std::string>& hold = std::nullopt);

// The housing margin: 2 x max(1, ceil((46 x 2 x s + 26 x s) x 0.5)).
double housing_margin_for(double layout_scale);
// Half the border width in output pixels (a soft style draws no housing
// ring), at least 0.01.
double housing_blur(const BackgroundEffect& background, double layout_scale);
// The card's housing for its shadows: the blur above, and a colour ring's
// opacity (0 for a soft style, whose glass ring is opaque).
CardHousing card_housing(const BackgroundEffect& background, double layout_scale);
// The webcam shadow's pad: max(2, ceil(2 x blur + |drop|)).
double webcam_shadow_pad(double fraction, double output_width, const WebcamEffect& webcam);

}  // namespace vexlo::nle::export_plan

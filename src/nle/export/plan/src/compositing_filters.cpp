/*
 * The code here writes ffmpeg filter graph text that lays a clip's layer over the picture below
 * it, and draws outlines and moving masks for footage. A blend splits the backdrop, works out
 * mixed colours for the whole frame, takes the layer's alpha as a mask, and overlays the masked
 * result on an untouched copy of the backdrop for the layer's time. Steps are joined by labels
 * built from the caller's output or clip label, so those labels must be unique within a graph. The
 * outline style feeds the outline filter, and the two mask functions pair up: one writes centred
 * coordinates, the other puts them into a mask expression.
 */
#include "vexlo/nle/export/plan/compositing_filters.h"

#include "vexlo/nle/export/plan/effect_lookups.h"
#include "vexlo/nle/export/plan/export_text.h"

namespace vexlo::nle::export_plan {
namespace {

// One pass from left to right that never searches the text it has just put in, so a replacement
// may contain the very text it replaces. The text searched for must not be empty, since the scan
// moves on by its length.
std::string replace_once_each(std::string_view text, std::string_view from, std::string_view to) {
  std::string out;
  std::size_t at = 0;
  for (std::size_t hit = text.find(from); hit != std::string_view::npos; hit = text.find(from, at)) {
    out.append(text.substr(at, hit - at)).append(to);
    at = hit + from.size();
  }
  out.append(text.substr(at));
  return out;
}

// Each channel of the backdrop moved by 255 - max - min of its pixel, the
// lightness turned over with hue and saturation kept. Built from whole-plane
// filters, not a per-pixel expression: geq took about two seconds of
// processor a frame at 1080p and read its last row and column from the ones
// before. The planes turned round give every plane the pixel's max and min;
// c - min + (255 - max) never leaves 0..255, so no step clips. Outside the
// layer's time every step passes its first input, the backdrop, through.
std::vector<std::string> inverted_lightness(const std::string& p, const std::string& enable) {
  // blend takes the enable term after its mode, so it needs the colon; negate has no option before
  // it and takes the bare term.
  const std::string on = ":" + enable;
  // For a pixel of 200, 100, 50 the headroom is 255 - 200 = 55 and the floor 50: lifted gives 150,
  // 50, 0 and mixed 205, 105, 55. The new maximum is 255 less the old minimum, and the gaps
  // between channels are unchanged. The floor has to come off before the headroom goes on, or a
  // bright channel would clip at 255 on the way.
  return {"[" + p + "-operand]format=gbrp,split=5[" + p + "-source][" + p + "-high][" + p + "-low][" + p + "-turn1][" + p +
              "-turn2]",
          "[" + p + "-turn1]shuffleplanes=1:2:0,split=2[" + p + "-high1][" + p + "-low1]",
          "[" + p + "-turn2]shuffleplanes=2:0:1,split=2[" + p + "-high2][" + p + "-low2]",
          "[" + p + "-high][" + p + "-high1]blend=all_mode=lighten" + on + "[" + p + "-high01]",
          "[" + p + "-high01][" + p + "-high2]blend=all_mode=lighten" + on + ",negate=" + enable + "[" + p + "-headroom]",
          "[" + p + "-low][" + p + "-low1]blend=all_mode=darken" + on + "[" + p + "-low01]",
          "[" + p + "-low01][" + p + "-low2]blend=all_mode=darken" + on + "[" + p + "-floor]",
          "[" + p + "-source][" + p + "-floor]blend=all_mode=subtract" + on + "[" + p + "-lifted]",
          "[" + p + "-lifted][" + p + "-headroom]blend=all_mode=addition" + on + "[" + p + "-mixed]"};
}

}  // namespace

// Returns the chains separately, tied together by their labels. The placement is the overlay's
// position options as text, and start and end are in the seconds of ffmpeg's t, both ends
// included. Any mode but invert-lightness goes into blend as it stands, so it must be a name that
// filter knows.
std::vector<std::string> blend_mode_graph(std::string_view backdrop, std::string_view layer,
                                          std::string_view placement, std::string_view start, std::string_view end,
                                          std::string_view mode, std::string_view output) {
  const std::string p = std::string(output) + "-blend";
  const std::string b(backdrop), l(layer), place(placement), o(output);
  const std::string enable = "enable='between(t," + std::string(start) + "," + std::string(end) + ")'";
  // A labelled output can feed one input, hence the split: one copy is shown beneath the result,
  // one is blended, and one gives the canvas its frame size and timing.
  const std::string first = "[" + b + "]split=3[" + p + "-backdrop][" + p + "-operand][" + p + "-canvas]";
  // Both routes below end in these two chains, so each must produce a -mixed picture and a -mask
  // of the same frame size.
  const std::string merge = "[" + p + "-mixed][" + p + "-mask]alphamerge[" + p + "-layer]";
  // When the layer's stream runs out the backdrop passes on alone, so a short layer does not cut
  // the export.
  const std::string last = "[" + p + "-backdrop][" + p + "-layer]overlay=x=0:y=0:" + enable +
                           ":eof_action=pass:shortest=0:format=" + std::string(kCanvasFormat) + "[" + o + "]";
  // The layer's colours play no part in this mode. Laid over a canvas of zero alpha, it leaves its
  // own alpha at its place and zero elsewhere, and that becomes the mask.
  if (mode == "invert-lightness") {
    std::vector<std::string> graph{
        first, "[" + p + "-canvas]format=rgba,colorchannelmixer=aa=0[" + p + "-canvas-alpha]",
        "[" + p + "-canvas-alpha][" + l + "]overlay=" + place + ":format=auto,format=rgba,alphaextract[" + p + "-mask]"};
    for (std::string& chain : inverted_lightness(p, enable)) graph.push_back(std::move(chain));
    graph.push_back(merge);
    graph.push_back(last);
    return graph;
  }
  // Colour and alpha travel apart. The layer's colour is laid down as an opaque box, so the blend
  // sees it at full strength, and the mask then applies the alpha once; with alpha kept in the
  // box, a half-transparent pixel would be weakened twice. Outside the box the blend mixes the
  // backdrop with itself, which the zero mask hides.
  return {first,
          "[" + p + "-canvas]format=rgba,colorchannelmixer=aa=0,split=2[" + p + "-canvas-rgb][" + p + "-canvas-alpha]",
          "[" + l + "]format=rgba,split=2[" + p + "-layer-rgb][" + p + "-layer-alpha]",
          "[" + p + "-layer-rgb]format=rgb24[" + p + "-box]",
          "[" + p + "-canvas-rgb][" + p + "-box]overlay=" + place + ":format=rgb,format=gbrp[" + p + "-top]",
          "[" + p + "-canvas-alpha][" + p + "-layer-alpha]overlay=" + place + ":format=auto,format=rgba,alphaextract[" +
              p + "-mask]",
          "[" + p + "-operand]format=gbrp[" + p + "-bottom]",
          "[" + p + "-bottom][" + p + "-top]blend=all_mode=" + std::string(mode) + "[" + p + "-mixed]",
          merge,
          last};
}

// The opacities and thicknesses match those in webcam_footage_drawbox, which draws the same styles
// as a plain rectangle; change both together. Other style names get no outline.
std::optional<OutlineSpec> footage_outline_style(std::string_view footage) {
  if (footage == "glass") return OutlineSpec{0.72, 4};
  if (footage == "soft") return OutlineSpec{0.35, 2};
  return std::nullopt;
}

// The text starts with a comma and ends in an open chain, so it can be appended to a running chain
// and continued; without a spec it adds nothing.
std::string footage_outline_filter(const std::optional<OutlineSpec>& spec, std::string_view label) {
  if (!spec) return "";
  const std::string l(label);
  const std::string n = std::to_string(spec->thickness), n2 = std::to_string(2 * spec->thickness);
  std::string erosion;
  // Each erosion takes one pixel off the shape's edge, so a thickness of 2 gives two in a row. A
  // thickness of at least 1 is needed, or the chain would hold an empty filter.
  for (unsigned i = 0; i < spec->thickness; ++i) erosion += (i == 0 ? "" : ",") + std::string("erosion");
  // The ring is the alpha less its eroded copy, so it follows rounded corners. The black border
  // makes the frame's edge count as outside; without it, footage that fills the frame would get no
  // line there. At thickness 4 the pad adds 8 to each dimension with the picture at 4:4, and the
  // crop takes the same 8 off again, so both inputs of the difference match in size.
  return ",split=3[" + l + "-outline-base][" + l + "-outline-white][" + l + "-outline-alpha-source];[" + l +
         "-outline-alpha-source]alphaextract,split=2[" + l + "-outline-alpha][" + l + "-outline-erode];[" + l +
         "-outline-erode]pad=iw+" + n2 + ":ih+" + n2 + ":" + n + ":" + n + ":color=black," + erosion + ",crop=iw-" +
         n2 + ":ih-" + n2 + ":" + n + ":" + n + "[" + l + "-outline-inner];[" + l + "-outline-alpha][" + l +
         "-outline-inner]blend=all_mode=difference,lut=c0='val*" + shortest_text(spec->alpha) + "'[" + l +
         "-outline-ring];[" + l + "-outline-white]lutrgb=r=255:g=255:b=255[" + l + "-outline-white-rgb];[" + l +
         "-outline-white-rgb][" + l + "-outline-ring]alphamerge[" + l + "-outline];[" + l + "-outline-base][" + l +
         "-outline]overlay=format=rgb,format=rgba";
}

// Gives a pixel centre's distance from the frame's middle, less a shift of x times fx (y times
// fy). With W = 100, pixel 0 lies at -49.5, and a shift of 10 makes that -59.5. The time is
// renamed because geq calls it T.
std::pair<std::string, std::string> mask_centre_expressions(std::string_view x, std::string_view y,
                                                            std::string_view fx, std::string_view fy) {
  return {rename_time_variable("X+0.5-W/2-((" + std::string(x) + ")*(" + std::string(fx) + "))", "T"),
          rename_time_variable("Y+0.5-H/2-((" + std::string(y) + ")*(" + std::string(fy) + "))", "T")};
}

// The mask must spell the centred coordinates exactly this way, or it comes back unchanged. The
// replacements from mask_centre_expressions begin with the same text, which is why a single pass
// is needed.
std::string place_mask_centre(std::string_view x, std::string_view y, std::string_view mask) {
  return replace_once_each(replace_once_each(mask, "X+0.5-W/2", x), "Y+0.5-H/2", y);
}

}  // namespace vexlo::nle::export_plan

#include "vexlo/nle/export/plan/clip_shadows.h"

#include <algorithm>
#include <cmath>

#include "vexlo/nle/export/plan/background_effect.h"
#include "vexlo/nle/export/plan/export_text.h"
#include "vexlo/nle/export/plan/visible_window.h"

namespace vexlo::nle::export_plan {
namespace {

struct CardShadow {
  double blur, strength, drop, cap;
};
constexpr CardShadow kCardShadows[] = {{46, 1.4, 26, 0.35}, {12, 1.8, 7, 0.28}};

std::string plain(double v) { return shortest_text(v); }

struct WebcamShadowSize {
  double blur, drop, pad;
};
WebcamShadowSize webcam_shadow_size(double fraction, double output_width, const WebcamEffect& webcam) {
  const double w = output_width * webcam.size / 100;
  const double h = w / std::max(webcam.aspectRatio, 0.1);
  const double m = h < w ? h : w;
  const double blur = 0.22 * m * fraction;
  const double drop = 0.06 * m * fraction;
  return {blur, drop, std::max(2.0, std::ceil(2 * blur + std::fabs(drop)))};
}

}  // namespace

double housing_margin_for(double s) { return 2 * std::max(1.0, std::ceil((46 * 2 * s + 26 * s) * 0.5)); }

double housing_blur(const BackgroundEffect& b, double s) {
  const bool soft = b.borderStyle == "liquid-glass" || b.borderStyle == "watercolor";
  return std::max(0.01, 0.5 * (soft ? 0.0 : s * b.borderWidth));
}

CardHousing card_housing(const BackgroundEffect& b, double s) {
  CardHousing out;
  out.sigma = housing_blur(b, s);
  const std::vector<BorderStroke> strokes = border_strokes(s, b);
  if (!strokes.empty() && !is_soft_border_style(b.borderStyle)) out.ring_opacity = strokes.front().opacity;
  return out;
}

double webcam_shadow_pad(double fraction, double output_width, const WebcamEffect& webcam) {
  return webcam_shadow_size(fraction, output_width, webcam).pad;
}

namespace {

// One card's shadow stack: its layer label, strengths and sizes, and the cut
// of the stack that is shown (none when the whole stack is laid).
struct CardShadowPlan {
  const std::string& l;
  double fraction, m, s;
  std::optional<CardHousing> housing;
  const std::optional<std::string>& hold;
  const std::optional<ShadowCanvas>& canvas;
  const std::optional<PlacedCut>& shown;
};

// The part of the stack the overlay can show, where the card's canvas is cut
// and its margin is whole and even.
std::optional<PlacedCut> shown_cut(double m, const std::optional<ShadowCanvas>& canvas, const std::string& left_of,
                                   const std::string& top_of) {
  const bool whole_margin = std::trunc(m) == m && static_cast<std::uint64_t>(m) % 2 == 0;
  const std::uint64_t margin = whole_margin ? static_cast<std::uint64_t>(m) : 0;
  if (!canvas || !canvas->cut || !whole_margin) return std::nullopt;
  const std::optional<ShadowCanvas>& cut = canvas;
  const auto stack_width = cut->canvas_width + 2 * margin;
  const auto stack_height = cut->canvas_height + 2 * margin;
  const auto numbered = [](std::string text, const std::string& span, std::uint64_t output, std::uint64_t own) {
    const std::string named = "(" + span + ")";
    const std::string sized = "(" + std::to_string(output) + "-" + std::to_string(own) + ")";
    for (std::size_t at = text.find(named); at != std::string::npos; at = text.find(named, at + sized.size()))
      text.replace(at, named.size(), sized);
    return text;
  };
  return placed_cut(stack_width, stack_height, cut->output_width, cut->output_height,
                    numbered(left_of, "W-w", cut->output_width, stack_width),
                    numbered(top_of, "H-h", cut->output_height, stack_height));
}

// The card split into the copy its shadows are cast from and the picture
// laid over them; a shaped card casts from its shape stream.
void push_shadow_sources(std::vector<std::string>& c, const std::string& input, const std::string& cast,
                         const CardShadowPlan& p) {
  if (p.canvas && p.canvas->blend_card) {
    c.push_back("[" + input + "-shape]null[" + cast + "]");
    c.push_back("[" + input + "-card]null[" + p.l + "-card-source]");
    if (p.canvas->ring) c.push_back("[" + input + "]null[" + p.l + "-foreground-source]");
    return;
  }
  if (p.canvas && p.canvas->shaped) {
    c.push_back("[" + input + "-shape]null[" + cast + "]");
    c.push_back("[" + input + "]null[" + p.l + "-foreground-source]");
    return;
  }
  c.push_back("[" + input + "]split=2[" + cast + "][" + p.l + "-foreground-source]");
}

// The two hollow shadows from the card's padded alpha, laid one over the
// other as a black picture: the "-shadow-stack" stream.
void push_shadow_stack(std::vector<std::string>& c, const std::string& input, const CardShadowPlan& p) {
  const std::string& l = p.l;
  const double m = p.m, s = p.s;
  const std::optional<std::string>& hold = p.hold;
  const std::optional<PlacedCut>& shown = p.shown;
  const std::string pad2 = plain(2 * m), pad = plain(m);
  // FFmpeg's pad keeps the whole pixels of its offset.
  const double cut_top = std::trunc(m);
  const double body_top[2] = {std::trunc(m + kCardShadows[0].drop * s), std::trunc(m + kCardShadows[1].drop * s)};
  const std::size_t lowest = body_top[0] >= body_top[1] ? 0 : 1;
  const double extra = body_top[lowest] - cut_top;
  const std::string padded = "pad=iw+" + pad2 + ":ih+" + plain(2 * m + extra) + ":" + pad + ":" +
                             plain(m + kCardShadows[lowest].drop * s);
  const std::string first = std::string(hold ? "trim=end_frame=1," : "") +
                            (p.canvas && p.canvas->cast_from
                                 ? "fade=t=in:st=" + *p.canvas->cast_from + ":d=0.000001:alpha=1,"
                                 : std::string());
  if (p.housing && p.housing->ring_opacity > 0) {
    push_shadow_sources(c, input, l + "-housing-alpha-source", p);
    // The ring's field was drawn at its opacity's whole byte: the picture's
    // alpha over that is the housing's own soft outline, the card within.
    const std::string full = std::to_string(static_cast<int>(std::floor(255 * p.housing->ring_opacity)));
    c.push_back("[" + l + "-housing-alpha-source]" + first + padded + ":color=black@0,alphaextract,lut=y='clip(val*255/" +
                full + ",0,255)',split=3[" + l + "-shadow-1-body-source][" + l + "-shadow-2-body-source][" + l +
                "-shadow-cutout-source]");
  } else if (p.housing) {
    push_shadow_sources(c, input, l + "-housing-alpha-source", p);
    // The housing is 0 or 255; the grey pad's black (16) is cleared to 0.
    c.push_back("[" + l + "-housing-alpha-source]" + first +
                "alphaextract,lut=y='if(gte(val,245),255,0)',gblur=sigma=" + fixed_text(p.housing->sigma, 6) +
                ":steps=2,lut=y='if(gt(val,8),255,0)'," + padded + ":color=black,lut=y='if(eq(val,255),255,0)'," +
                "split=3[" + l + "-shadow-1-body-source][" + l + "-shadow-2-body-source][" + l +
                "-shadow-cutout-source]");
  } else {
    push_shadow_sources(c, input, l + "-shadow-source", p);
    c.push_back("[" + l + "-shadow-source]" + first + padded + ":color=black@0,alphaextract,split=3[" + l +
                "-shadow-1-body-source][" + l + "-shadow-2-body-source][" + l + "-shadow-cutout-source]");
  }
  const std::string window = "crop=iw:ih-" + plain(extra) + ":0:";
  c.push_back("[" + l + "-shadow-cutout-source]" + window + plain(body_top[lowest] - cut_top) + ",split=2[" + l +
              "-shadow-1-cutout-alpha][" + l + "-shadow-2-cutout-alpha]");
  for (int i = 1; i <= 2; ++i) {
    const CardShadow& k = kCardShadows[i - 1];
    const std::string q = l + "-shadow-" + std::to_string(i);
    // colorchannelmixer's alpha: the product rounded half to even.
    const std::string a = "val*" + fixed_text(std::min(k.strength * p.fraction, k.cap), 8);
    c.push_back("[" + q + "-body-source]" + window + plain(body_top[lowest] - body_top[i - 1]) + ",lut=y='if(eq(" +
                a + "-floor(" + a + "),0.5),2*round(" + a + "/2),round(" + a + "))',gblur=sigma=" +
                fixed_text(k.blur * s * 0.5, 6) + "[" + q + "-blur-alpha]");
    // Hollowed by the card's coverage as a share, not taken off it: over
    // the card's soft edge the shadow keeps what the card leaves uncovered,
    // as the compositor scales its shadows by the card's own edge.
    c.push_back("[" + q + "-blur-alpha][" + q + "-cutout-alpha]lut2=c0='x*(255-y)/255'[" + q + "-hollow-alpha]");
  }
  // The second shadow laid over the first: overlay's alpha sum.
  c.push_back("[" + l + "-shadow-1-hollow-alpha][" + l +
              "-shadow-2-hollow-alpha]lut2=c0='x+floor(((255-x)*y+128)*257/65536)'," +
              (shown && !hold ? shown->crop_filter + "," : std::string()) + "split=2[" + l +
              "-shadow-stack-alpha][" + l + "-shadow-black-source]");
  // Black straight as RGBA, the format the merge would convert packed RGB
  // to: the stack and the overlays after it keep the pixel format FFmpeg
  // gives them with the shadows drawn as pictures, for one conversion less.
  c.push_back("[" + l + "-shadow-black-source]lut=y=0,format=rgba[" + l + "-shadow-black]");
  c.push_back("[" + l + "-shadow-black][" + l + "-shadow-stack-alpha]alphamerge" +
              (hold ? ",tpad=stop_mode=clone:stop_duration=" + *hold : std::string()) +
              (shown && hold ? "," + shown->crop_filter : std::string()) + "[" + l + "-shadow-stack]");
}

// The streams one picture is laid from and to.
struct LayNames {
  std::string stack, source, fg, out;
};

// The card laid over its shadow stack, keeping its place on a cut stack.
void lay_foreground(std::vector<std::string>& c, const CardShadowPlan& p, const LayNames& n) {
  const double m = p.m;
  const std::optional<std::string>& hold = p.hold;
  const std::optional<ShadowCanvas>& canvas = p.canvas;
  const std::optional<PlacedCut>& shown = p.shown;
  const std::string pad2 = plain(2 * m), pad = plain(m);
  const auto on_stack = [&](const std::string& at, const std::string& offset) {
    return shown ? "'" + at + "-(" + offset + ")'" : at;
  };
  const std::string ending = ":format=auto" + std::string(hold ? ":shortest=1" : "") + "[" + n.out + "]";
  if (p.housing) {
    // A housed card may arrive with subsampled colour, whose conversion
    // reads the clear pixels around it: padded first, as it always was.
    c.push_back("[" + n.source + "]pad=iw+" + pad2 + ":ih+" + pad2 + ":" + pad + ":" + pad +
                ":color=black@0[" + n.fg + "]");
    c.push_back("[" + n.stack + "][" + n.fg + "]overlay=x=" + on_stack("0", shown ? shown->offset_x : "") +
                ":y=" + on_stack("0", shown ? shown->offset_y : "") + ending);
    return;
  }
  // A bare card is RGBA from its framing, and overlay leaves the picture
  // under transparent pixels untouched: laid at the margin as it is, it
  // gives the padded card's bytes without a full-size copy and blend.
  const std::string at = plain(std::trunc(m));
  if (!canvas || !canvas->planar) {
    c.push_back("[" + n.stack + "][" + n.source + "]overlay=x=" +
                on_stack(at, shown ? shown->offset_x : "") + ":y=" + on_stack(at, shown ? shown->offset_y : "") +
                ending);
    return;
  }
  // The planar card is repacked over the part of the cut stack it covers
  // only: a cut of the stack's size, held inside the card.
  std::string cut_card, shift_x, shift_y;
  if (shown) {
    auto card_axis = [&](std::uint64_t card, const std::string& stack_offset, std::uint64_t stack_kept) {
      const std::uint64_t kept = std::min(card, stack_kept);
      return std::pair{kept, "clip((" + stack_offset + ")-" + at + ",0," + std::to_string(card - kept) + ")"};
    };
    const auto [fw, fx] = card_axis(canvas->canvas_width, shown->offset_x, shown->width);
    const auto [fh, fy] = card_axis(canvas->canvas_height, shown->offset_y, shown->height);
    cut_card = "crop=w=" + std::to_string(fw) + ":h=" + std::to_string(fh) + ":x='" + fx + "':y='" + fy +
               "':exact=1,";
    shift_x = "+(" + fx + ")";
    shift_y = "+(" + fy + ")";
  }
  c.push_back("[" + n.source + "]" + cut_card + "format=rgba[" + n.fg + "]");
  c.push_back("[" + n.stack + "][" + n.fg + "]overlay=x=" +
              on_stack(at + shift_x, shown ? shown->offset_x : "") + ":y=" +
              on_stack(at + shift_y, shown ? shown->offset_y : "") + ending);
}


// A blended card's stack: its shadows and ring laid as they are under the
// stream "<label>", its picture alone on a clear copy of the stack as
// "<label>-card", to be blended on its own.
void push_foreground(std::vector<std::string>& c, const CardShadowPlan& p) {
  const std::string& l = p.l;
  if (!p.canvas || !p.canvas->blend_card) {
    lay_foreground(c, p, {l + "-shadow-stack", l + "-foreground-source", l + "-foreground", l});
    return;
  }
  c.push_back("[" + l + "-shadow-stack]split=2[" + l + "-shadow-main][" + l + "-shadow-clear-source]");
  c.push_back("[" + l + "-shadow-clear-source]lutrgb=a=0[" + l + "-shadow-clear]");
  lay_foreground(c, p, {l + "-shadow-clear", l + "-card-source", l + "-card-foreground", l + "-card"});
  if (p.canvas->ring) lay_foreground(c, p, {l + "-shadow-main", l + "-foreground-source", l + "-foreground", l});
  else c.push_back("[" + l + "-shadow-main]null[" + l + "]");
}

}  // namespace

// The hollow shadows are worked out on the card's alpha alone, one byte a
// pixel, and only their stack becomes a picture: each step gives the bytes
// the same step gives on the whole picture. The card's alpha is padded once
// for all three placements (two drops and the cutout), each a crop of it.
ShadowChains card_shadow_chains(const std::string& l, double fraction, double m, double s,
                                std::optional<CardHousing> housing, const std::string& x, const std::string& y,
                                const std::optional<std::string>& hold, const std::optional<ShadowCanvas>& canvas) {
  ShadowChains out;
  // The stack is the canvas and its margin all round; the card's own
  // corner inside it lands on an even pixel.
  const std::string pad = plain(m + static_cast<double>(canvas ? canvas->inset : 0));
  const std::string left_of = "2*floor(trunc((W-w)/2+" + pad + "+(" + x + ")+0.000001)/2)-" + pad;
  const std::string top_of = "2*floor(trunc((H-h)/2+" + pad + "+(" + y + ")+0.000001)/2)-" + pad;
  const std::optional<PlacedCut> shown = shown_cut(m, canvas, left_of, top_of);
  const CardShadowPlan plan{l, fraction, m, s, housing, hold, canvas, shown};
  push_shadow_stack(out.chains, l + "-content", plan);
  push_foreground(out.chains, plan);
  if (shown) {
    out.x = shown->x;
    out.y = shown->y;
  } else {
    out.x = left_of + "-(W-w)/2";
    out.y = top_of + "-(H-h)/2";
  }
  return out;
}

ShadowChains webcam_shadow_chains(const std::string& l, double fraction, double output_width,
                                  const WebcamEffect& webcam, const std::string& x, const std::string& y,
                                  const std::optional<std::string>& hold) {
  const WebcamShadowSize size = webcam_shadow_size(fraction, output_width, webcam);
  const std::string pad2 = plain(2 * size.pad), pad = plain(size.pad);
  ShadowChains out{{}, x, y};
  out.chains = {
      "[" + l + "-content]split=2[" + l + "-webcam-shadow-source][" + l + "-foreground-source]",
      "[" + l + "-webcam-shadow-source]" + (hold ? "trim=end_frame=1," : "") + "pad=iw+" + pad2 + ":ih+" + pad2 +
          ":" + pad + ":" + plain(size.pad + size.drop) + ":color=black@0,colorchannelmixer=rr=0:gg=0:bb=0:aa=" +
          fixed_text(fraction, 8) + ",gblur=sigma=" + fixed_text(size.blur * 0.5, 6) +
          (hold ? ",tpad=stop_mode=clone:stop_duration=" + *hold : std::string()) + "[" + l + "-webcam-shadow]",
      "[" + l + "-foreground-source]pad=iw+" + pad2 + ":ih+" + pad2 + ":" + pad + ":" + pad + ":color=black@0[" + l +
          "-foreground]",
      "[" + l + "-webcam-shadow][" + l + "-foreground]overlay=x=0:y=0:format=auto" + (hold ? ":shortest=1" : "") +
          "[" + l + "]"};
  return out;
}

}  // namespace vexlo::nle::export_plan

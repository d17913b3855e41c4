/*
 * Writes the FFmpeg filter chains that put soft shadows behind a clip, as text that runs from the
 * "[l-content]" label to a finished "[l]". The size functions come first: they turn the shadow
 * numbers into a margin, and the chain builders pad every layer by that same margin so that the
 * layers can be stacked at 0,0. A label can be consumed only once in a filter graph, hence the
 * split before each reuse. The two builders share no state.
 */
#include "vexlo/nle/export/clip_shadows.h"

#include <algorithm>
#include <cmath>

#include "vexlo/nle/export/export_text.h"

namespace vexlo::nle {
namespace {

struct CardShadow {
  double blur, strength, drop, cap;
};
// Blur, strength and drop are multiplied by a scale or fraction later, while cap is a fixed upper
// limit on opacity. The first row's 46 and 26 are repeated in housing_margin_for, so a change to
// one needs the other.
constexpr CardShadow kCardShadows[] = {{46, 1.4, 26, 0.35}, {12, 1.8, 7, 0.28}};

std::string plain(double v) { return shortest_text(v); }

struct WebcamShadowSize {
  double blur, drop, pad;
};
// Blur and drop follow the shorter side of the webcam picture, and pad leaves room for twice the
// blur plus the drop. With width 1920, size 25, aspect ratio 16/9 and fraction 0.45, the picture
// is 480 by 270, blur 26.73, drop 7.29, and pad is ceil(60.75) = 61. The 0.1 floor keeps a zero or
// negative ratio out of the division.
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

// The two soft border styles count as no border width, and the 0.01 floor keeps the result above
// zero.
double housing_blur(const BackgroundEffect& b, double s) {
  const bool soft = b.borderStyle == "liquid-glass" || b.borderStyle == "watercolor";
  return std::max(0.01, 0.5 * (soft ? 0.0 : s * b.borderWidth));
}

double webcam_shadow_pad(double fraction, double output_width, const WebcamEffect& webcam) {
  return webcam_shadow_size(fraction, output_width, webcam).pad;
}

// Both shadows are cut from the housing silhouette when housing_sigma is set, otherwise from the
// content itself. m must be at least the larger scaled drop, or the shifted body would not fit its
// padded frame.
ShadowChains card_shadow_chains(const std::string& l, double fraction, double m, double s,
                                std::optional<double> housing_sigma, const std::string& x, const std::string& y) {
  ShadowChains out;
  const std::string input = l + "-content";
  auto& c = out.chains;
  if (housing_sigma) {
    c.push_back("[" + input + "]split=3[" + l + "-housing-alpha-source][" + l + "-housing-color-source][" + l +
                "-foreground-source]");
    // Keeps only nearly opaque alpha, blurs it, then cuts it hard again at a low level, which
    // grows the silhouette outwards with a firm edge. No padding has happened yet, so the growth
    // ends at the input frame.
    c.push_back("[" + l + "-housing-alpha-source]alphaextract,lut=y='if(gte(val,245),255,0)',gblur=sigma=" +
                fixed_text(*housing_sigma, 6) + ":steps=2,lut=y='if(gt(val,8),255,0)'[" + l + "-housing-alpha]");
    c.push_back("[" + l + "-housing-color-source]format=rgb24,lutrgb=r=0:g=0:b=0[" + l + "-housing-color]");
    c.push_back("[" + l + "-housing-color][" + l + "-housing-alpha]alphamerge[" + l + "-housing]");
    c.push_back("[" + l + "-housing]split=2[" + l + "-shadow-1-source][" + l + "-shadow-2-source]");
  } else {
    c.push_back("[" + input + "]split=3[" + l + "-shadow-1-source][" + l + "-shadow-2-source][" + l +
                "-foreground-source]");
  }
  const std::string pad2 = plain(2 * m), pad = plain(m);
  for (int i = 1; i <= 2; ++i) {
    const CardShadow& k = kCardShadows[i - 1];
    const std::string p = l + "-shadow-" + std::to_string(i);
    c.push_back("[" + p + "-source]split=2[" + p + "-body-source][" + p + "-cutout-source]");
    // The body sits lower than the margin by the scaled drop. Opacity rises with fraction up to
    // the cap: at 0.2 the first shadow gets 0.28, and the second would get 0.36 but stops at 0.28.
    c.push_back("[" + p + "-body-source]pad=iw+" + pad2 + ":ih+" + pad2 + ":" + pad + ":" + plain(m + k.drop * s) +
                ":color=black@0,colorchannelmixer=rr=0:gg=0:bb=0:aa=" +
                fixed_text(std::min(k.strength * fraction, k.cap), 8) + ",gblur=sigma=" +
                fixed_text(k.blur * s * 0.5, 6) + ",split=2[" + p + "-color-source][" + p + "-alpha-source]");
    c.push_back("[" + p + "-color-source]format=rgb24,lutrgb=r=0:g=0:b=0[" + p + "-color]");
    c.push_back("[" + p + "-alpha-source]format=rgba,alphaextract[" + p + "-blur-alpha]");
    c.push_back("[" + p + "-cutout-source]pad=iw+" + pad2 + ":ih+" + pad2 + ":" + pad + ":" + pad +
                ":color=black@0,format=rgba,alphaextract[" + p + "-cutout-alpha]");
    // The undropped, unblurred shape is subtracted from the blurred alpha, with the result held at
    // zero, so no shadow shows through a translucent card. The order of the two inputs matters.
    c.push_back("[" + p + "-blur-alpha][" + p + "-cutout-alpha]blend=all_mode=subtract[" + p + "-hollow-alpha]");
    c.push_back("[" + p + "-color][" + p + "-hollow-alpha]alphamerge[" + p + "]");
  }
  c.push_back("[" + l + "-foreground-source]pad=iw+" + pad2 + ":ih+" + pad2 + ":" + pad + ":" + pad +
              ":color=black@0[" + l + "-foreground]");
  c.push_back("[" + l + "-shadow-1][" + l + "-shadow-2]overlay=x=0:y=0:format=auto[" + l + "-shadow-stack]");
  c.push_back("[" + l + "-shadow-stack][" + l + "-foreground]overlay=x=0:y=0:format=auto[" + l + "]");
  // Snaps the card's edge, not the padded frame's edge, to an even pixel once the centring offset
  // (W-w)/2 is added. With that offset 400, pad 60 and x = 5, the sum 465 becomes 464 and the
  // expression yields 4. The small addend keeps a value just below a whole number from losing a
  // pixel.
  out.x = "2*floor(trunc((W-w)/2+" + pad + "+(" + x + ")+0.000001)/2)-" + pad + "-(W-w)/2";
  out.y = "2*floor(trunc((H-h)/2+" + pad + "+(" + y + ")+0.000001)/2)-" + pad + "-(H-h)/2";
  return out;
}

// One shadow and no hollow: the blurred body stays whole under the foreground. The position
// expressions are returned as given, without the even-pixel step of the card version.
ShadowChains webcam_shadow_chains(const std::string& l, double fraction, double output_width,
                                  const WebcamEffect& webcam, const std::string& x, const std::string& y) {
  const WebcamShadowSize size = webcam_shadow_size(fraction, output_width, webcam);
  const std::string pad2 = plain(2 * size.pad), pad = plain(size.pad);
  ShadowChains out{{}, x, y};
  out.chains = {
      "[" + l + "-content]split=2[" + l + "-webcam-shadow-source][" + l + "-foreground-source]",
      "[" + l + "-webcam-shadow-source]pad=iw+" + pad2 + ":ih+" + pad2 + ":" + pad + ":" + plain(size.pad + size.drop) +
          ":color=black@0,colorchannelmixer=rr=0:gg=0:bb=0:aa=" + fixed_text(fraction, 8) + ",gblur=sigma=" +
          fixed_text(size.blur * 0.5, 6) + "[" + l + "-webcam-shadow]",
      "[" + l + "-foreground-source]pad=iw+" + pad2 + ":ih+" + pad2 + ":" + pad + ":" + pad + ":color=black@0[" + l +
          "-foreground]",
      "[" + l + "-webcam-shadow][" + l + "-foreground]overlay=x=0:y=0:format=auto[" + l + "]"};
  return out;
}

}  // namespace vexlo::nle

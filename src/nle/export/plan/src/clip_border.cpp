#include "vexlo/nle/export/plan/clip_border.h"

#include <algorithm>
#include <cmath>

#include "vexlo/nle/export/plan/compositing_filters.h"
#include "vexlo/nle/export/plan/effect_lookups.h"
#include "vexlo/nle/export/plan/export_text.h"

namespace vexlo::nle::export_plan {
namespace {

struct Bloom {
  const char* colour;
  double phase;
  double size;
};
constexpr Bloom kBlooms[] = {{"CAFF78C7", 0, 1.0},
                             {"FFAA8AB8", 1.7278759594743864, 0.88},
                             {"E2FFA994", 3.267256359733385, 0.72},
                             {"FFC2A69E", 4.775220833456485, 0.82}};

std::string six(double v) { return fixed_text(v, 6); }
std::string num(std::uint64_t v) { return std::to_string(v); }

// Two pictures combined plane by plane through a lookup table of every pair
// of values (x from the first, y from the second). It gives blend's
// all_expr of the same expression bit for bit, worked out once for the
// 65536 pairs instead of once a pixel: over a 720p canvas the expressions
// cost the watercolor ring about a third of a processor second a frame.
std::string pair_table(const std::string& expression) {
  const std::string e = "'" + expression + "'";
  return "lut2=c0=" + e + ":c1=" + e + ":c2=" + e + ":c3=" + e;
}

// One border's inputs and the numbers every step shares.
struct Border {
  const ExportValues& v;
  const ClipValues& c;
  const ClipGeometry& g;
  const ClipScaling& s;
  const BorderInputs& in;
  std::vector<std::string>& ch;
  const std::string& l;
  double w;
  std::uint64_t r0;
  bool zoompan;
  double z;
  std::uint64_t p;
  double a;
  std::string duration;
};

// The glass housing's canvas: the output's size, the sequence's length and
// where the card sits on it.
struct GlassCanvas {
  std::string size, seq, place;
};

// The card padded for its ring, split into the picture laid over the ring
// and the copies the ring is measured from; a shaped card's ring and
// bordered shape come from its shape stream.
void push_border_sources(const Border& b, const std::string& pads, std::vector<std::string> names) {
  const BorderInputs& in = b.in;
  const std::string& l = b.l;
  const auto split = [&](const std::string& from, const std::vector<std::string>& to) {
    std::string chain = "[" + from + "]" + pads;
    if (to.size() > 1) chain += ",split=" + std::to_string(to.size());
    for (const std::string& name : to) chain += "[" + l + name + "]";
    b.ch.push_back(std::move(chain));
  };
  if (!in.shaped) {
    names.insert(names.begin(), "-border-fg");
    if (in.shape_out) names.push_back("-border-shape-fg");
    split(in.framed_label, names);
    return;
  }
  split(in.framed_label, {"-border-fg"});
  if (in.shape_out) names.push_back("-border-shape-fg");
  split(in.framed_label + "-shape", names);
}

// A zooming card: one field drawn at the smallest size and zoomed with it.
void push_zoompan_field(const Border& b, const std::string& pads) {
  const ExportValues& v = b.v;
  const ClipValues& c = b.c;
  const ClipGeometry& g = b.g;
  const ClipScaling& s = b.s;
  const BorderInputs& in = b.in;
  auto& ch = b.ch;
  const std::string& l = b.l;
  const double w = b.w, z = b.z, a = b.a;
  const std::uint64_t r0 = b.r0, p = b.p;
  const std::string& duration = b.duration;

  push_border_sources(b, pads, {"-border-original-source"});
  const std::string mw = num(s.minimum_width), mh = num(s.minimum_height);
  const std::string e = "st(2,min(" + six(in.corner_radius) + ",min(" + mw + "," + mh + ")/2)+" + six(w) +
                        ");st(3," + mw + "/2+" + six(w) + ");st(4," + mh + "/2+" + six(w) +
                        ");st(5,pow(max(0,abs(X+0.5-W/2)-(ld(3)-ld(2)))/ld(2),4.5)+pow(max(0,abs(Y+0.5-H/2)-(ld(4)-ld(2)))/"
                        "ld(2),4.5));clip((1-ld(5))*ld(2)/4.5+0.5,0,1)";
  const std::string zoom = rename_time_variable("clip(((" + g.scale_x + ")/" + fixed_text(g.smallest_scale_x, 12) +
                                                    "),1," + fixed_text(z, 12) + ")",
                                                "in_time");
  const std::string start_suffix = c.timeline_start_us != 0 ? ",setpts=PTS+" + c.start_text + "/TB" : "";
  const std::string big = num(s.canvas_width + 2 * p) + "x" + num(s.canvas_height + 2 * p);
  ch.push_back("color=c=black:s=" + num(s.minimum_width + 2 * r0) + "x" + num(s.minimum_height + 2 * r0) + ":r=" +
               v.frame_rate_text + ":d=" + duration + ",format=gray,trim=end_frame=1,geq=lum='" + fixed_text(a, 3) +
               "*(" + e + ")',pad=" + num(s.canvas_width + 2 * p) + ":" + num(s.canvas_height + 2 * p) +
               ":(ow-iw)/2:(oh-ih)/2:color=black,tpad=stop_mode=clone:stop_duration=" + duration + start_suffix +
               ",zoompan=z='" + zoom + "':x='iw/2-(iw/zoom/2)':y='ih/2-(ih/zoom/2)':d=1:s=" + big + ":fps=" +
               v.frame_rate_text + ",setpts=PTS-STARTPTS+" + c.start_text + "/TB[" + l + "-border-field]");
}

// Any other card: the field from its own alpha, rotated or shaped.
void push_sized_field(const Border& b, const std::string& pads) {
  const ClipGeometry& g = b.g;
  const BorderInputs& in = b.in;
  auto& ch = b.ch;
  const std::string& l = b.l;
  const double w = b.w, a = b.a;
  const std::string& duration = b.duration;
  push_border_sources(b, pads, {"-border-field-source", "-border-original-source"});
  if (in.rotated) {
    ch.push_back("[" + l + "-border-field-source]alphaextract,gblur=sigma=" + six(std::max(0.75, w * 0.5)) +
                 ":steps=2,lut=y='clip((val-8.000)*8,0," + fixed_text(a, 3) + ")'[" + l + "-border-field]");
  } else {
    std::string e = "st(0,(" + in.scaled_width + "));st(1,(" + in.scaled_height + "));st(2,min(" +
                          six(in.corner_radius) + ",min(ld(0),ld(1))/2)+" + six(w) + ");st(3,ld(0)/2+" + six(w) +
                          ");st(4,ld(1)/2+" + six(w) +
                          ");st(5,pow(max(0,abs(X+0.5-W/2)-(ld(3)-ld(2)))/ld(2),4.5)+pow(max(0,abs(Y+0.5-H/2)-(ld(4)-ld(2)))"
                          "/ld(2),4.5));clip((1-ld(5))*ld(2)/4.5+0.5,0,1)";
    e = place_mask_centre(in.mask_centre_x, in.mask_centre_y, e);
    if (g.keyframed_crop_mask || g.animated_scale || g.scale_keyed) {
      ch.push_back("[" + l + "-border-field-source]alphaextract,geq=lum='" + fixed_text(a, 3) + "*(" + e + ")'[" + l +
                   "-border-field]");
    } else {
      // A card whose size never changes has one field for its whole life.
      ch.push_back("[" + l + "-border-field-source]alphaextract,trim=end_frame=1,geq=lum='" + fixed_text(a, 3) +
                   "*(" + e + ")',tpad=stop_mode=clone:stop_duration=" + duration + "[" + l + "-border-field]");
    }
  }
}

// The ring in the stroke's colour over the card.
void push_plain_ring(const Border& b) {
  const BorderInputs& in = b.in;
  auto& ch = b.ch;
  const std::string& l = b.l;
  const BorderStroke& k = in.stroke;
  ch.push_back("[" + l + "-border-original-source]alphaextract[" + l + "-border-original]");
  ch.push_back("[" + l + "-border-field][" + l + "-border-original]" + pair_table("if(gt(x,y),x-y,0)") + "[" + l +
               "-border-mask]");
  ch.push_back("[" + l + "-border-mask]split=2[" + l + "-border-color-source][" + l + "-border-alpha]");
  ch.push_back("[" + l + "-border-color-source]format=rgb24,lutrgb=r=" + num(k.red) + ":g=" + num(k.green) +
               ":b=" + num(k.blue) + "[" + l + "-border-color]");
  if (in.shape_out) {
    ch.push_back("[" + l + "-border-color][" + l + "-border-alpha]alphamerge,split=2[" + l + "-border-layer][" + l +
                 "-border-shape-layer]");
    ch.push_back("[" + l + "-border-shape-layer][" + l + "-border-shape-fg]overlay=x=0:y=0:format=auto[" +
                 in.content_label + "-shape]");
  } else {
    ch.push_back("[" + l + "-border-color][" + l + "-border-alpha]alphamerge[" + l + "-border-layer]");
  }
  if (in.split) {
    ch.push_back("[" + l + "-border-layer]null[" + in.content_label + "]");
    ch.push_back("[" + l + "-border-fg]null[" + in.content_label + "-card]");
    return;
  }
  ch.push_back("[" + l + "-border-layer][" + l + "-border-fg]overlay=x=0:y=0:format=auto[" + in.content_label + "]");
}

// The ring as a mask on the output's canvas, split for the glass and the housing.
void push_glass_mask(const Border& b, const GlassCanvas& k) {
  const ExportValues& v = b.v;
  const BorderInputs& in = b.in;
  auto& ch = b.ch;
  const std::string& l = b.l;
  const std::string &size = k.size, &seq = k.seq, &place = k.place;
  ch.push_back("[" + l + "-border-original-source]alphaextract[" + l + "-border-original-subtract]");
  ch.push_back("[" + l + "-border-field][" + l + "-border-original-subtract]" + pair_table("if(gt(x,y),x-y,0)") +
               "[" + l + "-border-mask]");
  ch.push_back("[" + l + "-border-mask]split=2[" + l + "-liquid-mask-color-source][" + l + "-liquid-mask-alpha-local]");
  ch.push_back("[" + l + "-liquid-mask-color-source]format=rgb24,lutrgb=r=255:g=255:b=255[" + l + "-liquid-mask-white]");
  ch.push_back("[" + l + "-liquid-mask-white][" + l + "-liquid-mask-alpha-local]alphamerge[" + l +
               "-liquid-mask-local-rgba]");
  ch.push_back("color=c=black:s=" + size + ":r=" + v.frame_rate_text + ":d=" + seq + ",format=rgba[" + l +
               "-liquid-mask-base]");
  ch.push_back("[" + l + "-liquid-mask-base][" + l + "-liquid-mask-local-rgba]overlay=" + place +
               ":format=auto,format=gray[" + l + "-liquid-mask-global]");
  if (in.watercolor) {
    ch.push_back("[" + l + "-liquid-mask-global]split=5[" + l + "-liquid-alpha-global][" + l +
                 "-watercolor-alpha-global][" + l + "-watercolor-housing-alpha][" + l + "-housing-border-alpha][" + l +
                 "-watercolor-edge-source]");
  } else {
    ch.push_back("[" + l + "-liquid-mask-global]split=2[" + l + "-liquid-alpha-global][" + l + "-housing-border-alpha]");
  }
}

// Whether the glass rim gets its edge strokes: a card of one size, unrotated,
// whose outline is worked out once.
bool held_outline(const Border& b) {
  return !b.in.rotated && !b.zoompan && !b.g.keyframed_crop_mask && !b.g.animated_scale && !b.g.scale_keyed;
}

// The glass rim's edge strokes, as the editor's preview draws them: a
// pixel-wide line along the rim's outer edge, white towards the top left
// and dark towards the bottom right, and a faint white line along the
// card's own edge. One picture of the padded card's size, worked out once
// and held; the colours of each channel over its alpha.
std::string rim_strokes(const Border& b) {
  const BorderInputs& in = b.in;
  const std::string w = six(b.w), r = six(in.corner_radius);
  // The distance inside a rounded box of half sizes (ld3, ld4) and corner
  // ld2: the root of the superellipse sum, exact along straight sides.
  const auto distance = [](const std::string& radius, const std::string& grow) {
    return "st(2," + radius + ");st(3,ld(0)/2+" + grow + ");st(4,ld(1)/2+" + grow +
           ");st(5,pow(max(0,abs(ld(6))-(ld(3)-ld(2)))/ld(2),4.5)+pow(max(0,abs(ld(7))-(ld(4)-ld(2)))/ld(2),4.5));"
           "st(5,ld(2)*(1-pow(ld(5),0.222222222)));st(5,clip(abs(ld(5))-0.5,0,1));";
  };
  std::string head = "st(0,(" + in.scaled_width + "));st(1,(" + in.scaled_height + "));st(6,(X+0.5-W/2));st(7,(Y+0.5-H/2));";
  head = place_mask_centre(in.mask_centre_x, in.mask_centre_y, head);
  head += distance("min(" + r + ",min(ld(0),ld(1))/2)+" + w, w) + "st(8,1-ld(5)*ld(5)*(3-2*ld(5)));";
  head += distance("max(min(" + r + ",min(ld(0),ld(1))/2),0.5)", "0") + "st(9,1-ld(5)*ld(5)*(3-2*ld(5)));";
  // Where along the diagonal the pixel lies, the outer line's opacity,
  // and the two lines' shares.
  head += "st(3,ld(0)+2*" + w + ");st(4,ld(1)+2*" + w + ");st(2,clip(0.5+(ld(6)*ld(3)+ld(7)*ld(4))/max(ld(3)*ld(3)+"
          "ld(4)*ld(4),0.0001),0,1));st(3,if(lte(ld(2),0.54),0.46-0.36*ld(2)/0.54,0.10+0.04*(ld(2)-0.54)/0.46));"
          "st(4,ld(8)*ld(3));st(5,ld(9)*0.22);";
  const std::string share = "(1-(1-ld(4))*(1-ld(5)))";
  const auto channel = [&](int dark) {
    const std::string edge = "if(lte(ld(2),0.54),255,255+(" + std::to_string(dark) + "-255)*(ld(2)-0.54)/0.46)";
    return "'" + head + "(" + edge + "*ld(4)*(1-ld(5))+255*ld(5))/max(" + share + ",0.000001)'";
  };
  return "geq=r=" + channel(4) + ":g=" + channel(10) + ":b=" + channel(20) + ":a='" + head + "255*" + share + "'";
}

// The background behind the ring, refracted, as the glass layer.
void push_glass_refraction(const Border& b, const std::string& place) {
  const ExportValues& v = b.v;
  const ClipValues& c = b.c;
  const BorderInputs& in = b.in;
  auto& ch = b.ch;
  const std::string& l = b.l;
  const std::string& duration = b.duration;
  const std::string background = "liquid-bg-" + num(in.glass_branch);
  const std::string ow = num(v.output_width), oh = num(v.output_height);
  const std::string refraction = "scale=w='ceil(iw*1.012/2)*2':h='ceil(ih*1.012/2)*2':flags=lanczos,crop=" + ow + ":" +
                                 oh + ":(iw-" + ow + ")/2:(ih-" + oh + ")/2,gblur=sigma=" +
                                 six(v.liquid_background_blur) +
                                 ",hue=s=1.08,lutrgb=r='clip((val-128)*1.035+129.53,0,255)':g='clip((val-128)*1.035+"
                                 "129.53,0,255)':b='clip((val-128)*1.035+129.53,0,255)',format=rgba";
  if (v.background_image) {
    ch.push_back("[" + background + "]trim=end_frame=1,setpts=PTS-STARTPTS," + refraction +
                 ",tpad=stop_mode=clone:stop_duration=" + duration + ",trim=duration=" + duration +
                 ",setpts=PTS-STARTPTS+" + c.start_text + "/TB[" + l + "-liquid-refracted]");
  } else {
    ch.push_back("[" + background + "]trim=start=" + c.start_text + ":end=" + c.end_text + ",setpts=PTS-STARTPTS+" +
                 c.start_text + "/TB," + refraction + "[" + l + "-liquid-refracted]");
  }
  std::string refracted = l + "-liquid-refracted";
  if (held_outline(b)) {
    const ClipScaling& s = b.s;
    ch.push_back("color=c=black@0:s=" + num(s.canvas_width + 2 * b.p) + "x" + num(s.canvas_height + 2 * b.p) +
                 ":r=" + v.frame_rate_text + ":d=" + duration + ",format=gbrap,trim=end_frame=1," + rim_strokes(b) +
                 ",tpad=stop_mode=clone:stop_duration=" + duration + ",format=rgba,setpts=PTS-STARTPTS+" +
                 c.start_text + "/TB[" + l + "-rim-strokes]");
    ch.push_back("[" + refracted + "][" + l + "-rim-strokes]overlay=" + place + ":format=auto[" + l +
                 "-liquid-stroked]");
    refracted = l + "-liquid-stroked";
  }
  ch.push_back("[" + refracted + "][" + l + "-liquid-alpha-global]alphamerge[" + l + "-liquid-layer]");
}

// Four drifting blooms over the glass, with a soft edge; returns the layer.
std::string push_watercolor(const Border& b, const GlassCanvas& k) {
  const ExportValues& v = b.v;
  const ClipScaling& s = b.s;
  auto& ch = b.ch;
  const std::string& l = b.l;
  const std::uint64_t p = b.p;
  const std::string &size = k.size, &seq = k.seq, &place = k.place;
  const std::uint64_t w2 = s.canvas_width + 2 * p, h2 = s.canvas_height + 2 * p;
  const WatercolorSizes ws = watercolor_sizes(w2, h2);
  ch.push_back("color=c=black@0:s=" + num(ws.w4) + "x" + num(ws.h4) + ":r=" + v.frame_rate_text + ":d=" + seq +
               ",format=rgba[" + l + "-watercolor-canvas-0]");
  for (int i = 0; i < 4; ++i) {
    const Bloom& bloom = kBlooms[i];
    const std::uint64_t bs = ws.blooms[i];
    const std::string angle = "(2*PI*t/18+" + fixed_text(bloom.phase, 9) + "+sin(2*PI*t/18*.73+" +
                              fixed_text(bloom.phase, 9) + ")*.24)";
    const std::string bx = "W/2+cos(" + angle + ")*" + fixed_text(0.46 * static_cast<double>(ws.w4), 9) + "-w/2";
    const std::string by = "H/2+sin(" + angle + ")*" + fixed_text(0.46 * static_cast<double>(ws.h4), 9) + "-h/2";
    const std::string colour(bloom.colour);
    // FFmpeg 5.1 refuses a still gradient (speed 0): the bloom's first
    // frame is drawn at a legal speed and held for the sequence. Its rim
    // point sits on the last pixel: one off the picture would be replaced
    // by a random point, and each export would draw another bloom.
    ch.push_back("gradients=s=" + num(bs) + "x" + num(bs) + ":r=" + v.frame_rate_text + ":d=" + seq + ":c0=0x" +
                 colour + ":c1=0x" + colour.substr(0, 6) + "00:n=2:x0=" + num(bs / 2) + ":y0=" + num(bs / 2) +
                 ":x1=" + num(bs - 1) + ":y1=" + num(bs / 2) +
                 ":speed=0.00001:type=radial,trim=end_frame=1,tpad=stop_mode=clone:stop_duration=" + seq +
                 ",format=rgba[" + l + "-watercolor-bloom-" + std::to_string(i) + "]");
    ch.push_back("[" + l + "-watercolor-canvas-" + std::to_string(i) + "][" + l + "-watercolor-bloom-" +
                 std::to_string(i) + "]overlay=x='" + bx + "':y='" + by +
                 "':eval=frame:eof_action=pass:shortest=0:format=auto[" + l + "-watercolor-canvas-" +
                 std::to_string(i + 1) + "]");
  }
  ch.push_back("[" + l + "-watercolor-canvas-4]scale=" + num(w2) + ":" + num(h2) +
               ":flags=bilinear,gblur=sigma=2,format=rgba[" + l + "-watercolor-local]");
  ch.push_back("color=c=black@0:s=" + size + ":r=" + v.frame_rate_text + ":d=" + seq + ",format=rgba[" + l +
               "-watercolor-global-base]");
  ch.push_back("[" + l + "-watercolor-global-base][" + l + "-watercolor-local]overlay=" + place +
               ":format=auto,split=2[" + l + "-watercolor-color-source][" + l +
               "-watercolor-gradient-alpha-source]");
  ch.push_back("[" + l + "-watercolor-color-source]format=rgb24[" + l + "-watercolor-color]");
  ch.push_back("[" + l + "-watercolor-gradient-alpha-source]alphaextract,lut=y='val*.72'[" + l +
               "-watercolor-gradient-alpha]");
  ch.push_back("[" + l + "-watercolor-gradient-alpha][" + l + "-watercolor-alpha-global]blend=all_mode=multiply,"
               "format=rgb24[" + l + "-watercolor-alpha-soft]");
  ch.push_back("[" + l + "-liquid-layer]format=rgb24[" + l + "-watercolor-liquid-color]");
  ch.push_back("[" + l + "-watercolor-liquid-color][" + l + "-watercolor-color][" + l +
               "-watercolor-alpha-soft]maskedmerge[" + l + "-watercolor-combined-color]");
  ch.push_back("[" + l + "-watercolor-edge-source]split=2[" + l + "-watercolor-edge-base][" + l +
               "-watercolor-edge-soft-source]");
  ch.push_back("[" + l + "-watercolor-edge-soft-source]gblur=sigma=0.650000:steps=2[" + l + "-watercolor-edge-soft]");
  ch.push_back("[" + l + "-watercolor-edge-base][" + l + "-watercolor-edge-soft]" + pair_table("abs(x-y)*.38") +
               ",format=rgb24[" + l + "-watercolor-edge-alpha]");
  ch.push_back("[" + l + "-watercolor-combined-color][" + l + "-watercolor-edge-alpha]" +
               pair_table("x+(255-x)*(y/255)") + "[" + l + "-watercolor-edged-color]");
  ch.push_back("[" + l + "-watercolor-edged-color][" + l + "-watercolor-housing-alpha]alphamerge[" + l +
               "-watercolor-layer]");
  return l + "-watercolor-layer";
}

// The card itself over the glass, with the ring and the card as its alpha.
void push_housing(const Border& b, const GlassCanvas& k, const std::string& glass_layer) {
  const ExportValues& v = b.v;
  const BorderInputs& in = b.in;
  auto& ch = b.ch;
  const std::string& l = b.l;
  const std::string &size = k.size, &seq = k.seq, &place = k.place;
  ch.push_back("color=c=black@0:s=" + size + ":r=" + v.frame_rate_text + ":d=" + seq + ",format=rgba[" + l +
               "-housing-fg-base]");
  ch.push_back("[" + l + "-housing-fg-base][" + l + "-border-fg]overlay=" + place +
               ":format=auto:alpha=straight,format=rgba,split=2[" + l + "-housing-fg-rgba-global][" + l +
               "-housing-fg-alpha-source]");
  ch.push_back("[" + l + "-housing-fg-alpha-source]alphaextract[" + l + "-housing-fg-alpha-global]");
  ch.push_back("[" + glass_layer + "][" + l + "-housing-fg-rgba-global]overlay=x=0:y=0:format=auto:alpha=straight,"
               "format=rgb24[" + l + "-housing-color]");
  ch.push_back("[" + l + "-housing-border-alpha][" + l + "-housing-fg-alpha-global]blend=all_mode=lighten[" + l +
               "-housing-alpha-final]");
  ch.push_back("[" + l + "-housing-color][" + l + "-housing-alpha-final]alphamerge[" + in.content_label + "]");
}

}  // namespace

std::uint64_t border_ring_size(double w) { return static_cast<std::uint64_t>(std::max(2.0, std::ceil(w))); }

std::uint64_t border_pad(double w, double z) {
  const std::uint64_t r0 = border_ring_size(w);
  return std::max(r0, static_cast<std::uint64_t>(std::ceil(z * static_cast<double>(r0))));
}

double border_field_strength(const BorderStroke& stroke, bool glass) { return glass ? 255 : 255 * stroke.opacity; }

WatercolorSizes watercolor_sizes(std::uint64_t w2, std::uint64_t h2) {
  WatercolorSizes s{};
  s.w4 = std::max<std::uint64_t>(64, w2 / 4);
  s.h4 = std::max<std::uint64_t>(64, h2 / 4);
  s.r = static_cast<std::uint64_t>(std::max(16.0, std::ceil(static_cast<double>(std::max(w2, h2)) * 0.34 * 0.25)));
  for (int i = 0; i < 4; ++i)
    s.blooms[i] = static_cast<std::uint64_t>(std::max(16.0, std::round(2.0 * static_cast<double>(s.r) * kBlooms[i].size)));
  return s;
}

BorderChains border_chains(const ExportValues& v, const ClipValues& c, const ClipGeometry& g, const ClipScaling& s,
                           const BorderInputs& in, const std::string& x, const std::string& y) {
  BorderChains out{{}, x, y};
  const double w = in.stroke.width;
  const bool zoompan = !g.scale_keyed && g.animated_scale;
  const double z = zoompan ? std::max(1.0, g.largest_scale_x / std::max(g.smallest_scale_x, 0.000001)) : 1.0;
  const std::uint64_t p = border_pad(w, z);
  const Border b{v, c, g, s, in, out.chains, in.label, w, border_ring_size(w), zoompan, z, p,
                 border_field_strength(in.stroke, in.glass), seconds_text(c.duration_us)};
  const std::string pads = "pad=iw+" + num(2 * p) + ":ih+" + num(2 * p) + ":" + num(p) + ":" + num(p) + ":color=black@0";
  if (!in.rotated && zoompan && !g.keyframed_crop_mask) push_zoompan_field(b, pads);
  else push_sized_field(b, pads);
  out.width = s.canvas_width + 2 * p;
  out.height = s.canvas_height + 2 * p;
  out.inset = p;
  if (!in.glass) {
    push_plain_ring(b);
    return out;
  }
  // The card's own corner, inside its ring's pad, lands on the even pixel
  // at or below its place, as a card without glass is laid.
  const auto even = [&](const std::string& span, const std::string& at) {
    return "2*floor(trunc(" + span + "/2+" + num(p) + "+(" + at + ")+0.000001)/2)-" + num(p);
  };
  const GlassCanvas k{num(v.output_width) + "x" + num(v.output_height), seconds_text(v.sequence_duration_us),
                      "x='" + even("(W-w)", x) + "':y='" + even("(H-h)", y) + "':eval=frame:eof_action=pass:shortest=0"};
  push_glass_mask(b, k);
  push_glass_refraction(b, k.place);
  const std::string glass_layer = in.watercolor ? push_watercolor(b, k) : in.label + "-liquid-layer";
  push_housing(b, k, glass_layer);
  out.x = "0";
  out.y = "0";
  out.width = v.output_width;
  out.height = v.output_height;
  out.inset = 0;
  return out;
}

}  // namespace vexlo::nle::export_plan

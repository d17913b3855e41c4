#include <algorithm>

#include "effect_views.h"
#include "vexlo/nle/export/plan/clip_video.h"
#include "vexlo/nle/export/plan/compositing_filters.h"
#include "vexlo/nle/export/plan/effect_lookups.h"
#include "vexlo/nle/export/plan/export_text.h"

namespace vexlo::nle::export_plan {

using namespace plan_detail;

namespace {

// A clip's scale also turns its YUV picture into the layer's RGBA. Without
// full chroma interpolation each pair of output pixels shares one colour,
// which puts the neighbour's colour into a pixel's luma along every
// saturated edge; the compositor interpolates it, and so does this. The two
// export routes of a card then agree to 42.8 dB luma and 44.8/42.9 dB
// chroma, against 40.7 and 40.2/38.4 dB with plain lanczos, for about 1.3 ms
// more per 1080p frame.
constexpr std::string_view kClipScaleFlags = "lanczos+full_chroma_int";

}  // namespace

std::string webcam_footage_drawbox(const std::string& footage) {
  if (footage == "glass") return ",drawbox=x=0:y=0:w=iw:h=ih:color=white@0.72:t=4";
  if (footage == "soft") return ",drawbox=x=0:y=0:w=iw:h=ih:color=white@0.35:t=2";
  return "";
}

ClipScaling clip_scaling(const ExportValues& v, const ClipValues& c, const ClipGeometry& g,
                         std::uint64_t layer_number, bool mirror, const std::string& footage) {
  ClipScaling s;
  s.label = "v" + std::to_string(layer_number);
  const double cropped_w = static_cast<double>(c.asset_width) * g.crop_width_number;
  const double cropped_h = static_cast<double>(c.asset_height) * g.crop_height_number;
  s.canvas_width = even_size(g.largest_scale_x * cropped_w);
  s.canvas_height = even_size(g.largest_scale_y * cropped_h);
  s.minimum_width = even_size(cropped_w * g.smallest_scale_x);
  s.minimum_height = even_size(g.smallest_scale_y * cropped_h);
  const bool zoompan = !g.scale_keyed && g.animated_scale;
  // One millisecond early so the first frame is there when the layer opens.
  // The zoompan route puts its frames back on the timeline itself.
  const std::string start_term =
      zoompan && c.timeline_start_us == 0 && c.skipped_source_us == 0 ? "" : "+" + placement_of(c) + "/TB";
  s.retime_filter = "settb=AVTB,setpts=(PTS-STARTPTS)/" + fixed_text(c.effective_video_speed, 8) + start_term +
                    "-0.001/TB,fps=" + v.frame_rate_text + ":round=up";
  const std::string mirror_text = mirror ? ",hflip" : "";
  const std::string canvas = std::to_string(s.canvas_width) + ":" + std::to_string(s.canvas_height);
  const std::string per_frame_scale = "scale=w='ceil(iw*(" + g.scale_x + ")/2-0.0001)*2':h='ceil(ih*(" + g.scale_y +
                                      ")/2-0.0001)*2':eval=frame:flags=" + std::string(kClipScaleFlags) + ",setsar=1";
  if (zoompan) {
    // Scaled once to the smallest size, magnified by zoompan: the frame
    // size stays fixed while the picture grows.
    const std::string zoom =
        rename_time_variable("clip(((" + g.scale_x + ")/" + fixed_text(g.smallest_scale_x, 12) + "),1," +
                                 fixed_text(g.largest_scale_x / g.smallest_scale_x, 12) + ")",
                             "in_time");
    const std::string size = std::to_string(s.canvas_width) + "x" + std::to_string(s.canvas_height);
    s.scale_chain = "scale=" + std::to_string(s.minimum_width) + ":" + std::to_string(s.minimum_height) +
                    ":flags=" + std::string(kClipScaleFlags) + ",setsar=1" + mirror_text + webcam_footage_drawbox(footage) +
                    // zoompan reads planar GBRA only; converted before the pad, the
                    // exact repacking runs over the picture instead of the whole canvas.
                    ",format=rgba,format=gbrap,pad=" + canvas + ":(ow-iw)/2:(oh-ih)/2:color=black@0,zoompan=z='" + zoom +
                    "':x='iw/2-(iw/zoom/2)':y='ih/2-(ih/zoom/2)':d=1:s=" + size + ":fps=" + v.frame_rate_text +
                    ",setpts=PTS-STARTPTS+" + framed_placement_of(c) + "/TB";
  } else if (g.scale_keyed) {
    // The picture changes size every frame; a fixed transparent canvas keeps
    // the stream's frame size constant for the filters after it.
    const std::string& l = s.label;
    s.scale_chain = per_frame_scale + ",format=rgba[" + l + "-keyed-scale];color=c=black@0:s=" +
                    std::to_string(s.canvas_width) + "x" + std::to_string(s.canvas_height) + ":r=" +
                    v.frame_rate_text + ",format=rgba,setpts=PTS+" + c.start_text + "/TB[" + l + "-keyed-canvas];[" +
                    l + "-keyed-canvas][" + l +
                    "-keyed-scale]overlay=x='(W-w)/2':y='(H-h)/2':eval=frame:format=rgb:shortest=1,setsar=1" +
                    mirror_text + ",format=rgba" + footage_outline_filter(footage_outline_style(footage), l);
  } else {
    s.scale_chain = per_frame_scale + mirror_text + webcam_footage_drawbox(footage) + ",format=rgba,pad=" + canvas +
                    ":(ow-iw)/2:(oh-ih)/2:color=black@0";
  }
  return s;
}

std::string cross_dissolve_fades(const ClipValues& c) {
  std::string out;
  if (const std::optional<std::uint64_t> d = transition_length(*c.clip, ClipEnd::In, "cross-dissolve")) {
    out += ",fade=t=in:st=" + seconds_text(c.effect_origin_us) + ":d=" +
           seconds_text(std::min(*d, c.effect_duration_us)) + ":alpha=1";
  }
  if (const std::optional<std::uint64_t> d = transition_length(*c.clip, ClipEnd::Out, "cross-dissolve")) {
    const std::uint64_t length = std::min(*d, c.effect_duration_us);
    out += ",fade=t=out:st=" + seconds_text(c.effect_duration_us - length + c.effect_origin_us) +
           ":d=" + seconds_text(length) + ":alpha=1";
  }
  return out;
}

std::string opacity_filter(const ClipGeometry& g, const json::Value* owner) {
  if (g.keyframed_crop_mask) return "";
  if (g.opacity_keyed) {
    return ",geq=r='r(X,Y)':g='g(X,Y)':b='b(X,Y)':a='alpha(X,Y)*clip(" +
           rename_time_variable(g.opacity_expression, "T") + ",0,1)'";
  }
  const double o = std::clamp(effect_parameter_number(owner, "opacity", g.opacity), 0.0, 1.0);
  const std::string amount = fixed_text(o, 8);
  // A full-strength mixer copies every pixel unchanged, yet costs a table
  // lookup per channel at full resolution on every frame.
  if (amount == "1.00000000") return "";
  return ",colorchannelmixer=aa=" + amount;
}

}  // namespace vexlo::nle::export_plan

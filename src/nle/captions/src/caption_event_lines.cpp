/*
 * Formats the Dialogue lines of one animation step and writes them to the ASS writer.
 * variant_texts prepares the tagged texts for a sub-event once, and write_step then draws them for
 * each of its steps on the plain or the extended path. Layer 3 holds the box and the word
 * backgrounds, layer 4 the text and its soft shadow, and layer 5 the popping word, so higher
 * layers cover lower ones. A CuePart draws just the box and a WordPart just the text, while a
 * WholeCue draws both.
 */
#include "caption_event_lines.h"

#include <algorithm>

#include "vexlo/nle/subtitles/ass_text.h"
#include "vexlo/nle/captions/caption_text.h"

namespace vexlo::nle::captions::cue_lines {

using vexlo::nle::subtitles::AssWriter;
using vexlo::nle::subtitles::escape_ass_text;
using vexlo::nle::subtitles::fixed3;
using vexlo::nle::subtitles::format_ass_time;
using vexlo::nle::subtitles::hex_byte;
using vexlo::nle::subtitles::kTelemetryAssCode;

namespace {

using cue_plan::SubEventKind;

Status write_line(AssWriter& writer, const std::string& line) {
  Status written = writer.write(line);
  if (!written.ok()) return make_error(kTelemetryAssCode, "Write caption overlay: " + written.error().message);
  return {};
}

// A negative time is written as zero.
std::string time_pair(const CaptionAnimationStep& step) {
  return format_ass_time(std::max<std::int64_t>(step.startUs, 0)) + "," +
         format_ass_time(std::max<std::int64_t>(step.endUs, 0));
}

std::string display_text(const CueDraw& cue) {
  const std::string& text = cue.override ? *cue.override : cue.wrapped;
  // The wrapped text was already uppercased before it was fitted, so only an override still needs
  // it here.
  return cue.values->uppercase && cue.override ? caption_upper(text) : text;
}

bool has_background(const CueDraw& cue, const cue_plan::SubEvent& sub) {
  if (!cue.wordStyles) return false;
  const auto& styles = *cue.wordStyles;
  if (sub.kind == SubEventKind::WordPart) {
    // Words before wordOffset are not part of the drawn text, so their backgrounds do not count.
    return sub.word >= cue.wordOffset && sub.word < styles.size() && styles[sub.word].background.has_value();
  }
  for (std::size_t i = cue.wordOffset; i < styles.size(); ++i) {
    if (styles[i].background) return true;
  }
  return false;
}

Status write_plain(AssWriter& writer, const CueDraw& cue, const cue_plan::SubEvent& sub,
                   const std::optional<VariantTexts>& texts, const CaptionAnimationStep& step) {
  const CaptionStyleValues& v = *cue.values;
  const CaptionAnimationTags tags = caption_animation_tags(v.animation, step, v.plainX, v.plainY);
  const std::string times = time_pair(step);
  const std::string margin = std::to_string(v.sideMargin);
  // The box belongs to the cue as a whole; drawing it again for each word would stack translucent
  // copies.
  if (sub.kind != SubEventKind::WordPart) {
    std::string line = "Dialogue: 3," + times + ",Caption,," + margin + "," + margin + ",0,,{\\an2" + tags.position +
                       "\\q2\\fs" + fixed3(cue.fontSize) + v.weightTag + "\\1c&H" + v.textColor + "&";
    // Hides the fill of this line but keeps its border as the box, because the visible text
    // follows on layer 4.
    if (cue.variants) line += "\\1a&HFF&";
    line += "\\3c&H" + v.backgroundColor + "&\\3a&H" + hex_byte(v.boxAlpha) + "&\\bord" + fixed3(v.boxPadding) +
            tags.fade + tags.scale + "}";
    line += cue.wordStyles && texts ? texts->plain : escape_ass_text(cue.wrapped);
    VX_TRY(write_line(writer, line + "\n"));
  }
  // Without variants the line above already showed the text. For a CuePart the text comes from the
  // WordPart sub-events.
  if (!cue.variants || !texts || sub.kind == SubEventKind::CuePart) return {};
  const std::string t = "\\an2" + tags.position + "\\q2\\fs" + fixed3(cue.fontSize) + v.weightTag + "\\1c&H" +
                        v.textColor + "&\\bord0\\shad0" + tags.fade + tags.scale;
  if (texts->backgrounds) {
    VX_TRY(write_line(writer, "Dialogue: 3," + times + ",Caption,,0,0,0,,{" + t + "}" + *texts->backgrounds + "\n"));
  }
  VX_TRY(write_line(writer, "Dialogue: 4," + times + ",CaptionText,,0,0,0,,{" + t + "}" + texts->main + "\n"));
  if (texts->pop) {
    VX_TRY(write_line(writer, "Dialogue: 5," + times + ",CaptionText,,0,0,0,,{" + t + "}" + *texts->pop + "\n"));
  }
  return {};
}

// Lines are collected first and written in one call, so a step that draws nothing writes nothing.
Status write_extended(AssWriter& writer, const CueDraw& cue, const cue_plan::SubEvent& sub,
                      const std::optional<VariantTexts>& texts, const CaptionAnimationStep& step) {
  const CaptionStyleValues& v = *cue.values;
  const CaptionAnimationTags tags = caption_animation_tags(v.animation, step, v.anchorX, v.anchorY);
  const std::string times = time_pair(step);
  const std::string text = escape_ass_text(display_text(cue));
  const bool drawn_variants = cue.variants && texts;
  // These references bind to texts or to the local text, both of which outlive the lines built
  // below.
  const std::string& box_text = drawn_variants && cue.wordStyles ? texts->plain : text;
  const std::string& shadow_text = drawn_variants ? texts->shadow : text;
  const std::string& main_text = drawn_variants ? texts->main : text;
  // The extended path limits the size at this point: a fitted size of 200 is drawn at 160. The
  // plain path writes cue.fontSize as it is.
  const double size = std::clamp(cue.fontSize, 12.0, 160.0);
  // The tags shared by all lines of the step, so box, shadow and text move, fade and scale
  // together.
  const std::string b = "\\an" + std::to_string(v.alignment) + tags.position + "\\q2\\fn" + v.fontName + "\\fs" +
                        fixed3(size) + v.weightTag + tags.fade + tags.scale;
  const std::string m = b + "\\1c&H" + v.textColor + "&\\3c&H" + v.outlineColor + "&\\4c&H" + v.shadowColor +
                        "&\\bord" + fixed3(v.outlineWidth) + "\\shad" + fixed3(v.simpleShadow);
  std::vector<std::string> lines;
  if (sub.kind != SubEventKind::WordPart && v.boxDrawn) {
    lines.push_back("Dialogue: 3," + times + ",Caption,,0,0,0,,{" + b + "\\1a&HFF&\\3c&H" + v.backgroundColor +
                    "&\\3a&H" + hex_byte(v.boxAlpha) + "&\\bord" + fixed3(v.boxPadding) + "\\shad0}" + box_text);
  }
  if (sub.kind != SubEventKind::CuePart) {
    if (drawn_variants && texts->backgrounds) {
      lines.push_back("Dialogue: 3," + times + ",Caption,,0,0,0,,{" + b + "\\shad0}" + *texts->backgrounds);
    }
    if (v.softShadow) {
      // Fill and outline are fully transparent, which leaves just the offset, blurred shadow. It
      // is added before the main line because events on the same layer are drawn in order, and the
      // text has to lie on top.
      lines.push_back("Dialogue: 4," + times + ",CaptionText,,0,0,0,,{" + b + "\\1a&HFF&\\3a&HFF&\\4c&H" +
                      v.shadowColor + "&\\4a&H" + hex_byte(v.shadowAlpha) + "&\\bord0\\xshad" + fixed3(v.shadowDx) +
                      "\\yshad" + fixed3(v.shadowDy) + "\\blur" + fixed3(v.shadowBlur) + "}" + shadow_text);
    }
    lines.push_back("Dialogue: 4," + times + ",CaptionText,,0,0,0,,{" + m + "}" + main_text);
    if (drawn_variants && texts->pop) {
      lines.push_back("Dialogue: 5," + times + ",CaptionText,,0,0,0,,{" + m + "}" + *texts->pop);
    }
  }
  // Happens for a CuePart when no box is drawn.
  if (lines.empty()) return {};
  std::string block;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i) block += '\n';
    block += lines[i];
  }
  return write_line(writer, block + "\n");
}

}  // namespace

// All variants are formatted from one context, with the variant and its flag changed between
// calls. The context points into cue.wordStyles, so the cue must stay unchanged meanwhile.
VariantTexts variant_texts(const CueDraw& cue, const cue_plan::Segment& segment, const cue_plan::SubEvent& sub) {
  const CaptionStyleValues& v = *cue.values;
  CaptionRunContext c;
  c.first_word_index = cue.wordOffset;
  // Left unset during a pause between words, which is different from word 0 being active.
  if (segment.active) c.active_word = segment.activeWord;
  c.started_words = segment.startedWords;
  if (sub.kind == SubEventKind::WordPart) c.isolated_word = sub.word;
  c.word_animation = cue.wordAnimation;
  c.word_styles = cue.wordStyles ? &*cue.wordStyles : nullptr;
  c.font_size = cue.fontSize;
  c.base_weight = v.baseWeight;
  c.base_bold_tag = v.baseBoldTag;
  c.text_color = v.textColor;
  c.active_color = v.activeWordColor;
  c.shadow_alpha = v.shadowAlpha;
  const std::string text = display_text(cue);
  // In a staggered cue the overlay goes with the sub-event of the active word; the other words'
  // sub-events get none.
  const bool pop = cue.wordAnimation == "pop" && segment.active &&
                   (sub.kind != SubEventKind::WordPart || sub.word == segment.activeWord);
  const auto format = [&](CaptionVariant variant, bool flag) {
    // The flag's meaning depends on the variant: for Main it says that a pop overlay will be drawn
    // as well, for PopOverlay it carries v.centred.
    c.variant = variant;
    c.variant_flag = flag;
    return format_caption_text_variant(c, text);
  };
  VariantTexts out;
  out.main = format(CaptionVariant::Main, pop);
  out.shadow = format(CaptionVariant::Shadow, false);
  if (pop) out.pop = format(CaptionVariant::PopOverlay, v.centred);
  if (has_background(cue, sub)) out.backgrounds = format(CaptionVariant::WordBackgrounds, false);
  out.plain = format(CaptionVariant::Plain, false);
  return out;
}

// An empty texts is valid and means that the cue has no variants; both paths then draw the escaped
// cue text.
Status write_step(AssWriter& writer, const CueDraw& cue, const cue_plan::SubEvent& sub,
                  const std::optional<VariantTexts>& texts, const CaptionAnimationStep& step) {
  return cue.values->extended ? write_extended(writer, cue, sub, texts, step) : write_plain(writer, cue, sub, texts, step);
}

}  // namespace vexlo::nle::captions::cue_lines

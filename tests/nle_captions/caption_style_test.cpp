/*
 * Pins how a caption style is read into clamped values, how text is fitted into lines, how single
 * words get their own look, and how the result is written as ASS override tags. Style JSON goes
 * through read_caption_style for caption-wide values and through resolve_caption_word_styles for
 * one WordStyle per word. Those word styles then feed layout_caption_lines, which measures with
 * them, and format_caption_text_variant, which writes them out through a CaptionRunContext.
 */
#include <gtest/gtest.h>

#include "vexlo/nle/captions/caption_style.h"
#include "vexlo/nle/captions/caption_word_effects.h"
#include "vexlo/nle/document/effect_parameters.h"

namespace vexlo::nle {

using vexlo::nle::captions::CaptionFit;
using vexlo::nle::captions::CaptionRunContext;
using vexlo::nle::captions::CaptionStyleValues;
using vexlo::nle::captions::CaptionVariant;
using vexlo::nle::captions::WordStyle;
using vexlo::nle::captions::collect_caption_word_styles;
using vexlo::nle::captions::fit_caption_lines;
using vexlo::nle::captions::format_caption_text_variant;
using vexlo::nle::captions::layout_caption_lines;
using vexlo::nle::captions::parse_word_style_rule;
using vexlo::nle::captions::read_caption_style;
using vexlo::nle::captions::resolve_caption_word_styles;

namespace {

json::Value j(const char* text) { return json::parse_value(text).value(); }

// The frame is fixed at 1920 by 1080, and the pixel values expected below follow from that size.
CaptionStyleValues read(const char* style) { return read_caption_style(j(style), 1920, 1080); }

TEST(CaptionStyle, ReadingAndClamps) {
  // Numbers are held within 12 to 160, while a number written as a string is ignored and the
  // default of 48 stays.
  EXPECT_EQ(read(R"({"fontSize":8})").fontSize, 12);
  EXPECT_EQ(read(R"({"fontSize":200})").fontSize, 160);
  EXPECT_EQ(read(R"({"fontSize":"30"})").fontSize, 48);
  // Rows are rounded to a whole number, 2.5 giving 3, and held within 1 to 4.
  EXPECT_EQ(read(R"({"rows":2.5})").rows, 3);
  EXPECT_EQ(read(R"({"rows":0})").rows, 1);
  EXPECT_EQ(read(R"({"rows":10})").rows, 4);
  EXPECT_DOUBLE_EQ(read(R"({"maxWidth":1})").maxWidth, 0.96);
  EXPECT_DOUBLE_EQ(read(R"({"maxWidth":0.1})").maxWidth, 0.2);
  // Padding is two thirds of boxRadius, so the default of 12 stands for a radius of 18. It never
  // falls below 1, and a radius of 100 gives 53.333, which is 80 * 2 / 3.
  EXPECT_DOUBLE_EQ(read("{}").boxPadding, 12);
  EXPECT_DOUBLE_EQ(read(R"({"boxRadius":-4})").boxPadding, 1);
  EXPECT_NEAR(read(R"({"boxRadius":100})").boxPadding, 53.333, 0.0005);
  // ASS alpha runs backwards: 0 is opaque and 255 invisible. The default 71 is an opacity of about
  // 0.72, as 255 * 0.28 = 71.4; an opacity above 1 counts as 1 and gives 0.
  EXPECT_EQ(read("{}").boxAlpha, 71);
  EXPECT_EQ(read(R"({"backgroundOpacity":0})").boxAlpha, 255);
  EXPECT_EQ(read(R"({"backgroundOpacity":1.5})").boxAlpha, 0);
  const CaptionStyleValues d = read("{}");
  // The default line limit is 0.72 of the width, 1920 * 0.72 = 1382.4. The margin is half of what
  // remains, 268.8, rounded to 269, and the baseline position 993.6 is 0.92 of the height.
  EXPECT_NEAR(d.lineLimit, 1382.4, 1e-9);
  EXPECT_EQ(d.sideMargin, 269u);
  EXPECT_DOUBLE_EQ(d.plainX, 960);
  EXPECT_NEAR(d.plainY, 993.6, 1e-9);
  EXPECT_EQ(d.textColor, "ffffff");
  EXPECT_EQ(d.backgroundColor, "131511");
  EXPECT_EQ(d.weightTag, "");
}

// The writer's fallbacks and ranges are the caption effect's table, which
// the inspector is generated from: a style without keys reads every default,
// and a number beyond either end of its entry's range reads that end.
TEST(CaptionStyle, ReadsTheCaptionTable) {
  const CaptionStyleValues d = read("{}");
  const EffectParameterTable* table = effect_parameter_table("caption");
  ASSERT_NE(table, nullptr);
  // An unknown key records a failure but must still return a reference, so the first entry stands
  // in and the test runs on.
  const auto entry = [&](std::string_view key) -> const ParameterSpec& {
    for (const ParameterSpec& p : table->parameters)
      if (p.name == key) return p;
    ADD_FAILURE() << key;
    return table->parameters.front();
  };
  EXPECT_EQ(d.visible, entry("visible").flag);
  EXPECT_EQ(d.extended, entry("extendedStyle").flag);
  EXPECT_EQ(d.uppercase, entry("uppercase").flag);
  EXPECT_EQ(d.animation, entry("animation").text);
  EXPECT_EQ(d.wordAnimation, entry("wordAnimation").text);
  EXPECT_DOUBLE_EQ(d.boxPadding, entry("boxRadius").number * 2 / 3);
  EXPECT_EQ(read(R"({"extendedStyle":true})").fontName, entry("fontFamily").text);
  using V = const CaptionStyleValues&;
  // Pairs a key with the field it ends up in. extended marks keys that are tested with
  // extendedStyle switched on, and the lambdas capture nothing, so they convert to plain function
  // pointers.
  struct Case {
    const char* key;
    bool extended;
    double (*value)(V);
  };
  const Case cases[] = {
      {"fontSize", false, [](V v) { return v.fontSize; }},
      {"bottomOffset", false, [](V v) { return v.bottomOffset; }},
      {"maxWidth", false, [](V v) { return v.maxWidth; }},
      {"rows", false, [](V v) { return double(v.rows); }},
      {"backgroundOpacity", false, [](V v) { return v.backgroundOpacity; }},
      {"outlineWidth", true, [](V v) { return v.outlineWidth; }},
      {"shadowBlur", true, [](V v) { return v.shadowBlur; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    const ParameterSpec& e = entry(c.key);
    // Builds a fresh style for each call, so no value carries over; nullopt leaves the key out and
    // the default is read.
    const auto with = [&](std::optional<double> value) {
      json::Value style = json::Value::object();
      if (c.extended) style["extendedStyle"] = true;
      if (value) style[c.key] = *value;
      return c.value(read_caption_style(style, 1920, 1080));
    };
    EXPECT_DOUBLE_EQ(with(std::nullopt), e.number);
    // The limits come from the table, so a changed range needs no edit here. For fontSize, 160 +
    // 1000 must read 160 and 12 - 1000 must read 12.
    EXPECT_DOUBLE_EQ(with(e.max + 1000), e.max);
    EXPECT_DOUBLE_EQ(with(e.min - 1000), e.min);
  }
}

TEST(CaptionStyle, ExtendedValues) {
  // The offsets 500 and -500 differ by 1000, yet the anchors land 639 apart, so the offset is not
  // simply added in full.
  const char* left = R"({"extendedStyle":true,"regionBounded":true,"horizontalAlign":"left","offsetX":500})";
  EXPECT_NEAR(read(left).anchorX, 639.6, 1e-9);
  EXPECT_NEAR(read(R"({"extendedStyle":true,"regionBounded":true,"horizontalAlign":"left","offsetX":-500})").anchorX,
              0.6, 1e-9);
  // Alignment uses the ASS numeric keypad layout: 1 is bottom left and 9 is top right.
  EXPECT_EQ(read(left).alignment, 1);
  EXPECT_FALSE(read(left).centred);
  EXPECT_EQ(read(R"({"extendedStyle":true,"verticalAlign":"top","horizontalAlign":"right"})").alignment, 9);
  // The first name of a CSS font list is taken and its quotes are removed. Names match without
  // regard to case and come back in their known spelling; an unknown one becomes Arial.
  EXPECT_EQ(read(R"({"extendedStyle":true,"fontFamily":"Segoe UI, sans-serif"})").fontName, "Segoe UI");
  EXPECT_EQ(read(R"({"extendedStyle":true,"fontFamily":"'Georgia'"})").fontName, "Georgia");
  EXPECT_EQ(read(R"({"extendedStyle":true,"fontFamily":"Nonexistent Sans"})").fontName, "Arial");
  EXPECT_EQ(read(R"({"extendedStyle":true,"fontFamily":"manrope"})").fontName, "Manrope");
  // A switch set to false beats an explicit width; without it the width is capped at 16.
  EXPECT_EQ(read(R"({"extendedStyle":true,"outlineEnabled":false,"outlineWidth":5})").outlineWidth, 0);
  EXPECT_EQ(read(R"({"extendedStyle":true,"outlineWidth":50})").outlineWidth, 16);
  const CaptionStyleValues off = read(R"({"extendedStyle":true,"shadowEnabled":false,"textShadow":10})");
  EXPECT_EQ(off.simpleShadow, 0);
  EXPECT_FALSE(off.softShadow);
  EXPECT_EQ(read(R"({"extendedStyle":true,"textShadow":10})").simpleShadow, 5);
  EXPECT_FALSE(read(R"({"extendedStyle":true,"backgroundOpacity":0})").boxDrawn);
  EXPECT_FALSE(read(R"({"extendedStyle":true,"backgroundEnabled":false})").boxDrawn);
  // "no" is not a boolean, so the box keeps its default of being drawn.
  EXPECT_TRUE(read(R"({"extendedStyle":true,"backgroundEnabled":"no"})").boxDrawn);
}

TEST(CaptionStyle, Fitting) {
  // One word wider than the limit at 60 % never fits: written at 60 %.
  const std::string wide(200, 'W');
  const CaptionFit tiny = fit_caption_lines(wide, 48, 1382.4, 2, nullptr, true);
  EXPECT_DOUBLE_EQ(tiny.scale, 0.6);
  EXPECT_DOUBLE_EQ(tiny.scale * 48, 28.8);
  // A single word cannot be broken, so it stays on one line even though it is too wide.
  ASSERT_EQ(tiny.lines.size(), 1u);
  // Line breaks in the text are kept even beyond the row limit, here two lines for one row, and do
  // not force a smaller scale.
  const CaptionFit two = fit_caption_lines("first line\nsecond line", 48, 1382.4, 1, nullptr, true);
  EXPECT_DOUBLE_EQ(two.scale, 1);
  EXPECT_EQ(two.lines.size(), 2u);
  EXPECT_TRUE(layout_caption_lines(" \n\t\n  ", 48, 1000, nullptr, true).empty());
  // Plain measurement counts the space inside the candidate.
  const auto plain = layout_caption_lines("aa aa", 10, 25.3, nullptr, true);
  // At size 10 each "aa" measures 11.2 and the space 2.8, together 25.2. A limit of 25.3 therefore
  // keeps one line and 25.1 splits it.
  EXPECT_EQ(layout_caption_lines("aa aa", 10, 25.1, nullptr, true).size(), 2u);
  ASSERT_EQ(plain.size(), 1u);
  EXPECT_NEAR(plain[0].width, 25.2, 1e-9);
  std::vector<WordStyle> styles(2);
  // Scale widens the word but not the space before it: 11.2 * 1.5 = 16.8, while the space stays
  // 2.8.
  styles[1].scale = 1.5;
  const auto styled = layout_caption_lines("aa aa", 10, 100, &styles, false);
  ASSERT_EQ(styled.size(), 1u);
  EXPECT_NEAR(styled[0].width, 11.2 + 2.8 + 16.8, 1e-9);
  // A long caption shrinks between 60 % and 100 %.
  const CaptionFit shrunk = fit_caption_lines(std::string(60, 'a') + " " + std::string(60, 'a') + " " +
                                                  std::string(20, 'a'), 48, 1382.4, 2, nullptr, true);
  // At size 48 the sixty letters alone measure 1612.8, over the 1382.4 limit. To fit two rows, the
  // second long word must share its line with the short one, 2163.84 at full size, which needs a
  // scale of about 0.639.
  EXPECT_GT(shrunk.scale, 0.6);
  EXPECT_LT(shrunk.scale, 1);
  EXPECT_LE(shrunk.lines.size(), 2u);
}

// Splits the text on spaces and resolves the styles for those words. The cue id defaults to "c1";
// nullopt stands for text without a cue.
std::optional<std::vector<WordStyle>> resolve(const json::Value& style, const char* text,
                                              std::optional<std::string> cue = std::string("c1")) {
  std::vector<std::string> words;
  std::string w;
  // The loop has no end condition because the terminator must first act as a separator, or the
  // last word would be lost.
  for (const char* p = text;; ++p) {
    if (*p == ' ' || *p == 0) {
      if (!w.empty()) words.push_back(w);
      w.clear();
      if (*p == 0) break;
    } else {
      w += *p;
    }
  }
  return resolve_caption_word_styles(style, cue, words);
}

// wordStyles is a string that itself contains JSON, so the entries are encoded a second time here.
// A real array under that key is ignored, as RuleLists checks.
std::string rules(const std::string& entries) { return json::Value{{"wordStyles", entries}}.dump(); }

TEST(WordEffects, RuleLists) {
  // The closing bracket is left off so that the list can be ended at 500 rules or given one more.
  std::string five_hundred = "[";
  for (int i = 0; i < 500; ++i) five_hundred += std::string(i ? "," : "") + R"({"word":1,"color":"#ff0000"})";
  EXPECT_TRUE(collect_caption_word_styles(j(rules(five_hundred + "]").c_str())).size() == 500);
  // One rule too many discards the whole list instead of cutting it to 500.
  EXPECT_TRUE(collect_caption_word_styles(j(rules(five_hundred + R"(,{}])").c_str())).empty());
  EXPECT_TRUE(collect_caption_word_styles(j(R"({"wordStyles":[{"word":1}]})")).empty());
  // A single invalid rule, here the one with fontSize, also empties the list, although the two
  // before it are valid.
  EXPECT_TRUE(collect_caption_word_styles(j(rules(R"([{},{"word":0},{"fontSize":3}])").c_str())).empty());
  struct Row {
    const char* rule;
    bool valid;
  };
  // Rule values are refused when out of range, not clamped like the caption style: scale accepts
  // 0.3 and 3 but not 0.29. A word index must be written as an integer, so 3.0 fails, and a null
  // background is valid because it means removal.
  for (const Row& r : {Row{R"({"word":10000})", true}, Row{R"({"word":10001})", false}, Row{R"({"word":-1})", false},
                       Row{R"({"word":3.0})", false}, Row{R"({"scale":0.3})", true}, Row{R"({"scale":3})", true},
                       Row{R"({"scale":0.29})", false}, Row{R"({"backgroundOpacity":1})", true},
                       Row{R"({"backgroundOpacity":1.01})", false}, Row{R"({"text":"!!"})", false},
                       Row{R"({"cueId":""})", false}, Row{R"({"background":null})", true},
                       Row{R"({"background":"#12"})", false}}) {
    EXPECT_EQ(parse_word_style_rule(j(r.rule)).has_value(), r.valid) << r.rule;
  }
  // Weights round to the nearest hundred, with the half going up.
  EXPECT_EQ(parse_word_style_rule(j(R"({"weight":650})"))->weight, 700u);
  EXPECT_EQ(parse_word_style_rule(j(R"({"weight":649})"))->weight, 600u);
}

// Uses a set colour as the sign of emphasis. It dereferences the optional, so it may be called
// only when styles were resolved.
std::vector<bool> flagged(const std::optional<std::vector<WordStyle>>& styles) {
  std::vector<bool> out;
  for (const WordStyle& s : *styles) out.push_back(s.color.has_value());
  return out;
}

TEST(WordEffects, Emphasis) {
  // Punctuation does not count towards the length, so "cc!" ties with "bb" and the earlier word
  // wins.
  EXPECT_EQ(flagged(resolve(j(R"({"emphasisMode":"longest"})"), "a bb cc!")), (std::vector<bool>{false, true, false}));
  // Entries may be phrases: "New York" marks two neighbouring words. Case and trailing punctuation
  // are ignored in the comparison.
  EXPECT_EQ(flagged(resolve(j(R"({"emphasisMode":"words","emphasisWords":"New York; go"})"), "I love new york, go!")),
            (std::vector<bool>{false, false, true, true, true}));
  // The value is pasted in as raw JSON, so a caller can pass a number or, with its own quotes, a
  // string.
  const auto every = [](const char* value) {
    return flagged(resolve(j((std::string(R"({"emphasisMode":"every","emphasisEvery":)") + value + "}").c_str()),
                           "a b c d e f"));
  };
  // Zero counts as 1 and marks all six words.
  EXPECT_EQ(every("0"), std::vector<bool>(6, true));
  EXPECT_EQ(every("2.5"), (std::vector<bool>{false, false, true, false, false, true}));
  // The string is not parsed as 2, which would mark the second, fourth and sixth words; the step
  // is 3 instead.
  EXPECT_EQ(every("\"2\""), (std::vector<bool>{false, false, true, false, false, true}));
  EXPECT_EQ(every("100"), std::vector<bool>(6, false));
  EXPECT_FALSE(resolve(j(R"({"emphasisMode":"none"})"), "a b"));
  // One empty rule is enough to produce styles, with the base weight and no colour, whereas mode
  // "none" without rules produces none at all.
  const auto base = resolve(j(rules("[{}]").c_str()), "a b");
  ASSERT_TRUE(base);
  EXPECT_EQ(base->size(), 2u);
  EXPECT_FALSE((*base)[0].color);
  EXPECT_EQ((*base)[0].weight, 600u);
  // The short form "#fff" is not accepted and gives way to the default colour; a six-digit colour
  // is kept in the case it was written in.
  EXPECT_EQ(*(*resolve(j(R"({"emphasisMode":"longest","emphasisColor":"#fff"})"), "abc"))[0].color, "#FFD60A");
  EXPECT_EQ(*(*resolve(j(R"({"emphasisMode":"longest","emphasisColor":"#ffd60a"})"), "abc"))[0].color, "#ffd60a");
  // Numbers are clamped to 0 and 1, while a string falls back to the default of 1.
  EXPECT_EQ((*resolve(j(R"({"emphasisMode":"longest","emphasisBackgroundOpacity":1.5})"), "a"))[0].backgroundOpacity, 1);
  EXPECT_EQ((*resolve(j(R"({"emphasisMode":"longest","emphasisBackgroundOpacity":-0.5})"), "a"))[0].backgroundOpacity, 0);
  EXPECT_EQ((*resolve(j(R"({"emphasisMode":"longest","emphasisBackgroundOpacity":"x"})"), "a"))[0].backgroundOpacity, 1);
}

TEST(WordEffects, RulesOverrideFieldByField) {
  json::Value style = j(R"({"emphasisMode":"longest","emphasisBackground":"#000000"})");
  // Later rules change just the fields they carry. The null removes the background set by the
  // emphasis, the second rule replaces the colour, and the emphasis scale 1.15 and weight 800
  // remain.
  style["wordStyles"] = R"([{"word":0,"background":null},{"word":0,"color":"#00ff00"}])";
  const WordStyle s = (*resolve(style, "word"))[0];
  EXPECT_FALSE(s.background);
  EXPECT_EQ(*s.color, "#00ff00");
  EXPECT_DOUBLE_EQ(s.scale, 1.15);
  EXPECT_EQ(s.weight, 800u);
  json::Value cue_rule = j("{}");
  cue_rule["wordStyles"] = R"([{"cueId":"c1","color":"#00ff00"}])";
  EXPECT_TRUE((*resolve(cue_rule, "a"))[0].color);
  // A rule tied to a cue does not apply to text without a cue id.
  EXPECT_FALSE((*resolve(cue_rule, "a", std::nullopt))[0].color);
}

// Keeps a pointer to the styles, so the vector must outlive the context. These colours are written
// into the tags unchanged, so they are already in ASS order, blue first.
CaptionRunContext context(CaptionVariant variant, const std::vector<WordStyle>* styles) {
  CaptionRunContext c;
  c.variant = variant;
  c.word_styles = styles;
  c.base_bold_tag = "\\b600";
  c.text_color = "ffffff";
  c.active_color = "68DFC4";
  return c;
}

TEST(WordEffects, Runs) {
  std::vector<WordStyle> styles(1);
  styles[0].scale = 1.15;
  styles[0].weight = 800;
  CaptionRunContext plain = context(CaptionVariant::Plain, &styles);
  // The size is 48 * 1.15 = 55.2, and the closing tags restore the base size and weight for the
  // text that follows.
  EXPECT_EQ(format_caption_text_variant(plain, "go"), "{\\fs55.200\\b800}go{\\fs48.000\\b600}");
  CaptionRunContext bare = context(CaptionVariant::Main, nullptr);
  // Braces open and close tag blocks in ASS, so braces in the caption's own text must be escaped.
  EXPECT_EQ(format_caption_text_variant(bare, "a{b}"), "a\\{b\\}");

  CaptionRunContext pop = context(CaptionVariant::PopOverlay, nullptr);
  pop.active_word = 0;
  pop.variant_flag = true;
  EXPECT_NE(format_caption_text_variant(pop, "go").find("\\t(0,60,\\fscx115.0\\fscy115.0)"), std::string::npos);
  // A longer word grows less, to 105 percent instead of 115.
  EXPECT_NE(format_caption_text_variant(pop, "wonderful").find("\\t(0,60,\\fscx105.0\\fscy105.0)"), std::string::npos);
  // Without the flag only the height is animated, so the word keeps its width while it pops.
  pop.variant_flag = false;
  EXPECT_NE(format_caption_text_variant(pop, "go").find("\\t(0,60,\\fscy115.0)\\t(60,120,\\fscy100)"),
            std::string::npos);
  // The overlay first hides the whole line and then reveals the active word, so hidden words still
  // take up their space.
  EXPECT_TRUE(format_caption_text_variant(pop, "go").starts_with("{\\alpha&HFF&}{\\alpha&H00&\\1c&H68DFC4&"));

  std::vector<WordStyle> coloured(3);
  for (WordStyle& s : coloured) s.color = "#0000ff";
  CaptionRunContext karaoke = context(CaptionVariant::Main, &coloured);
  karaoke.word_animation = "karaoke";
  karaoke.started_words = 3;
  // Started words take the active colour over their own. The count runs on across the line break,
  // so "c" is the third word.
  EXPECT_EQ(format_caption_text_variant(karaoke, "a b\nc"),
            "{\\1c&H68DFC4&}a{\\1c&Hffffff&} {\\1c&H68DFC4&}b{\\1c&Hffffff&}\\N{\\1c&H68DFC4&}c{\\1c&Hffffff&}");
  karaoke.started_words = 1;
  // A word not yet started shows its own colour, with #0000ff turned into ff0000 because ASS puts
  // blue first.
  EXPECT_TRUE(format_caption_text_variant(karaoke, "a b").ends_with("{\\1c&Hff0000&}b{\\1c&Hffffff&}"));

  std::vector<WordStyle> boxed(2);
  boxed[1].background = "#102030";
  // Half opacity becomes alpha 80 in hexadecimal, 255 * 0.5 rounded up to 128. The background is
  // drawn as a thick outline, with the letters and the shadow hidden.
  boxed[1].backgroundOpacity = 0.5;
  CaptionRunContext backgrounds = context(CaptionVariant::WordBackgrounds, &boxed);
  EXPECT_EQ(format_caption_text_variant(backgrounds, "a b"),
            "{\\alpha&HFF&}a {\\1a&HFF&\\3a&H80&\\4a&HFF&\\3c&H302010&\\bord7.200}b{\\alpha&HFF&}");

  CaptionRunContext isolated = context(CaptionVariant::Shadow, nullptr);
  // Word indexes start at 0, so this is "b". Its shadow is switched on before the space in front
  // of it, while the shadow of "a" stays hidden.
  isolated.isolated_word = 1;
  isolated.shadow_alpha = 0x20;
  EXPECT_EQ(format_caption_text_variant(isolated, "a b"), "{\\4a&HFF&}a{\\4a&H20&} b");
}

}  // namespace
}  // namespace vexlo::nle

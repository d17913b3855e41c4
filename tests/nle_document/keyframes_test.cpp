// Keyframe order, values at one time, the Bezier ease and the FFmpeg
// expression text.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "vexlo/nle/document/keyframes.h"
#include "vexlo/nle/document/time_math.h"

namespace vexlo::nle {
namespace {

// A failure is recorded and null returned, since a helper with a return value cannot stop the
// test.
json::Value parse(std::string_view text) {
  auto value = json::parse_value(text);
  EXPECT_TRUE(value.ok()) << text;
  return value.ok() ? *value : json::Value();
}

Effect effect_of(std::string_view text) {
  auto effect = read_record<Effect>(parse(text));
  EXPECT_TRUE(effect.ok()) << (effect.ok() ? "" : effect.error().message);
  return effect.ok() ? *effect : Effect{};
}

json::Value at(const Effect& effect, std::int64_t local_us, const char* property = "v") {
  return evaluate_effect_parameters(effect, local_us).at(property);
}

// A tag, where present, stands in for the time, so that two keyframes with equal times can be told
// apart.
std::vector<json::Value> times_of(const std::vector<json::Value>& values) {
  std::vector<json::Value> out;
  for (const auto& v : values) out.push_back(v.contains("tag") ? v["tag"] : v["timeUs"]);
  return out;
}

TEST(KeyframeOrder, ValuesAreStableByUnsignedTime) {
  json::Value keyframes = parse(R"([{"timeUs":300,"value":3},{"timeUs":100,"value":1,"tag":"a"},
      {"timeUs":200,"value":2},{"timeUs":100,"value":1,"tag":"b"}])");
  // The copy is needed because preparing takes a pointer to the array, and the last check proves
  // that sorting did not reach through it.
  const json::Value before = keyframes;
  auto prepared = prepare_keyframe_values("scale", &keyframes);
  ASSERT_TRUE(prepared.ok());
  EXPECT_EQ(times_of(*prepared), (std::vector<json::Value>{"a", "b", 200, 300}));
  EXPECT_EQ(keyframes, before);  // the document's order is untouched
}

TEST(KeyframeOrder, UnusableValuesAreDropped) {
  // Nine of the ten entries fail on one point each: a negative, fractional-typed, textual or
  // absent time, a value that is null, text, boolean or absent, or not being an object. Even 100.0
  // is dropped, as a time must be stored as an integer. Time 0 is valid, so the last entry
  // survives.
  json::Value keyframes = parse(R"([{"timeUs":-5,"value":1},{"timeUs":100.0,"value":1},{"timeUs":"100","value":1},
      {"value":1},{"timeUs":1,"value":null},{"timeUs":1,"value":"1"},{"timeUs":1,"value":true},{"timeUs":1},
      7,{"timeUs":0,"value":1.5}])");
  auto prepared = prepare_keyframe_values("scale", &keyframes);
  ASSERT_TRUE(prepared.ok());
  ASSERT_EQ(prepared->size(), 1u);
  EXPECT_EQ((*prepared)[0]["value"], 1.5);
  // A member that is not an array counts as an empty track, not as an error; the null pointer
  // below is treated the same way.
  for (const char* member : {"null", "{}", "5"}) {
    json::Value v = parse(member);
    EXPECT_TRUE(prepare_keyframe_values("scale", &v)->empty()) << member;
  }
  EXPECT_TRUE(prepare_keyframe_values("scale", nullptr)->empty());
}

TEST(KeyframeOrder, CountLimitIsTakenBeforeDropping) {
  json::Value limit = json::Value::array();
  for (int i = 0; i < 4096; ++i) limit.push_back(json::Value{{"timeUs", i}, {"value", i}});
  EXPECT_EQ(prepare_keyframe_values("scale", &limit)->size(), 4096u);
  json::Value over = json::Value::array();
  // None of these entries would survive the filter, so a count taken after it would be 0 and pass.
  // The refusal shows that the raw length is what is limited.
  for (int i = 0; i < 4097; ++i) over.push_back("not a keyframe");
  auto refused = prepare_keyframe_values("scale", &over);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().message, "Export effect scale has too many keyframes");

  // The same refusal must come through the expression builder, with the property's own name in the
  // message.
  json::Value effect = json::Value{{"parameters", json::Value::object()},
                                   {"keyframes", json::Value::array({json::Value{{"property", "gainDb"}, {"keyframes", over}}})}};
  auto expr = keyframe_track_to_ffmpeg_expr(effect, "gainDb", 0, 0);
  ASSERT_FALSE(expr.ok());
  EXPECT_EQ(expr.error().message, "Export effect gainDb has too many keyframes");
}

// Records use signed time, so -3 is kept and sorts first, whereas the export side drops negative
// times. The keyframes are written in the compact array form, with time and value first.
TEST(KeyframeOrder, RecordsAreStableBySignedTime) {
  Effect e = effect_of(R"({"id":"e","kind":"k","enabled":true,"parameters":{},"keyframes":[{"property":"v","keyframes":[
      [5,5,"linear",null],[-3,-3,"linear",null],[0,"a","linear",null],[0,"b","linear",null]]}]})");
  std::vector<json::Value> order;
  for (const Keyframe* k : sort_keyframe_records(e.keyframes[0].keyframes)) order.push_back(k->value);
  EXPECT_EQ(order, (std::vector<json::Value>{-3, "a", "b", 5}));
}

TEST(KeyframeValues, EqualTimesFollowTheTrackOrder) {
  Effect first = effect_of(R"({"id":"e","kind":"k","enabled":true,"parameters":{},"keyframes":[{"property":"v","keyframes":[
      [0,"a","hold",null],[0,"b","hold",null],[100,"c","hold",null]]}]})");
  // At or before the first time, the first stored keyframe decides. Past it, the last keyframe of
  // the equal ones opens the segment, which gives "b" until time 100.
  EXPECT_EQ(at(first, 0), "a");
  EXPECT_EQ(at(first, 50), "b");
  Effect middle = effect_of(R"({"id":"e","kind":"k","enabled":true,"parameters":{},"keyframes":[{"property":"v","keyframes":[
      [0,0,"linear",null],[50,10,"linear",null],[50,20,"linear",null],[100,40,"linear",null]]}]})");
  // In the middle of a track, the later of two equal times wins at the shared moment. From there
  // the segment runs from 20 to 40, so halfway, at 75, it gives 30.
  EXPECT_EQ(at(middle, 50), 20.0);
  EXPECT_EQ(at(middle, 75), 30.0);
}

TEST(KeyframeValues, InterpolationTable) {
  // The three slots take the first keyframe's interpolation, its extra members and the second
  // keyframe's extra members. Extra text must start with a comma to keep the JSON valid.
  const char* base = R"({"id":"e","kind":"k","enabled":true,"parameters":{"v":7,"other":"x"},"keyframes":[{"property":"v","keyframes":[
      {"timeUs":1000,"value":1,"interpolation":"%s"%s},{"timeUs":2000,"value":3,"interpolation":"linear"%s}]}]})";
  auto effect = [&](const char* interpolation, const char* extra, const char* next_extra = "") {
    char text[1024];
    // Text longer than the buffer would be cut off, and the parse would then fail.
    std::snprintf(text, sizeof text, base, interpolation, extra, next_extra);
    return effect_of(text);
  };
  // Values go from 1 to 3 over 1000 us, so each expected figure is 1 + 2p, with p the eased
  // progress. The smooth step at 1250 has p = 0.25 * 0.25 * 2.5 = 0.15625, giving 1.3125. A handle
  // with slope 1 and weight 1/3 equals the default on the opposite side, so the curve is a
  // straight line: progress 0.3 gives 1.6 and 0.7 gives 2.4.
  struct Case {
    const char* name;
    Effect effect;
    std::int64_t time;
    double expected;
  } cases[] = {
      {"before first", effect("linear", ""), 0, 1},
      {"at first", effect("linear", ""), 1000, 1},
      {"after last", effect("linear", ""), 9000, 3},
      {"linear middle", effect("linear", ""), 1250, 1.5},
      {"any other text is linear", effect("ease-in-out", ""), 1500, 2},
      {"hold", effect("hold", ""), 1999, 1},
      {"smooth step", effect("bezier", ""), 1250, 1 + 2 * (0.25 * 0.25 * (3 - 0.5))},
      {"easing as stored", effect("bezier", R"(,"easing":{"x1":0.25,"y1":0.1,"x2":0.25,"y2":1.0})"), 1500,
       1 + 2 * cubic_bezier_ease(0.5, 0.25, 0.1, 0.25, 1.0)},
      {"linear handle", effect("bezier", R"(,"tangents":{"out":{"slope":1,"weight":0.3333333333333333}})"), 1300, 1.6},
      {"handle beats easing", effect("bezier", R"(,"easing":[0.9,0,0.9,0],"tangents":{"out":[1,0.3333333333333333]})"), 1300, 1.6},
      {"in handle of next", effect("bezier", "", R"(,"tangents":{"in":{"slope":1,"weight":0.3333333333333333}})"), 1700, 2.4},
  };
  for (const Case& c : cases) {
    const json::Value v = at(c.effect, c.time);
    ASSERT_TRUE(v.is_number()) << c.name;
    EXPECT_NEAR(v.get<double>(), c.expected, 1e-9) << c.name;
    // Parameters without a track must pass through unchanged at each time.
    EXPECT_EQ(evaluate_effect_parameters(c.effect, c.time).at("other"), "x") << c.name;
  }
}

TEST(KeyframeValues, NonNumericAndMissingValues) {
  Effect mixed = effect_of(R"({"id":"e","kind":"k","enabled":true,"parameters":{},"keyframes":[{"property":"v","keyframes":[
      [0,1,"linear",null],[100,"red","linear",null]]}]})");
  // A number and a text cannot be blended, so the earlier value is held until the next keyframe's
  // time.
  EXPECT_EQ(at(mixed, 99), 1);
  EXPECT_EQ(at(mixed, 100), "red");
  Effect empty = effect_of(R"({"id":"e","kind":"k","enabled":true,"parameters":{"kept":2},"keyframes":[
      {"property":"v","keyframes":[]},{"property":"kept","keyframes":[]}]})");
  // A track without keyframes still produces its property: 0 when no parameter exists, otherwise
  // the parameter's own value.
  EXPECT_EQ(at(empty, 0), 0);
  EXPECT_EQ(at(empty, 0, "kept"), 2);
  // When two tracks name one property, the later one wins here. The expression builder uses the
  // first instead, as its "first track used" case shows.
  Effect later_wins = effect_of(R"({"id":"e","kind":"k","enabled":true,"parameters":{},"keyframes":[
      {"property":"v","keyframes":[[0,1,"linear",null]]},{"property":"v","keyframes":[[0,2,"linear",null]]}]})");
  EXPECT_EQ(at(later_wins, 0), 2);
  Effect overflow = effect_of(R"({"id":"e","kind":"k","enabled":true,"parameters":{},"keyframes":[{"property":"v","keyframes":[
      [0,-1.7e308,"linear",null],[100,1.7e308,"linear",null]]}]})");
  // The difference of the two values is 3.4e308, beyond the largest double. The result becomes
  // null, as JSON has no number for infinity.
  EXPECT_TRUE(at(overflow, 50).is_null());
}

TEST(KeyframeValues, ExtremeTimesNeverOverflow) {
  Effect e = effect_of(R"({"id":"e","kind":"k","enabled":true,"parameters":{},"keyframes":[{"property":"v","keyframes":[
      [-9223372036854775808,0,"linear",null],[9223372036854775807,10,"bezier",null]]}]})");
  // The span is 2^64 - 1 us, which only an unsigned type can hold. Zero lies halfway through it,
  // hence 5; a signed subtraction would overflow.
  EXPECT_NEAR(at(e, 0).get<double>(), 5.0, 1e-9);
  EXPECT_EQ(at(e, std::numeric_limits<std::int64_t>::min()), 0);
  EXPECT_EQ(at(e, std::numeric_limits<std::int64_t>::max()), 10);
}

TEST(CubicBezierEase, KnownFigures) {
  EXPECT_NEAR(cubic_bezier_ease(0.5, 0.25, 0.1, 0.25, 1.0), 0.8024, 5e-5);
  for (double x : {0.0, 0.1, 0.37, 0.5, 0.9, 1.0}) {
    // Control points on the diagonal give y = x for any x, yet here x is not linear in the curve
    // parameter, so the solver has to iterate and the tolerance is wider. With thirds, below, x
    // equals the parameter and the answer is nearly exact.
    EXPECT_NEAR(cubic_bezier_ease(x, 0.2, 0.2, 0.7, 0.7), x, 1e-6) << x;
    EXPECT_NEAR(cubic_bezier_ease(x, 1.0 / 3, 1.0 / 3, 2.0 / 3, 2.0 / 3), x, 1e-12) << x;
  }
  // NaN has to come out as NaN rather than being clamped to an end of the curve.
  EXPECT_TRUE(std::isnan(cubic_bezier_ease(std::nan(""), 0.2, 0.2, 0.7, 0.7)));
}

// Fixed notation means values below half of the last decimal vanish, as 1e-10 does, while
// 0.0000000005 rounds up to the smallest step.
TEST(ExprNumbers, NineDecimalsNeverAnExponent) {
  EXPECT_EQ(format_expr_number(0.5), "0.500000000");
  EXPECT_EQ(format_expr_number(1.25), "1.250000000");
  EXPECT_EQ(format_expr_number(-12), "-12.000000000");
  EXPECT_EQ(format_expr_number(1e-10), "0.000000000");
  EXPECT_EQ(format_expr_number(0.0000000005), "0.000000001");
  EXPECT_EQ(format_expr_number(1e20), "100000000000000000000.000000000");
  // The largest double has 309 digits before the point; the point and nine decimals add 10.
  EXPECT_EQ(format_expr_number(std::numeric_limits<double>::max()).size(), 309u + 10u);
}

// The expression builder reads raw JSON, so unlike effect_of() this needs no id, kind or enabled
// member.
json::Value effect_json(const char* keyframes, const char* parameters = R"({"scale":1})") {
  return parse(std::string(R"({"parameters":)") + parameters + R"(,"keyframes":)" + keyframes + "}");
}

std::string expr_of(const json::Value& effect, double default_value = 1, std::uint64_t offset = 0) {
  auto text = keyframe_track_to_ffmpeg_expr(effect, "scale", default_value, offset);
  EXPECT_TRUE(text.ok());
  return text.ok() ? *text : "";
}

TEST(TimeExpressions, WorkedExample) {
  const json::Value effect = effect_json(R"([{"property":"scale","keyframes":[
      {"timeUs":0,"value":1,"interpolation":"linear"},{"timeUs":1000000,"value":2,"interpolation":"linear"}]}])");
  // The offset shifts both times by half a second. The outer test covers the time before the first
  // keyframe, the inner one the ramp, and the last branch everything after it. At t = 0.75 the
  // clipped progress is 0.25, giving 1.25.
  EXPECT_EQ(expr_of(effect, 1, 500000),
            "if(lt(t,0.500000000),1.000000000,if(lt(t,1.500000000),(1.000000000+(2.000000000-1.000000000)*"
            "(clip((t-0.500000000)/1.000000000,0,1))),2.000000000))");
}

TEST(TimeExpressions, ConstantsAndSmallTracks) {
  // A missing or empty track falls back to the parameter, and a parameter that is not a number
  // falls back to the default. For equal times the divisor is raised to 0.000001 so that the text
  // never divides by zero, though the outer test already keeps that branch from being reached. In
  // the negative case "--12" is a subtraction followed by a sign, which FFmpeg accepts.
  struct Case {
    const char* name;
    json::Value effect;
    const char* expected;
  } cases[] = {
      {"no track", effect_json("[]", R"({"scale":1.4})"), "1.400000000"},
      {"no keyframes member", parse(R"({"parameters":{"scale":1.4}})"), "1.400000000"},
      {"parameter not a number", effect_json("[]", R"({"scale":"big"})"), "1.000000000"},
      {"effect not an object", parse("[1,2]"), "1.000000000"},
      {"empty track", effect_json(R"([{"property":"scale","keyframes":[]}])"), "1.000000000"},
      {"only unusable", effect_json(R"([{"property":"scale","keyframes":[{"timeUs":-1,"value":2}]}])"), "1.000000000"},
      {"one keyframe", effect_json(R"([{"property":"scale","keyframes":[{"timeUs":0,"value":3}]}])"),
       "if(lt(t,0.000000000),3.000000000,3.000000000)"},
      {"first track used", effect_json(R"([{"property":"scale","keyframes":[{"timeUs":0,"value":3}]},
                                          {"property":"scale","keyframes":[{"timeUs":0,"value":4}]}])"),
       "if(lt(t,0.000000000),3.000000000,3.000000000)"},
      {"hold", effect_json(R"([{"property":"scale","keyframes":[{"timeUs":0,"value":1,"interpolation":"hold"},{"timeUs":2000000,"value":2}]}])"),
       "if(lt(t,0.000000000),1.000000000,if(lt(t,2.000000000),(1.000000000+(2.000000000-1.000000000)*(0)),2.000000000))"},
      {"equal times jump", effect_json(R"([{"property":"scale","keyframes":[{"timeUs":5,"value":1},{"timeUs":5,"value":2}]}])"),
       "if(lt(t,0.000005000),1.000000000,if(lt(t,0.000005000),(1.000000000+(2.000000000-1.000000000)*"
       "(clip((t-0.000005000)/0.000001000,0,1))),2.000000000))"},
      {"smooth step", effect_json(R"([{"property":"scale","keyframes":[{"timeUs":0,"value":0,"interpolation":"bezier"},{"timeUs":1000000,"value":1}]}])"),
       "if(lt(t,0.000000000),0.000000000,if(lt(t,1.000000000),(0.000000000+(1.000000000-0.000000000)*"
       "(((clip((t-0.000000000)/1.000000000,0,1))*(clip((t-0.000000000)/1.000000000,0,1))*(3-2*(clip((t-0.000000000)/1.000000000,0,1)))))),1.000000000))"},
      {"negative values", effect_json(R"([{"property":"scale","keyframes":[{"timeUs":0,"value":-12},{"timeUs":1000000,"value":-0.5}]}])"),
       "if(lt(t,0.000000000),-12.000000000,if(lt(t,1.000000000),(-12.000000000+(-0.500000000--12.000000000)*"
       "(clip((t-0.000000000)/1.000000000,0,1))),-0.500000000))"},
  };
  for (const Case& c : cases) EXPECT_EQ(expr_of(c.effect), c.expected) << c.name;
}

TEST(TimeExpressions, OffsetSaturatesInsteadOfWrapping) {
  const json::Value effect = effect_json(R"([{"property":"scale","keyframes":[{"timeUs":0,"value":1},{"timeUs":10,"value":2}]}])");
  // The offset is 2^64 - 5, so adding 10 must stop at 2^64 - 1. As seconds, doubles of this size
  // are 1/256 apart, so both times print alike. The divisor still shows 0.000004, which requires
  // the difference to be taken on the integers before converting.
  const std::string text = expr_of(effect, 1, std::numeric_limits<std::uint64_t>::max() - 4);
  // The second keyframe stops at the largest time, four microseconds on.
  EXPECT_EQ(text,
            "if(lt(t,18446744073709.550781250),1.000000000,if(lt(t,18446744073709.550781250),(1.000000000+(2.000000000-1.000000000)*"
            "(clip((t-18446744073709.550781250)/0.000004000,0,1))),2.000000000))");
}

TEST(TimeExpressions, BezierControlPoints) {
  // The second argument is the following keyframe, because a segment's closing handle is stored
  // there. No result means the segment has no curve of its own, and a bezier then uses the smooth
  // step.
  auto points = [](const char* keyframe, const char* next = "{}") {
    return bezier_control_points(parse(keyframe), parse(next));
  };
  EXPECT_FALSE(points(R"({"interpolation":"bezier"})"));
  EXPECT_FALSE(points(R"({"easing":[0.1,0.2,0.3,0.4]})"));  // only an object counts
  // Missing members are filled in one by one, so x2 takes its default of 0.36 while x1 and y1 keep
  // what was stored.
  auto partial = points(R"({"easing":{"x1":0.1,"y1":0.2,"y2":"1"}})");
  ASSERT_TRUE(partial);
  EXPECT_EQ(partial->x1, 0.1);
  EXPECT_EQ(partial->y1, 0.2);
  EXPECT_EQ(partial->x2, 0.36);
  EXPECT_EQ(partial->y2, 1.0);
  // The weight is clamped to 0.999 before it is used, and y1 is slope times weight: 2 * 0.999 =
  // 1.998. The missing in handle acts as slope 1 with weight 1/3.
  auto out_only = points(R"({"tangents":{"out":{"slope":2,"weight":5}}})");
  ASSERT_TRUE(out_only);
  EXPECT_EQ(out_only->x1, 0.999);
  EXPECT_EQ(out_only->y1, 2 * 0.999);
  EXPECT_EQ(out_only->x2, 1 - 0.3333333333333333);
  EXPECT_EQ(out_only->y2, 1 - 0.3333333333333333);
  // An in handle is measured back from the end of the segment: x2 is 1 minus the clamped weight of
  // 0.001, and y2 is 1 minus slope times weight, here 1 - 0.
  auto in_only = points("{}", R"({"tangents":{"in":{"slope":0,"weight":0}}})");
  ASSERT_TRUE(in_only);
  EXPECT_EQ(in_only->x2, 1 - 0.001);
  EXPECT_EQ(in_only->y2, 1.0);
  // A handle needs both members as numbers; otherwise the easing decides.
  auto broken_handle = points(R"({"tangents":{"out":{"slope":1}},"easing":{}})");
  ASSERT_TRUE(broken_handle);
  // An easing object without members still counts as easing and supplies the default x1.
  EXPECT_EQ(broken_handle->x1, 0.22);
}

TEST(TimeExpressions, BezierSolverTextHasFiveNewtonSteps) {
  const json::Value effect = effect_json(R"([{"property":"scale","keyframes":[
      {"timeUs":0,"value":0,"interpolation":"bezier","easing":{"x1":1.5,"y1":0.1,"x2":0.25,"y2":1}},{"timeUs":1000000,"value":1}]}])");
  const std::string text = expr_of(effect);
  std::size_t steps = 0;
  // Each Newton step writes slot 3 once, so counting those writes counts the steps. The number is
  // fixed because the text is unrolled; a generated expression cannot loop until it converges.
  for (std::size_t at = text.find(";st(3,"); at != std::string::npos; at = text.find(";st(3,", at + 1)) ++steps;
  EXPECT_EQ(steps, 5u);
  // Slot 0 holds the clipped progress, and slot 1 the curve parameter, which starts from that
  // progress. Slot 2 begins with the x polynomial at the current guess.
  EXPECT_NE(text.find("st(0,clip((t-0.000000000)/1.000000000,0,1));st(1,ld(0));st(2,(3*(1-(ld(1)))*(1-(ld(1)))*(ld(1))*1.000000000+"),
            std::string::npos)
      << text;  // x1 clamped to 1
  // The y polynomial comes last, since the value of a semicolon sequence is that of its final
  // part. It reads the solved parameter from slot 1 and uses y1 = 0.1 and y2 = 1.
  EXPECT_NE(text.find(";(3*(1-(ld(1)))*(1-(ld(1)))*(ld(1))*0.100000000+3*(1-(ld(1)))*(ld(1))*(ld(1))*1.000000000+(ld(1))*(ld(1))*(ld(1))))"),
            std::string::npos);
}

TEST(TimeExpressions, BalancedJoin) {
  const std::vector<std::string> pieces{"A", "B", "C", "D", "E"};
  const std::vector<double> bounds{1, 2, 3, 4};
  // Bound i separates piece i from piece i + 1, so there is one bound fewer than pieces. Five
  // pieces split into two and three at bound 2, and each half splits again. Nesting therefore
  // grows with the logarithm of the count: about 12 levels for 4096 pieces, where a plain chain
  // would need thousands.
  EXPECT_EQ(join_time_segments(pieces, bounds),
            "if(lt(t,2.000000000),if(lt(t,1.000000000),A,B),if(lt(t,3.000000000),C,if(lt(t,4.000000000),D,E)))");
  // A single piece needs no bounds and comes back without a test around it.
  EXPECT_EQ(join_time_segments(std::span(pieces).first(1), {}), "A");
}

TEST(TimeMath, Saturation) {
  constexpr std::int64_t lo = std::numeric_limits<std::int64_t>::min();
  constexpr std::int64_t hi = std::numeric_limits<std::int64_t>::max();
  EXPECT_EQ(saturating_add(hi, std::int64_t{1}), hi);
  EXPECT_EQ(saturating_add(lo, std::int64_t{-1}), lo);
  EXPECT_EQ(saturating_sub(lo, std::int64_t{1}), lo);
  // The true result is 2^63, one more than the type holds. Rewriting the subtraction as adding the
  // negated value would overflow on lo itself.
  EXPECT_EQ(saturating_sub(std::int64_t{0}, lo), hi);
  EXPECT_EQ(saturating_sub(std::int64_t{5}, std::int64_t{7}), -2);
  EXPECT_EQ(saturating_add(std::numeric_limits<std::uint64_t>::max(), std::uint64_t{1}),
            std::numeric_limits<std::uint64_t>::max());
  // The span is unsigned so that the full signed range fits; an end before its start gives 0
  // rather than a wrapped number.
  EXPECT_EQ(span_us(lo, hi), std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(span_us(5, 3), 0u);
  EXPECT_EQ(round_to_us(1e300), hi);
  EXPECT_EQ(round_to_us(-1e300), lo);
  // NaN compares false with both limits, so clamping alone would not catch it, and converting it
  // to an integer is undefined.
  EXPECT_EQ(round_to_us(std::nan("")), 0);
  // Halves round away from zero, so -2.5 gives -3 and not -2.
  EXPECT_EQ(round_to_us(-2.5), -3);
  EXPECT_EQ(round_to_us(9223372036854775807.0), hi);  // rounds up to 2^63
}

}  // namespace
}  // namespace vexlo::nle

// The admission reads an image overlay's values as they are written: a size
// beyond the picture's range is refused rather than taken as the greatest,
// an id of "" is an id, and a value of another type is no value.
#include <gtest/gtest.h>

#include <functional>

#include "compositor_fixture.h"
#include "vexlo/nle/export/render/route_admission.h"

namespace vexlo::nle::testing {
namespace {

using vexlo::nle::export_render::CompositorAudioInput;
using vexlo::nle::export_render::check_audio_clip;
using vexlo::nle::export_render::check_frame_scene_effects;
using vexlo::nle::export_render::check_gpu_clip_opacity;
using vexlo::nle::export_render::check_static_transform_and_crop;
using vexlo::nle::export_render::check_visual_clip_timing;
using vexlo::nle::export_render::check_vulkan_v1_admission;
using vexlo::nle::export_render::collect_image_overlays;
using vexlo::nle::export_render::resolve_compositor_export_plan;

// One row of a table-driven test: a fresh fixture is built, change alters it in place, and the
// check's outcome is compared with refusal word for word. What change receives depends on the
// table. Most tables hand it the whole document, while the clip opacity test hands it a bare clip,
// so the same lambda parameter is indexed from a different root there.
struct OverlayCase {
  const char* name;
  std::function<void(json::Value& doc)> change;
  std::string refusal;  // empty: admitted
  // Read only by the overlay collection test. Zero marks a clip that is passed over without an
  // error, which is a different outcome from a refusal; the other tables leave it at one.
  std::size_t overlays = 1;
};

TEST(RouteAdmission, AnImageOverlaysValuesAreReadAsWritten) {
  // Shared by every size case, since too large, wrong type, negative and zero all end in the same
  // refusal. 4294967296 is one more than 32 unsigned bits can hold: a reader that held it to the
  // greatest value would get 4294967295, a positive size, and the case would wrongly be admitted.
  const std::string no_size = "D3D11 static image background asset i0 has no valid size";
  // The last two rows expect success with no overlay. An asset whose kind is not the text "image",
  // whether another text or an array, is left out of the collection rather than reported.
  const OverlayCase cases[] = {
      {"as made", [](json::Value&) {}, ""},
      {"width beyond the picture's range", [](json::Value& d) { d["assets"]["i0"]["width"] = 4294967296ull; }, no_size},
      {"width written as a text", [](json::Value& d) { d["assets"]["i0"]["width"] = "10"; }, no_size},
      {"negative height", [](json::Value& d) { d["assets"]["i0"]["height"] = -10; }, no_size},
      {"zero height", [](json::Value& d) { d["assets"]["i0"]["height"] = 0; }, no_size},
      {"path that is not a text", [](json::Value& d) { d["assets"]["i0"]["location"]["path"] = 7; },
       "D3D11 static image background asset i0 has no path"},
      {"clip id that is not a text", [](json::Value& d) { d["tracks"]["o1"]["clips"][0]["id"] = 7; },
       "D3D11 image clip has no id"},
      {"empty clip id", [](json::Value& d) { d["tracks"]["o1"]["clips"][0]["id"] = ""; }, ""},
      {"asset that is not an image", [](json::Value& d) { d["assets"]["i0"]["kind"] = "video"; }, "", 0},
      {"asset kind that is not a text", [](json::Value& d) { d["assets"]["i0"]["kind"] = json::Value::array(); }, "", 0},
  };
  for (const OverlayCase& c : cases) {
    // The document is rebuilt for every row, so one row's change cannot leak into the next and the
    // rows may be reordered freely.
    ExportDoc d;
    d.sequence({"o1"}, 1000000000);
    // No file needs to exist at this path: the unaltered row is admitted with it, so the
    // collection works from what the document says of the asset and not from the picture itself.
    d.asset("i0", "image", "/nonexistent.png", {{"width", 10}, {"height", 10}});
    d.track("o1", "overlay", {clip("c0", "i0", 0, 1000000)});
    c.change(d.doc);
    // These pointers reach into the document's own clips, so they are gathered after the change
    // has run. Altering the document later could leave them dangling, and it has to outlive the
    // call below.
    std::vector<const json::Value*> visual;
    for (const json::Value& v : d.doc["tracks"]["o1"]["clips"]) visual.push_back(&v);
    auto overlays = collect_image_overlays(d.doc, d.seq(), visual, {}, 1000000000);
    if (c.refusal.empty()) {
      // ASSERT and not EXPECT, because the next line reads through the result, which holds no list
      // when the call failed. A failure here leaves the whole test, so later rows are not run. The
      // streamed error is evaluated only on failure, when there is one to read.
      ASSERT_TRUE(overlays.ok()) << c.name << ": " << overlays.error().message;
      EXPECT_EQ(overlays->size(), c.overlays) << c.name;
    } else {
      ASSERT_FALSE(overlays.ok()) << c.name;
      EXPECT_EQ(overlays.error().message, c.refusal) << c.name;
    }
  }
}

// The one-clip route tells a value left out from one written: a null fade
// is no fade, an identity written is still the identity, a length left out
// asks nothing of the clip.
TEST(VulkanAdmission, ValuesLeftOutAreNotValuesWritten) {
  const std::string media = media_clip();
  // The pairs show where the line lies: an anchorX written as 0.5 passes because it equals the
  // identity, while an anchorY of 0.4 is a real change. Likewise an erased sequence length is not
  // compared at all, but a written 0 is compared with the clip's length and differs.
  const OverlayCase cases[] = {
      {"as made", [](json::Value&) {}, ""},
      {"null fades", [](json::Value& d) { d["tracks"]["v1"]["clips"][0]["transitionIn"] = nullptr; }, ""},
      {"written fade", [](json::Value& d) { d["tracks"]["v1"]["clips"][0]["transitionOut"] = json::Value::object(); },
       "visual transitions are not implemented by Vulkan v1"},
      {"identity anchor written", [](json::Value& d) { d["tracks"]["v1"]["clips"][0]["transform"]["anchorX"] = 0.5; },
       ""},
      {"anchor moved", [](json::Value& d) { d["tracks"]["v1"]["clips"][0]["transform"]["anchorY"] = 0.4; },
       "clip transform is not implemented by Vulkan v1"},
      {"speed written as a text", [](json::Value& d) { d["tracks"]["v1"]["clips"][0]["speed"] = "2"; }, ""},
      {"speed doubled", [](json::Value& d) { d["tracks"]["v1"]["clips"][0]["speed"] = 2; },
       "retimed visual clips are not implemented by Vulkan v1"},
      {"sequence length left out", [](json::Value& d) { d["sequences"]["s1"].erase("durationUs"); }, ""},
      {"sequence length zero", [](json::Value& d) { d["sequences"]["s1"]["durationUs"] = 0; },
       "sequence and clip durations differ in Vulkan v1"},
      {"track id that is not a text", [](json::Value& d) { d["sequences"]["s1"]["trackIds"].push_back(7); }, ""},
      {"track that is gone", [](json::Value& d) { d["sequences"]["s1"]["trackIds"].push_back("gone"); },
       "track gone is missing"},
      {"soloed track", [](json::Value& d) { d["tracks"]["v1"]["solo"] = true; },
       "solo track selection is not implemented by Vulkan v1"},
      {"solo written as a text", [](json::Value& d) { d["tracks"]["v1"]["solo"] = "true"; }, ""},
  };
  for (const OverlayCase& c : cases) {
    ExportDoc d = single_clip_doc(media, 2000000);
    // The route draws only a black sequence background.
    d.seq()["background"] = "#000000";
    // Runs after the background is set, so the row's change has the last word on the document that
    // is checked.
    c.change(d.doc);
    auto admitted = check_vulkan_v1_admission(d.doc, "s1");
    if (c.refusal.empty()) {
      EXPECT_TRUE(admitted.ok()) << c.name << ": " << admitted.error().message;
    } else {
      // The refusal must be confirmed before error() is read on the next line, so this one stops
      // the test. The admitted branch reads nothing further and can let the remaining rows run.
      ASSERT_FALSE(admitted.ok()) << c.name;
      EXPECT_EQ(admitted.error().message, c.refusal) << c.name;
    }
  }
}

// A translucent clip is refused only beside a card the route cannot fade; an
// opacity is the number written, one of another type is none.
TEST(RouteAdmission, ClipOpacityIsTheNumberWritten) {
  const std::string card = "D3D11 opacity on a shadowed, housed, backdrop or webcam card requires Compatible";
  // Switches the webcam through the flag on the effect itself. The backdrop rows below use the
  // other switch, an enabled entry among the values handed to effect(), and both have to be
  // honoured for a card to count as off.
  const auto webcam = [](bool on) {
    json::Value e = effect("webcam", json::Value::object());
    e["enabled"] = on;
    return e;
  };
  // Lambdas that capture by reference use the webcam helper above, so it has to stay alive as long
  // as this table. Both are locals of the test, which keeps that true.
  const OverlayCase cases[] = {
      {"opaque", [](json::Value&) {}, ""},
      {"opacity written as a text", [](json::Value& c) { c["opacity"] = "0.5"; }, ""},
      {"opacity below zero", [](json::Value& c) { c["opacity"] = -0.1; }, "D3D11 clip opacity is invalid"},
      {"translucent beside a webcam", [&](json::Value& c) { c["opacity"] = 0.5; c["effects"].push_back(webcam(true)); },
       card},
      {"translucent beside a webcam that is off",
       [&](json::Value& c) { c["opacity"] = 0.5; c["effects"].push_back(webcam(false)); }, ""},
      {"transform opacity out of range",
       [](json::Value& c) { c["effects"].push_back(effect("transform", {{"opacity", 1.5}})); },
       "D3D11 transform opacity is invalid"},
      {"transform opacity written as a text", [&](json::Value& c) {
         // The text "0.5" is no opacity, so the clip still counts as opaque and the live webcam
         // beside it is no obstacle. With the number 0.5, two rows down, the same pair is refused.
         c["effects"].push_back(effect("transform", {{"opacity", "0.5"}}));
         c["effects"].push_back(webcam(true));
       }, ""},
      {"translucent transform beside a webcam", [&](json::Value& c) {
         // The clip's own opacity is left alone here: a translucent transform effect is enough on
         // its own to make the clip translucent.
         c["effects"].push_back(effect("transform", {{"opacity", 0.5}}));
         c["effects"].push_back(webcam(true));
       }, card},
      {"backdrop card switched off", [](json::Value& c) {
         c["opacity"] = 0.5;
         // Only the enabled entry separates this row from the next. Leaving it out, as the next
         // row does, counts as switched on.
         c["effects"].push_back(effect("background", {{"enabled", false}, {"backgroundType", "color"}}));
       }, ""},
      {"backdrop card", [](json::Value& c) {
         c["opacity"] = 0.5;
         c["effects"].push_back(effect("background", {{"backgroundType", "color"}}));
       }, card},
  };
  for (const OverlayCase& c : cases) {
    json::Value value = clip("c0", "a0", 0, 1000000);
    c.change(value);
    const Status status = check_gpu_clip_opacity(value);
    // An admitted clip is mapped to an empty message, so one comparison covers both outcomes and a
    // failure prints the actual refusal beside the expected one.
    EXPECT_EQ(status.ok() ? std::string() : status.error().message, c.refusal) << c.name;
  }
}

// A clip's timing, placement and sound settings: a value of another type is
// the value of a clip that never changed it, a length must be written.
TEST(RouteAdmission, ClipTimesPlacementAndSoundAreTheNumbersWritten) {
  // Two refusals per row because one altered clip goes through both the visual and the audio
  // check, and they need not agree. A pan of 0.5, for example, is refused for sound while the
  // picture side admits it.
  struct ClipCase {
    const char* name;
    std::function<void(json::Value& clip)> change;
    std::string visual, audio;  // the refusals of each check, empty: admitted
  };
  const std::string fades = "D3D11 audio effects and transitions are not implemented";
  // Speed and length treat a wrong type in opposite ways. A speed of "2" falls back to the
  // unchanged speed and passes, whereas a length of "5" is refused just like a missing one, since
  // no default could stand in for it.
  const ClipCase cases[] = {
      {"as made", [](json::Value&) {}, "", ""},
      {"speed written as a text", [](json::Value& c) { c["speed"] = "2"; }, "", ""},
      {"speed doubled", [](json::Value& c) { c["speed"] = 2; }, "D3D11 v1 does not implement retiming",
       "D3D11 audio retiming is not implemented"},
      {"null fade", [](json::Value& c) { c["transitionIn"] = nullptr; }, "", ""},
      {"written fade", [](json::Value& c) { c["transitionOut"] = json::Value::object(); },
       "D3D11 v1 does not implement transitions", fades},
      {"length written as a text", [](json::Value& c) { c["durationUs"] = "5"; },
       "D3D11 v1 primary visual duration is invalid", "D3D11 audio duration is invalid"},
      {"length left out", [](json::Value& c) { c.erase("durationUs"); }, "D3D11 v1 primary visual duration is invalid",
       "D3D11 audio duration is invalid"},
      {"pan written as a text", [](json::Value& c) { c["audio"] = {{"pan", "1"}}; }, "", ""},
      {"panned", [](json::Value& c) { c["audio"] = {{"pan", 0.5}}; }, "", "D3D11 audio must be unmodified"},
      {"sound settings that are not an object", [](json::Value& c) { c["audio"] = json::Value::array({0.5}); }, "", ""},
  };
  // Turns a Status into the text the table holds, empty when admitted. The timing check's result
  // is unpacked separately below, since only its outcome is of interest here and not the value it
  // carries on success.
  const auto message = [](const Status& s) { return s.ok() ? std::string() : s.error().message; };
  for (const ClipCase& c : cases) {
    json::Value value = clip("c0", "a0", 0, 1000000);
    c.change(value);
    auto timing = check_visual_clip_timing(value, 1000000);
    EXPECT_EQ(timing.ok() ? std::string() : timing.error().message, c.visual) << c.name;
    EXPECT_EQ(message(check_audio_clip(value, 1000000)), c.audio) << c.name;
  }
  // Placement rows compare only admitted or refused, not the message. Each change replaces the
  // whole transform or crop object, so the entries not named are absent: a scaleX of 2 stands
  // against an untouched scaleY, which makes the scale anisotropic. As the text "2" it changes
  // nothing and passes.
  const struct {
    const char* name;
    std::function<void(json::Value& clip)> change;
    bool admitted;
  } placements[] = {
      {"scale written as a text", [](json::Value& c) { c["transform"] = {{"scaleX", "2"}}; }, true},
      {"anisotropic scale", [](json::Value& c) { c["transform"] = {{"scaleX", 2}}; }, false},
      {"crop edge written as a text", [](json::Value& c) { c["crop"] = {{"top", "2"}}; }, true},
      {"crop edge beyond the picture", [](json::Value& c) { c["crop"] = {{"top", 1}}; }, false},
  };
  for (const auto& p : placements) {
    json::Value value = clip("c0", "a0", 0, 1000000);
    p.change(value);
    EXPECT_EQ(check_static_transform_and_crop(value).ok(), p.admitted) << p.name;
  }
}

// The frame effects the route draws itself: a parameter of another type
// takes the reader's default, one written out of range is refused.
TEST(RouteAdmission, FrameEffectParametersAreTheValuesWritten) {
  // Adds a single key at time 0. The value never moves, yet the effect counts as animated, so the
  // mere presence of a key is what turns an admitted colour adjustment into a refused one. The
  // effect is taken by value, leaving the caller's copy without keys.
  const auto keyed = [](json::Value e) {
    e["keyframes"] = {{{"property", "amount"},
                       {"keyframes", {{{"timeUs", 0}, {"value", 1}, {"interpolation", "linear"}, {"easing", nullptr}}}}}};
    return e;
  };
  // Each row carries a finished effect instead of a change, since the clip around it is the same
  // every time. In several rows a flag decides whether the other values are looked at: an
  // effectScale of 2 passes once clicksEnabled is false, and the chrome housing passes while
  // borderEnabled is the text "true", which is not the boolean.
  const struct {
    const char* name;
    json::Value effect;
    std::string refusal;
  } cases[] = {
      {"click scale written as a text", effect("click", {{"effectScale", "2"}}), ""},
      {"click scale changed", effect("click", {{"effectScale", 2}}),
       "D3D11 exact click route requires the parity-proven default scale, opacity and duration"},
      {"clicks switched off", effect("click", {{"clicksEnabled", false}, {"effectScale", 2}}), ""},
      {"background type that is not a text", effect("background", {{"backgroundType", 5}}), ""},
      {"background type unknown", effect("background", {{"backgroundType", "noise"}}),
       "D3D11 FrameScene background noise is not implemented"},
      {"blur written as a text", effect("background", {{"backgroundType", "sequence"}, {"backgroundBlur", "3"}}), ""},
      {"housing flag written as a text",
       effect("background", {{"borderEnabled", "true"}, {"borderStyle", "chrome"}}), ""},
      {"housing unknown", effect("background", {{"borderEnabled", true}, {"borderStyle", "chrome"}}),
       "D3D11 FrameScene housing chrome is not implemented"},
      {"keyed colour adjustment", keyed(effect("custom", {{"role", "colorAdjust"}})),
       "Animated source filters require Compatible"},
      {"colour adjustment", effect("custom", {{"role", "colorAdjust"}}), ""},
      {"role that is not a text", effect("custom", {{"role", 3}}),
       "D3D11 production route does not enable FrameScene effect custom before CPU/GPU parity"},
  };
  for (const auto& c : cases) {
    json::Value value = clip("c0", "a0", 0, 1000000);
    value["effects"].push_back(c.effect);
    const Status status = check_frame_scene_effects(value, false, false);
    EXPECT_EQ(status.ok() ? std::string() : status.error().message, c.refusal) << c.name;
  }
}

// The track walk: a text role refuses whatever effect carries it, a flag of
// another type does not switch a telemetry clip on, and the scene's strict
// reading refuses what the plan and the scene then read apart.
TEST(RouteAdmission, TheTrackWalkReadsFlagsAsWritten) {
  const std::string media = media_clip();
  // Returns a change that adds a telemetry track with one clip and lists it in the sequence; the
  // track has to be named in trackIds to belong to s1. The flag is captured by value because the
  // parameter is gone by the time the returned lambda runs. It is a JSON value, not a bool, so
  // that a text can be passed too.
  const auto telemetry = [](json::Value enabled) {
    return [enabled](json::Value& d) {
      json::Value c = clip("t", "a1", 0, 1000000);
      c["enabled"] = enabled;
      d["tracks"]["k1"] = {{"id", "k1"},      {"kind", "telemetry"}, {"visible", true},
                           {"muted", false}, {"solo", false},         {"clips", json::Value::array({c})}};
      d["sequences"]["s1"]["trackIds"].push_back("k1");
    };
  };
  const std::string text = "D3D11 v1 contains an unsupported visual layer";
  // The expected messages also show which stage refuses. Those naming FrameScene come from the
  // scene's reading, the others from the plan's own walk. A flag of "yes" gets past the walk,
  // which wants a true boolean, and is stopped only by the scene.
  const OverlayCase cases[] = {
      {"as made", [](json::Value&) {}, ""},
      {"text role on a zoom", [](json::Value& d) {
         d["tracks"]["v1"]["clips"][0]["effects"].push_back(effect("zoom", {{"role", "textOverlay"}}));
       }, text},
      {"text role switched off", [](json::Value& d) {
         // The role still reads textOverlay, but the effect's own flag takes it out of the
         // picture, so the row is admitted where a live one would be refused.
         json::Value e = effect("custom", {{"role", "textOverlay"}});
         e["enabled"] = false;
         d["tracks"]["v1"]["clips"][0]["effects"].push_back(e);
       }, ""},
      {"telemetry clip switched on", telemetry(true), "D3D11 v1 cursor telemetry is not implemented"},
      // Not switched on for the plan, but a layer for the scene: refused, not drawn.
      {"telemetry clip whose flag is a text", telemetry("yes"), "D3D11 FrameScene contains an unowned visual layer"},
      {"track gone", [](json::Value& d) { d["sequences"]["s1"]["trackIds"].push_back("gone"); },
       "D3D11 v1 track gone is missing"},
      // The scene's own reading of the tracks is strict.
      {"visibility written as a text", [](json::Value& d) { d["tracks"]["v1"]["visible"] = "no"; },
       "D3D11 FrameScene document is invalid: invalid type: string \"no\", expected a boolean"},
  };
  for (const OverlayCase& c : cases) {
    ExportDoc d = single_clip_doc(media, 1000000);
    c.change(d.doc);
    auto plan = resolve_compositor_export_plan(d.doc, "s1");
    EXPECT_EQ(plan.ok() ? std::string() : plan.error().message, c.refusal) << c.name;
  }
}

// The one-clip plan's sizes are the integers written, unclamped, so one
// beyond the picture's range is refused; a ProRes or VP9 source opens only
// at the rate written; a sound clip's gain is held to the automation's
// range, and its times are the integers written.
TEST(RouteAdmission, ThePlansSizesRatesAndSoundsAreTheValuesWritten) {
  const std::string media = media_clip();
  // Builds a change that sets one entry of the source asset. Key and value are both captured by
  // copy: the value because the parameter ends with this call, the key as a pointer to a string
  // literal, which lives as long as the program. A key from a temporary string would dangle.
  const auto asset = [](const char* key, json::Value value) {
    return [key, value](json::Value& d) { d["assets"]["a1"][key] = value; };
  };
  const auto sequence = [](const char* key, json::Value value) {
    return [key, value](json::Value& d) { d["sequences"]["s1"][key] = value; };
  };
  const std::string no_rate = "D3D11 vp9 decode requires a probed frame rate";
  // The unaltered source has no frame rate and is still admitted, so the rate is demanded by
  // codec: changing the codec to vp9 is enough to bring the refusal. A numerator and denominator
  // written as texts count as no rate.
  const OverlayCase cases[] = {
      {"as made", [](json::Value&) {}, ""},
      {"sequence width beyond the picture's range", sequence("width", 4294967296ull),
       "D3D11 v1 sequence width is invalid"},
      {"sequence height written as a text", sequence("height", "36"), "D3D11 v1 sequence height is invalid"},
      {"sequence length written as a text", sequence("durationUs", "1000000"), "D3D11 v1 sequence duration is invalid"},
      {"source width beyond the picture's range", asset("width", 4294967296ull), "D3D11 v1 source width is invalid"},
      {"source height below zero", asset("height", -36), "D3D11 v1 source height is invalid"},
      {"source path that is not a text", [](json::Value& d) { d["assets"]["a1"]["location"]["path"] = 7; },
       "D3D11 v1 visual asset has no path"},
      {"VP9 source without a rate", asset("codec", "vp9"), no_rate},
      {"VP9 source whose rate is written as texts", [](json::Value& d) {
         d["assets"]["a1"]["codec"] = "vp9";
         d["assets"]["a1"]["frameRate"] = {{"numerator", "30"}, {"denominator", "1"}};
       }, no_rate},
      {"VP9 source of a variable rate", [](json::Value& d) {
         // No rate is written here either, yet the refusal speaks of a constant rate, so the
         // variable flag is judged before the missing rate. Swapping those two checks would change
         // this message.
         d["assets"]["a1"]["codec"] = "vp9";
         d["assets"]["a1"]["variableFrameRate"] = true;
       }, "D3D11 vp9 decode requires a constant frame rate"},
  };
  for (const OverlayCase& c : cases) {
    ExportDoc d = single_clip_doc(media, 1000000);
    c.change(d.doc);
    auto plan = resolve_compositor_export_plan(d.doc, "s1");
    EXPECT_EQ(plan.ok() ? std::string() : plan.error().message, c.refusal) << c.name;
  }

  // The gain expected is the one written, held to the range from -96 to 24: -6 passes through, 40
  // comes out as 24 and -200 as -96. An empty settings object gives 0, which leaves the level as
  // it is.
  const struct {
    const char* name;
    json::Value audio;
    double gain;
  } sounds[] = {
      {"no sound settings", json::Value::object(), 0},
      {"gain lowered", {{"gainDb", -6}}, -6},
      {"gain beyond the automation's range", {{"gainDb", 40}}, 24},
      {"gain below it", {{"gainDb", -200}}, -96},
  };
  for (const auto& c : sounds) {
    ExportDoc d = single_clip_doc(media, 1000000);
    // The sound asset points at the same media file as the picture, which is why the input's path
    // is compared with media below.
    d.asset("snd", "audio", media);
    // Start, source offset and length are three different numbers, so a plan that mixed two of
    // them up would fail. The clip ends at 700000, inside the sequence's 1000000.
    d.track("au", "audio", {clip("s1", "snd", 200000, 500000, {{"sourceStartUs", 100000}, {"audio", c.audio}})});
    // Replaces the sequence's track list so that it names the new sound track, and keeps v1
    // because the plan still needs its visual clip.
    d.seq()["trackIds"] = {"v1", "au"};
    auto plan = resolve_compositor_export_plan(d.doc, "s1");
    ASSERT_TRUE(plan.ok()) << c.name << ": " << plan.error().message;
    // Exactly one input: the picture clip adds none of its own. The count has to be confirmed
    // before front(), which is undefined on an empty vector.
    ASSERT_EQ(plan->audioInputs.size(), 1u) << c.name;
    const CompositorAudioInput& input = plan->audioInputs.front();
    // Compared exactly, with no tolerance, as the expected gains are whole numbers that a double
    // holds without rounding.
    EXPECT_EQ(input.gainDb, c.gain) << c.name;
    EXPECT_EQ(input.path, media) << c.name;
    EXPECT_EQ(input.timelineStartUs, 200000u) << c.name;
    EXPECT_EQ(input.sourceStartUs, 100000u) << c.name;
    EXPECT_EQ(input.durationUs, 500000u) << c.name;
  }
}

}  // namespace
}  // namespace vexlo::nle::testing

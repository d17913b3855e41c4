// Lottie templates: frame timing, preparation with fonts and its cache, the
// render plan's slots, anchor and recipe hash.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <thread>

#include "motion_fixture.h"
#include "vexlo/core/digest.h"
#include "vexlo/nle/motion/lottie_plan.h"
#include "vexlo/nle/motion/lottie_template.h"

namespace vexlo::nle::motion {
namespace {

using namespace testing;

std::vector<float> frames_of(const LottieFrameTiming& timing) {
  std::vector<float> out;
  for (std::uint32_t i = 0; i < timing.frame_count; ++i) out.push_back(lottie_frame_for_output_frame(timing, i));
  return out;
}

TEST(LottieFrameTiming, WithoutSegmentsTheAnimationRunsAndStops) {
  const LottieFrameTiming timing{30, 90, 60, 1, 240, std::nullopt, LottieHold::Freeze};
  // The animation has 90 frames at 30 fps and the output runs at 60/1, so output frame i shows i *
  // 30 / 60: frame 1 gives 0.5 and frame 177 gives 88.5.
  const std::vector<float> f = frames_of(timing);
  EXPECT_FLOAT_EQ(f[0], 0);
  EXPECT_FLOAT_EQ(f[1], 0.5f);
  EXPECT_FLOAT_EQ(f[2], 1);
  EXPECT_FLOAT_EQ(f[177], 88.5f);
  // Output frame 178 reaches 89, the last of 90 frames counted from 0, and the value stays there
  // instead of running past the end.
  for (std::uint32_t i = 178; i < 240; ++i) EXPECT_FLOAT_EQ(f[i], 89) << i;
  // A zero denominator counts as one; one frame or less always gives 0.
  EXPECT_FLOAT_EQ(lottie_frame_for_output_frame({30, 90, 30, 0, 10, std::nullopt, LottieHold::Freeze}, 3), 3);
  EXPECT_FLOAT_EQ(lottie_frame_for_output_frame({30, 1, 30, 1, 10, std::nullopt, LottieHold::Freeze}, 5), 0);
}

TEST(LottieFrameTiming, IntroHoldAndOutro) {
  // The intro is 0 to 30 and the outro 60 to 90, with both rates at 30 fps. The outro is laid
  // against the end of the clip: 150 - 30 = 120 is its first output frame, and from there i - 60
  // gives 60 up to 89. Freeze shows frame 30 for the 90 frames between.
  LottieFrameTiming timing{30, 90, 30, 1, 150, std::pair(30u, 60u), LottieHold::Freeze};
  std::vector<float> f = frames_of(timing);
  for (std::uint32_t i = 0; i < 30; ++i) EXPECT_FLOAT_EQ(f[i], static_cast<float>(i));
  for (std::uint32_t i = 30; i < 120; ++i) EXPECT_FLOAT_EQ(f[i], 30) << i;
  for (std::uint32_t i = 120; i < 150; ++i) EXPECT_FLOAT_EQ(f[i], static_cast<float>(i - 60)) << i;
  timing.hold = LottieHold::Loop;
  f = frames_of(timing);
  // The loop plays animation frames 30 to 59. The 90 middle frames are exactly three passes, so
  // nothing is held, and output frame 119 shows 30 + 89 % 30 = 59, right before the outro's 60.
  for (std::uint32_t i = 30; i < 120; ++i) EXPECT_FLOAT_EQ(f[i], static_cast<float>(30 + (i - 30) % 30)) << i;
  for (std::uint32_t i = 120; i < 150; ++i) EXPECT_FLOAT_EQ(f[i], static_cast<float>(i - 60)) << i;
  // 140 frames: the outro starts at 110, the middle holds 20 frames first.
  timing.frame_count = 140;
  f = frames_of(timing);
  for (std::uint32_t i = 30; i < 50; ++i) EXPECT_FLOAT_EQ(f[i], 30) << i;
  // The middle is 80 frames, which is 2 * 30 + 20. Holding the spare 20 at the front lets the last
  // pass end on 59 at output frame 109, so the step into the outro has no jump.
  for (std::uint32_t i = 50; i < 110; ++i) EXPECT_FLOAT_EQ(f[i], static_cast<float>(30 + (i - 50) % 30)) << i;
  for (std::uint32_t i = 110; i < 140; ++i) EXPECT_FLOAT_EQ(f[i], static_cast<float>(i - 50)) << i;
  // Shorter than intro plus outro: the intro is cut where the outro must start.
  timing.frame_count = 50;
  // The outro must start at 50 - 30 = 20, so intro frames 20 to 29 are dropped and the outro plays
  // whole: i + 40 gives 60 at output frame 20 and 89 at 49.
  f = frames_of(timing);
  for (std::uint32_t i = 0; i < 20; ++i) EXPECT_FLOAT_EQ(f[i], static_cast<float>(i));
  for (std::uint32_t i = 20; i < 50; ++i) EXPECT_FLOAT_EQ(f[i], static_cast<float>(i + 40)) << i;
}

// Plans need both the root and loaded.folder: fonts are looked up in _fonts under the root, the
// animation in the template's own folder.
struct Fixture {
  stdfs::path root;
  LoadedMotionTemplate loaded;
  LottieTemplateSpec spec;
};

Fixture load_fixture(const std::string& name, const json::Value& manifest) {
  Fixture out;
  out.root = scratch(name);
  write_template(out.root, manifest.at("id"), manifest);
  auto loaded = load_motion_template(out.root, manifest.at("id").get<std::string>());
  EXPECT_TRUE(loaded.ok()) << loaded.error().message;
  out.loaded = std::move(*loaded);
  out.spec = *parse_motion_engine(out.loaded.summary.id, out.loaded.manifest)->lottie;
  return out;
}

ValidatedMotionRequest request(const Fixture& f, const json::Value& params) {
  // 200 x 100 is the size lottie_manifest() declares, and 2,000,000 microseconds at 30/1 fps make
  // the 60 output frames the tests expect.
  auto r = validate_motion_request(f.loaded.manifest, params, 200, 100, 30, 1, 2000000);
  EXPECT_TRUE(r.ok()) << r.error().message;
  return *r;
}

Result<LottieRenderPlan> plan(const Fixture& f, const json::Value& params) {
  return build_lottie_render_plan(f.root, f.loaded.folder, f.loaded.manifest, f.loaded.summary, f.spec, request(f, params));
}

// Parameter text that request validation would refuse, as the plan may
// still meet it from another caller.
Result<LottieRenderPlan> plan_unchecked(const Fixture& f, const json::Value& params) {
  // An empty parameter object passes validation first and yields a complete request; then only its
  // parameter text is swapped, so that text reaches the plan unchecked.
  ValidatedMotionRequest r = request(f, json::Value::object());
  r.params_json = json::to_compact(params);
  return build_lottie_render_plan(f.root, f.loaded.folder, f.loaded.manifest, f.loaded.summary, f.spec, r);
}

std::string slot_text(const lottie::LottieDocument& doc, const std::string& slot) {
  auto it = doc.text_overrides.find(slot);
  return it == doc.text_overrides.end() ? "<authored>" : it->second;
}

TEST(LottieRenderPlan, SlotsFromValuesAndLocalisedDefaults) {
  json::Value manifest = lottie_manifest("plan");
  manifest["params"][0]["constraints"]["required"] = true;
  manifest["layout"]["anchor"] = "bottom-center";
  const Fixture f = load_fixture("plan-slots", manifest);
  auto uk = plan(f, {{"locale", "uk"}});
  ASSERT_TRUE(uk.ok()) << uk.error().message;
  EXPECT_EQ(slot_text(uk->document, "title"), "Привіт");
  EXPECT_EQ(uk->document.colour_overrides.at("accent"), (lottie::Rgb8{0x11, 0x22, 0x33}));
  EXPECT_FLOAT_EQ(uk->anchor_x, 0.5f);
  EXPECT_FLOAT_EQ(uk->anchor_y, 1.0f);
  EXPECT_EQ(uk->frame_count, 60u);
  EXPECT_DOUBLE_EQ(uk->timing.animation_frame_count, 90);
  EXPECT_EQ(slot_text(plan(f, {{"locale", "ru"}})->document, "title"), "Hello");
  // Blank text counts as no text and gives the default, while " a " on the next line is kept with
  // its spaces.
  EXPECT_EQ(slot_text(plan_unchecked(f, {{"title", "   "}})->document, "title"), "Hello");
  EXPECT_EQ(slot_text(plan(f, {{"title", " a "}})->document, "title"), " a ");
  auto coloured = plan(f, {{"accent", "#445566AA"}});
  EXPECT_EQ(coloured->document.colour_overrides.at("accent"), (lottie::Rgb8{0x44, 0x55, 0x66}));
  // The last two digits of #445566AA do not reach the Rgb8 override, so both requests set the same
  // colour. The hashes still differ, because the recipe carries the parameter text.
  EXPECT_NE(coloured->render_hash, plan(f, {{"accent", "#445566"}})->render_hash);
}

TEST(LottieRenderPlan, DefaultsOfOtherLanguages) {
  json::Value manifest = lottie_manifest("langs");
  manifest["params"][0]["default"] = {{"fr", "Bonjour"}, {"de", "Hallo"}};
  const Fixture f = load_fixture("plan-langs", manifest);
  // No locale is asked for and there is no English default. The French text is written first in
  // the manifest but the German one is picked, so the order of writing does not decide.
  EXPECT_EQ(slot_text(plan(f, json::Value::object())->document, "title"), "Hallo");
}

TEST(LottieRenderPlan, RecipeHashFollowsContentNotOrder) {
  const Fixture f = load_fixture("plan-hash", lottie_manifest("hash"));
  auto a = plan(f, json::Value::parse(R"({"title":"A","accent":"#010203"})"));
  auto b = plan(f, json::Value::parse(R"({"accent":"#010203","title":"A"})"));
  // Title and accent are both given, so the locale has no default to choose here, but it is part
  // of the parameter text and so changes the hash.
  auto explicit_locale = plan(f, json::Value::parse(R"({"accent":"#010203","title":"A","locale":"en"})"));
  ASSERT_TRUE(a.ok() && b.ok() && explicit_locale.ok());
  EXPECT_EQ(a->render_hash.size(), 64u);
  EXPECT_EQ(a->render_hash, b->render_hash);
  EXPECT_NE(a->render_hash, explicit_locale->render_hash);
  // The recipe names the animation and font by content.
  auto prepared = prepare_lottie_animation(f.root, f.loaded.folder, f.spec, "anim.json");
  ASSERT_TRUE(prepared.ok());
  const json::Value recipe =
      json::Value::parse(lottie_render_recipe(f.loaded.summary, f.loaded.manifest, "anim.json", *prepared, request(f, json::Value::object())));
  EXPECT_EQ(recipe.at("animation").at("sha256"), sha256_hex(read_file(f.loaded.folder / "anim.json")));
  EXPECT_EQ(recipe.at("fonts"), json::Value::parse("[[\"FixtureSans\",\"" + sha256_hex(read_file(kDejaVu)) + "\"]]"));
  EXPECT_EQ(recipe.at("params"), "{}");
  EXPECT_EQ(recipe.at("fps"), json::Value::parse("[30,1]"));
  EXPECT_EQ(recipe.at("frames"), 60);
  EXPECT_EQ(recipe.at("lottie"), f.loaded.manifest.at("lottie"));
  // Adding or dropping a member of the recipe fails here; such a change would also give unchanged
  // renders new hashes.
  EXPECT_EQ(recipe.size(), 19u);
  // A changed animation changes the hash.
  json::Value changed = slotted_animation(91);
  write_file(f.loaded.folder / "anim.json", changed.dump());
  auto c = plan(f, json::Value::parse(R"({"title":"A","accent":"#010203"})"));
  ASSERT_TRUE(c.ok()) << c.error().message;
  EXPECT_NE(c->render_hash, a->render_hash);
}

TEST(LottieRenderPlan, PerSizeFileAndUnknownSlot) {
  json::Value manifest = lottie_manifest("sized");
  manifest["sizes"].push_back({{"id", "tall"}, {"width", 100}, {"height", 200}});
  manifest["lottie"]["files"] = {{"tall", "tall.json"}};
  // The steps are spelled out because load_fixture() loads right after writing, with no moment to
  // add tall.json in between, and request() is fixed at 200 x 100.
  const stdfs::path root = scratch("plan-sized");
  write_template(root, "sized", manifest);
  json::Value tall = slotted_animation();
  tall["w"] = 100;
  tall["h"] = 200;
  write_file(root / "sized" / "tall.json", tall.dump());
  auto loaded = load_motion_template(root, "sized");
  ASSERT_TRUE(loaded.ok()) << loaded.error().message;
  auto spec = *parse_motion_engine("sized", loaded->manifest)->lottie;
  auto req = validate_motion_request(loaded->manifest, json::Value::object(), 100, 200, 30, 1, 2000000);
  ASSERT_TRUE(req.ok());
  auto p = build_lottie_render_plan(root, loaded->folder, loaded->manifest, loaded->summary, spec, *req);
  ASSERT_TRUE(p.ok()) << p.error().message;
  // tall.json is 200 high and anim.json 100, so this height shows which file was read.
  EXPECT_EQ(p->document.height, 200u);
  // A binding whose slot the document lacks is refused at the slot write.
  spec.bindings[0].slot = "nowhere";
  auto refused = build_lottie_render_plan(root, loaded->folder, loaded->manifest, loaded->summary, spec, *req);
  ASSERT_FALSE(refused.ok());
  EXPECT_TRUE(refused.error().message.starts_with("MOTION_INVALID_PARAMS: title: ")) << refused.error().message;
}

TEST(LottieAnimationPreparation, RefusalsAndFonts) {
  const stdfs::path root = scratch("prepare");
  const stdfs::path folder = root / "t";
  stdfs::create_directories(root / "_fonts");
  LottieTemplateSpec spec;
  auto prepare = [&](const json::Value& doc, const std::string& file = "a.json") {
    write_file(folder / file, doc.dump());
    auto r = prepare_lottie_animation(root, folder, spec, file);
    return r.ok() ? std::string() : r.error().message;
  };
  json::Value doc = slotted_animation(90, "PrepSans");
  EXPECT_EQ(prepare(doc), "MOTION_TEMPLATE: animation a.json: font \"PrepSans\" has no _fonts/ file and no embedded glyphs");
  // An .otf file serves when the .ttf one is missing.
  write_file(root / "_fonts" / "PrepSans.otf", read_file(kDejaVu));
  // The refusal above is not remembered: the same a.json passes once a font file exists.
  EXPECT_EQ(prepare(doc), "");
  doc["ip"] = 1;
  EXPECT_EQ(prepare(doc, "b.json"), "MOTION_TEMPLATE: animation b.json must start at ip 0");
  doc["ip"] = 0.0;
  EXPECT_EQ(prepare(doc, "c.json"), "");
  // A font map naming another file is the only candidate.
  spec.fonts = {{"PrepSans", "Missing.ttf"}};
  EXPECT_EQ(prepare(doc, "d.json"), "MOTION_TEMPLATE: animation d.json: font \"PrepSans\" has no _fonts/ file and no embedded glyphs");
  spec.fonts.clear();
  // a.json itself prepares without error, so the symbolic link alone is the cause of this refusal.
  stdfs::create_symlink(folder / "a.json", folder / "link.json");
  auto linked = prepare_lottie_animation(root, folder, spec, "link.json");
  ASSERT_FALSE(linked.ok());
  EXPECT_EQ(linked.error().message, "MOTION_TEMPLATE: animation link.json: not a regular file");
  // This is one byte above 32 * 1024 * 1024 = 33554432. The content is spaces, which is not JSON,
  // so an answer that names the size shows that the length is checked before parsing.
  write_file(folder / "big.json", std::string(kMaxAnimationBytes + 1, ' '));
  EXPECT_EQ(prepare_lottie_animation(root, folder, spec, "big.json").error().message,
            "MOTION_TEMPLATE: animation big.json: larger than 33554432 bytes");
}

TEST(LottieAnimationPreparation, AChangedFontIsNoticed) {
  const stdfs::path root = scratch("prepare-font");
  const stdfs::path folder = root / "t";
  LottieTemplateSpec spec;
  // The font name is used by this test alone. Names stay registered for the whole process, so
  // sharing one with another test would make the result depend on the order of the tests.
  write_file(folder / "a.json", slotted_animation(90, "ChangingSans").dump());
  write_file(root / "_fonts" / "ChangingSans.ttf", read_file(kDejaVu));
  auto first = prepare_lottie_animation(root, folder, spec, "a.json");
  ASSERT_TRUE(first.ok()) << first.error().message;
  // Other bytes under the same name: the cache must not answer with the old
  // digest; the engine keeps one content per name for the process.
  write_file(root / "_fonts" / "ChangingSans.ttf", read_file("/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"));
  auto second = prepare_lottie_animation(root, folder, spec, "a.json");
  ASSERT_FALSE(second.ok());
  EXPECT_EQ(second.error().message,
            "MOTION_TEMPLATE: font \"ChangingSans\": font error: font name \"ChangingSans\" is already registered with different data");
  // The same bytes again prepare as before, with the same digest.
  write_file(root / "_fonts" / "ChangingSans.ttf", read_file(kDejaVu));
  auto third = prepare_lottie_animation(root, folder, spec, "a.json");
  ASSERT_TRUE(third.ok()) << third.error().message;
  EXPECT_EQ(third->fonts, first->fonts);
}

}  // namespace
}  // namespace vexlo::nle::motion

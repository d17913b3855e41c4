// The manifest loader: a table of manifests changed one member at a time,
// each with the text it must give.
#include <gtest/gtest.h>

#include <functional>

#include "motion_fixture.h"
#include "vexlo/nle/motion/manifest.h"

namespace vexlo::nle::motion {
namespace {

using namespace testing;

// One row of a table test: `change` edits a fresh, valid manifest in place, and `expected` is the
// whole message load_text must return, compared for equality rather than searched for.
struct LoaderCase {
  std::string label;
  std::function<void(json::Value&)> change;
  std::string expected;  // "" when the template loads
};

// Folds a load into one string so that rows that load and rows that fail share a single
// comparison: an empty string for a loaded template, the error's message otherwise. error() is
// read just on the failing branch.
std::string load_text(const stdfs::path& root, const std::string& id) {
  auto loaded = load_motion_template(root, id);
  return loaded.ok() ? "" : loaded.error().message;
}

// Keys run upward from "p0", so none repeats and the count alone decides the outcome: 64 params
// end at "p63" and load, 65 end at "p64" and are refused.
json::Value params_of(std::size_t count) {
  json::Value params = json::Value::array();
  for (std::size_t i = 0; i < count; ++i) params.push_back({{"key", "p" + std::to_string(i)}, {"type", "boolean"}});
  return params;
}

TEST(MotionTemplateLoader, HtmlManifestTable) {
  const stdfs::path root = scratch("loader-html");
  // Limits are tested from both sides: width 2 and height 4096 load while 1 and 4097 do not. The
  // two duration rows set min, default and max to the same number, so their order holds and the
  // value alone is judged: 0 is refused, 1 loads. Some messages carry the id "t" and some do not,
  // and a row must match that too.
  const std::vector<LoaderCase> cases = {
      {"valid", [](json::Value&) {}, ""},
      {"schema 1.0", [](json::Value& m) { m["schemaVersion"] = 1.0; }, "MOTION_TEMPLATE: t: unsupported manifest schemaVersion"},
      {"schema text", [](json::Value& m) { m["schemaVersion"] = "1"; }, "MOTION_TEMPLATE: t: unsupported manifest schemaVersion"},
      {"id differs", [](json::Value& m) { m["id"] = "other"; }, "MOTION_TEMPLATE: t: manifest id differs from its folder"},
      {"min negative", [](json::Value& m) { m["minDurationMs"] = -1; }, "MOTION_TEMPLATE: manifest minDurationMs is invalid"},
      {"durations 0", [](json::Value& m) { m["minDurationMs"] = 0; m["defaultDurationMs"] = 0; m["maxDurationMs"] = 0; },
       "MOTION_TEMPLATE: t: manifest durations are inconsistent"},
      {"durations 1", [](json::Value& m) { m["minDurationMs"] = 1; m["defaultDurationMs"] = 1; m["maxDurationMs"] = 1; }, ""},
      {"no sizes", [](json::Value& m) { m["sizes"] = json::Value::array(); }, "MOTION_TEMPLATE: t: manifest has no sizes"},
      {"width 1", [](json::Value& m) { m["sizes"][0]["width"] = 1; }, "MOTION_TEMPLATE: t: manifest size width is invalid"},
      {"height 4097", [](json::Value& m) { m["sizes"][0]["height"] = 4097; }, "MOTION_TEMPLATE: t: manifest size height is invalid"},
      {"sizes 2 and 4096", [](json::Value& m) { m["sizes"] = {{{"width", 2}, {"height", 4096}}}; }, ""},
      {"64 params", [](json::Value& m) { m["params"] = params_of(64); }, ""},
      {"65 params", [](json::Value& m) { m["params"] = params_of(65); }, "MOTION_TEMPLATE: t: manifest params are invalid"},
      {"no params", [](json::Value& m) { m["params"] = json::Value::array(); }, ""},
      {"locale key", [](json::Value& m) { m["params"][0]["key"] = "locale"; }, "MOTION_TEMPLATE: t: manifest param \"locale\" is invalid"},
      {"bad type", [](json::Value& m) { m["params"][0]["type"] = "font"; }, "MOTION_TEMPLATE: t: manifest param \"title\" is invalid"},
      {"image default", [](json::Value& m) { m["params"] = {{{"key", "photo"}, {"type", "image"}, {"default", "x.png"}}}; },
       "MOTION_TEMPLATE: t: manifest image param \"photo\" is invalid"},
      {"image accept", [](json::Value& m) { m["params"] = {{{"key", "photo"}, {"type", "image"}, {"constraints", {{"accept", {"gif"}}}}}}; },
       "MOTION_TEMPLATE: t: manifest image param \"photo\" is invalid"},
      {"image ok", [](json::Value& m) { m["params"] = {{{"key", "photo"}, {"type", "image"}, {"constraints", {{"accept", {"png", "jpeg"}}, {"maxBytes", 26214400}}}}}; }, ""},
      {"engine", [](json::Value& m) { m["engine"] = "flash"; }, "MOTION_TEMPLATE: t: manifest engine is invalid"},
      {"timing empty", [](json::Value& m) { m["timing"] = json::Value::object(); }, ""},
      {"timing fraction", [](json::Value& m) { m["timing"] = {{"inMs", 1.5}}; }, "MOTION_TEMPLATE: t: manifest timing is invalid"},
      {"timing negative", [](json::Value& m) { m["timing"] = {{"inMs", -1}}; }, "MOTION_TEMPLATE: t: manifest timing is invalid"},
      {"version", [](json::Value& m) { m["version"] = ""; }, "MOTION_TEMPLATE: manifest /version is invalid"},
      {"name", [](json::Value& m) { m["name"].erase("uk"); }, "MOTION_TEMPLATE: t: manifest name is not localized"},
      {"description", [](json::Value& m) { m["description"]["en"] = ""; }, "MOTION_TEMPLATE: t: manifest description is not localized"},
      {"category", [](json::Value& m) { m.erase("category"); }, "MOTION_TEMPLATE: manifest /category is invalid"},
      {"fps", [](json::Value& m) { m["fps"] = 29.97; }, "MOTION_TEMPLATE: manifest fps is invalid"},
      {"anchor", [](json::Value& m) { m["layout"] = "center"; }, "MOTION_TEMPLATE: manifest /layout/anchor is invalid"},
  };
  for (const LoaderCase& c : cases) {
    // Clears the folder left by the row before, so none of its files can affect this one. On the
    // first row the folder does not exist, and remove_all then returns zero without failing.
    stdfs::remove_all(root / "t");
    // Built anew per row: a manifest shared between rows would pile up their changes, and a later
    // row could fail for an earlier reason.
    json::Value manifest = html_manifest("t");
    c.change(manifest);
    // The folder is "t" whatever the row did to the id, which is how the "id differs" row gets its
    // mismatch.
    write_template(root, "t", manifest);
    EXPECT_EQ(load_text(root, "t"), c.expected) << c.label;
  }
}

// Walks the loader's refusals from the outside in: the form of the id, the folder, the files in
// it, then the manifest's size and syntax. One root serves the whole test, so the cases use
// separate folder names.
TEST(MotionTemplateLoader, IdsFoldersAndManifestSize) {
  const stdfs::path root = scratch("loader-ids");
  // Each id breaks the form in one way: 65 letters for length, a capital, a leading hyphen, no
  // characters. The message quotes the id as given.
  for (const std::string& bad : {std::string(65, 'a'), std::string("Upper"), std::string("-lead"), std::string("")})
    EXPECT_EQ(load_text(root, bad), "MOTION_TEMPLATE: invalid template id \"" + bad + "\"");
  EXPECT_EQ(load_text(root, "absent"), "MOTION_TEMPLATE: unknown template \"absent\"");
  // The link's target is a complete template, so being a link is what makes "linked" unknown, with
  // the same text as a folder that does not exist.
  write_template(root, "real", html_manifest("real"));
  stdfs::create_directory_symlink(root / "real", root / "linked");
  EXPECT_EQ(load_text(root, "linked"), "MOTION_TEMPLATE: unknown template \"linked\"");
  stdfs::create_directories(root / "bare");
  // An empty folder lacks a page as well as a manifest, yet the manifest is what gets reported.
  // The next case has a manifest and no page, and is an unknown template instead.
  EXPECT_EQ(load_text(root, "bare"), "MOTION_TEMPLATE: bare: manifest is missing");
  stdfs::create_directories(root / "no-page");
  write_file(root / "no-page" / "manifest.json", html_manifest("no-page").dump());
  EXPECT_EQ(load_text(root, "no-page"), "MOTION_TEMPLATE: unknown template \"no-page\"");
  // White space pads the manifest to exactly the limit, then one byte more.
  const std::string text = html_manifest("big").dump();
  write_template(root, "big", html_manifest("big"));
  // The subtraction is unsigned, so the dumped manifest must be no longer than kMaxManifestBytes.
  // Blanks after the closing brace are valid JSON, so the size is all that changes, and a file of
  // exactly the limit still loads.
  write_file(root / "big" / "manifest.json", text + std::string(kMaxManifestBytes - text.size(), ' '));
  EXPECT_EQ(load_text(root, "big"), "");
  write_file(root / "big" / "manifest.json", text + std::string(kMaxManifestBytes + 1 - text.size(), ' '));
  EXPECT_EQ(load_text(root, "big"), "MOTION_TEMPLATE: big: manifest is too large");
  // Cut off after a key, so parsing fails. The text after the prefix is the parser's own detail,
  // which is why the next line compares the start alone.
  write_file(root / "big" / "manifest.json", "{\"id\":");
  EXPECT_TRUE(load_text(root, "big").starts_with("MOTION_TEMPLATE: big: manifest: ")) << load_text(root, "big");
}

TEST(MotionTemplateLoader, SummaryKeepsWhatTheManifestWrote) {
  const stdfs::path root = scratch("loader-summary");
  json::Value manifest = html_manifest("card");
  // No label here, unlike the fixture's first size: it must come back as an empty label and still
  // be written out as a member.
  manifest["sizes"].push_back({{"width", 1080}, {"height", 1920}});
  manifest["timing"] = {{"introMs", 400}};
  write_template(root, "card", manifest);
  auto loaded = load_motion_template(root, "card");
  ASSERT_TRUE(loaded.ok()) << loaded.error().message;
  const MotionTemplateSummary& s = loaded->summary;
  EXPECT_EQ(s.engine, "html");
  EXPECT_EQ(s.sizes.size(), 2u);
  EXPECT_EQ(s.sizes[0].label, "landscape");
  EXPECT_EQ(s.sizes[1].label, "");
  EXPECT_EQ(s.sizes[1].width, 1080u);
  json::Writer writer;
  write_motion_template_summary(writer, s);
  // Exact text fixes the order of the members too: a param comes out as constraints, key, type.
  // The anchor, which the manifest holds under layout, is a plain member here; the Cyrillic names
  // stay unescaped, and timing is passed through with its introMs.
  EXPECT_EQ(writer.text(),
            "{\"id\":\"card\",\"version\":\"1.0.0\",\"engine\":\"html\",\"name\":{\"en\":\"Name\",\"ru\":\"Имя\",\"uk\":\"Ім'я\"},"
            "\"description\":{\"en\":\"Description\",\"ru\":\"Описание\",\"uk\":\"Опис\"},\"category\":\"titles\","
            "\"defaultDurationMs\":3000,\"minDurationMs\":1000,\"maxDurationMs\":10000,\"fps\":30,"
            "\"sizes\":[{\"width\":1920,\"height\":1080,\"label\":\"landscape\"},{\"width\":1080,\"height\":1920,\"label\":\"\"}],"
            "\"anchor\":\"center\",\"params\":[{\"constraints\":{\"maxLength\":80},\"key\":\"title\",\"type\":\"text\"}],"
            "\"timing\":{\"introMs\":400}}");
}

TEST(MotionTemplateLoader, LottieBlockTable) {
  const stdfs::path root = scratch("loader-lottie");
  // Rows whose message names anim.json need the animation's slots and frames as well as the
  // manifest. maxLength 5000 is reported as 2000, so the value is capped before it meets the text
  // limit. "colour bound to text slot" swaps the two slots, since reusing one would stop at the
  // "slot twice" error.
  const std::vector<LoaderCase> cases = {
      {"valid", [](json::Value&) {}, ""},
      {"no block", [](json::Value& m) { m.erase("lottie"); }, "MOTION_TEMPLATE: l: manifest lottie block is invalid"},
      {"file", [](json::Value& m) { m["lottie"]["file"] = "../anim.json"; }, "MOTION_TEMPLATE: l: manifest lottie file is invalid"},
      {"files size", [](json::Value& m) { m["lottie"]["files"] = {{"tall", "anim.json"}}; },
       "MOTION_TEMPLATE: l: manifest lottie files size \"tall\" is invalid"},
      {"files name", [](json::Value& m) { m["lottie"]["files"] = {{"wide", "anim.txt"}}; },
       "MOTION_TEMPLATE: l: manifest lottie files is invalid"},
      {"fit", [](json::Value& m) { m["lottie"]["fit"] = "cover"; }, "MOTION_TEMPLATE: l: manifest lottie fit is invalid"},
      {"hold", [](json::Value& m) { m["lottie"]["hold"] = "bounce"; }, "MOTION_TEMPLATE: l: manifest lottie hold is invalid"},
      {"segments order", [](json::Value& m) { m["lottie"]["segments"] = {{"introEndFrame", 40}, {"outroStartFrame", 30}}; },
       "MOTION_TEMPLATE: l: manifest lottie segments is invalid"},
      {"kind", [](json::Value& m) { m["lottie"]["bindings"][0]["kind"] = "image"; },
       "MOTION_TEMPLATE: l: manifest lottie binding \"title\" kind is invalid"},
      {"kind mismatch", [](json::Value& m) { m["lottie"]["bindings"][1]["kind"] = "text"; },
       "MOTION_TEMPLATE: l: manifest lottie binding \"accent\" -> \"accent\" is invalid"},
      {"slot twice", [](json::Value& m) { m["lottie"]["bindings"][1]["slot"] = "title"; },
       "MOTION_TEMPLATE: l: manifest lottie binding \"accent\" -> \"title\" is invalid"},
      {"maxLength 1366", [](json::Value& m) { m["params"][0]["constraints"]["maxLength"] = 1366; },
       "MOTION_TEMPLATE: l: manifest lottie binding \"title\": maxLength 1366 exceeds the Lottie text limit is invalid"},
      {"maxLength 5000", [](json::Value& m) { m["params"][0]["constraints"]["maxLength"] = 5000; },
       "MOTION_TEMPLATE: l: manifest lottie binding \"title\": maxLength 2000 exceeds the Lottie text limit is invalid"},
      {"number unbound", [](json::Value& m) { m["params"].push_back({{"key", "size"}, {"type", "number"}}); },
       "MOTION_TEMPLATE: l: manifest lottie param \"size\" has no binding is invalid"},
      {"number bound", [](json::Value& m) {
         // Adds both the param and a binding for it, so the refusal is about the pairing and not
         // about an absent binding as in the row above.
         m["params"].push_back({{"key", "size"}, {"type", "number"}});
         m["lottie"]["bindings"].push_back({{"param", "size"}, {"slot", "s"}, {"kind", "text"}});
       }, "MOTION_TEMPLATE: l: manifest lottie binding \"size\" -> \"s\" is invalid"},
      {"fonts", [](json::Value& m) { m["lottie"]["fonts"] = {{"FixtureSans", "FixtureSans.woff"}}; },
       "MOTION_TEMPLATE: l: manifest lottie fonts is invalid"},
      {"missing slot", [](json::Value& m) { m["lottie"]["bindings"][1]["slot"] = "title2"; m["lottie"]["bindings"][1]["kind"] = "color"; },
       "MOTION_TEMPLATE: l: anim.json has no Color slot \"title2\""},
      {"colour bound to text slot", [](json::Value& m) { m["lottie"]["bindings"][1]["slot"] = "title"; m["lottie"]["bindings"][0]["slot"] = "accent"; },
       "MOTION_TEMPLATE: l: anim.json has no Text slot \"accent\""},
      {"segments past end", [](json::Value& m) { m["lottie"]["segments"] = {{"introEndFrame", 30}, {"outroStartFrame", 91}}; },
       "MOTION_TEMPLATE: l: anim.json segments exceed its 90 frames"},
      // Intro 0..30 and outro 60..90 at 30 fps: 2000 ms.
      {"intro+outro 2000", [](json::Value& m) { m["lottie"]["segments"] = {{"introEndFrame", 30}, {"outroStartFrame", 60}}; m["minDurationMs"] = 2000; }, ""},
      {"intro+outro 1999", [](json::Value& m) { m["lottie"]["segments"] = {{"introEndFrame", 30}, {"outroStartFrame", 60}}; m["minDurationMs"] = 1999; },
       "MOTION_TEMPLATE: l: minDurationMs is shorter than the 2000 ms intro + outro of anim.json"},
  };
  for (const LoaderCase& c : cases) {
    stdfs::remove_all(root / "l");
    // Rows index into this fixture: params[0] and bindings[0] are "title" and bindings[1] is
    // "accent", so its order matters to them.
    json::Value manifest = lottie_manifest("l");
    c.change(manifest);
    write_template(root, "l", manifest);
    EXPECT_EQ(load_text(root, "l"), c.expected) << c.label;
  }
}

}  // namespace
}  // namespace vexlo::nle::motion

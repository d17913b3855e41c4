// The sanitiser on hostile and ordinary documents: every refusal's text, and
// what the rewritten document keeps and drops.
#include <gtest/gtest.h>

#include <functional>

#include "test_documents.h"
#include "vexlo/lottie/sanitizer.h"

namespace vexlo::lottie {
namespace {

using testing::composition;
using testing::rect_layer;

// Reduces a run to one string, either "accepted" or the error message, so a table row needs a
// single expected value. The resolver holds no files, so an external image path that reaches it is
// refused with "no such file".
std::string sanitize_error(const std::string& text, const LottieLimits& limits = {}) {
  testing::MapResolver resolver;
  auto r = sanitize_lottie_document(text, resolver, limits);
  return r.ok() ? std::string("accepted") : r.error().message;
}

json::Value precomp_layer(const std::string& ref) { return {{"ty", 0}, {"refId", ref}, {"ip", 0}, {"op", 30}}; }

// Precompositions p0 .. p{depth-1}, each holding the next.
json::Value nested_precomps(int depth) {
  // The composition refers to p0, each asset refers to the next, and the last holds a plain
  // rectangle so that the chain ends. With depth 2, p0 holds p1 and p1 holds the rectangle.
  json::Value doc = composition(10, 10, {precomp_layer("p0")});
  doc["assets"] = json::Value::array();
  for (int i = 0; i < depth; ++i) {
    json::Value layers = json::Value::array();
    if (i + 1 < depth) layers.push_back(precomp_layer("p" + std::to_string(i + 1)));
    else layers.push_back(rect_layer(0, 0, 1, 1, {1, 0, 0}));
    doc["assets"].push_back({{"id", "p" + std::to_string(i)}, {"layers", layers}});
  }
  return doc;
}

// The copies argument may be a plain number or an array of keyframes; it is stored as given.
json::Value repeater(json::Value copies) {
  return {{"ty", "rp"}, {"c", {{"a", 0}, {"k", std::move(copies)}}}};
}

// The ids img0, img1 and so on are what the refusal texts quote. Each asset declares a size of 1 x
// 1 whatever its bytes say, so a row refused for its image size shows that the size is read from
// the image header. The folder `u` is empty, which leaves the whole path or data URI in `p`.
json::Value image_doc(const std::vector<std::string>& uris) {
  json::Value doc = composition(10, 10);
  doc["assets"] = json::Value::array();
  for (std::size_t i = 0; i < uris.size(); ++i) {
    doc["assets"].push_back({{"id", "img" + std::to_string(i)}, {"w", 1}, {"h", 1}, {"u", ""}, {"p", uris[i]}});
  }
  return doc;
}

struct Hostile {
  const char* name;
  // A function rather than a string, so a document is built only when its row runs and the 32 MiB
  // texts are not all held at once.
  std::function<std::string()> text;
  std::string expected;
};

// Rows mostly come in pairs around a limit, one accepted at the limit and one refused just past
// it. In the capital DATA row, data_uri with an empty media type begins with "data:;base64,",
// which is 13 characters, so substr(13) leaves only the encoded bytes to put behind a prefix
// written by hand.
TEST(LottieSanitizer, RefusesHostileDocumentsWithTheirTexts) {
  const std::string ok_doc = composition(10, 10).dump();
  // Trailing spaces are valid JSON, so padding changes the size of the text and nothing else.
  // Fractional values are reported rounded up: 240.5 frames per second shows as 241, an out point
  // of 36000.2 as 36001 frames and a width of 8192.2 as 8193. A width of 8191.6 rounds up to
  // exactly 8192 and still passes.
  const std::vector<Hostile> table = {
      {"json one byte over", [&] { return ok_doc + std::string(32 * 1024 * 1024 + 1 - ok_doc.size(), ' '); },
       "limit exceeded: JSON size is 33554433, maximum is 33554432"},
      {"json exactly at the limit", [&] { return ok_doc + std::string(32 * 1024 * 1024 - ok_doc.size(), ' '); },
       "accepted"},
      {"not json", [] { return std::string("{\"w\":"); }, "invalid JSON: "},
      {"top level array", [] { return std::string("[]"); }, "invalid Lottie document: top level must be an object"},
      {"frame rate 240.5", [] { auto d = composition(10, 10); d["fr"] = 240.5; return d.dump(); },
       "limit exceeded: frame rate is 241, maximum is 240"},
      {"frame rate 240", [] { auto d = composition(10, 10); d["fr"] = 240; return d.dump(); }, "accepted"},
      {"frame rate 0", [] { auto d = composition(10, 10); d["fr"] = 0; return d.dump(); },
       "invalid Lottie document: frame rate 0 must be positive"},
      {"frame rate text", [] { auto d = composition(10, 10); d["fr"] = "30"; return d.dump(); },
       "invalid Lottie document: missing frame rate `fr`"},
      {"op 36000", [] { auto d = composition(10, 10); d.erase("ip"); d["op"] = 36000; return d.dump(); }, "accepted"},
      {"op 36000.2", [] { auto d = composition(10, 10); d["op"] = 36000.2; return d.dump(); },
       "limit exceeded: frame count is 36001, maximum is 36000"},
      {"op at ip", [] { auto d = composition(10, 10); d["ip"] = 10; d["op"] = 10; return d.dump(); },
       "invalid Lottie document: out point 10 must be after in point 10"},
      {"w 0.5", [] { return composition(0.5, 10).dump(); },
       "invalid Lottie document: composition size `w` = 0.5 must be >= 1"},
      {"w 8191.6", [] { return composition(8191.6, 10).dump(); }, "accepted"},
      {"w 8192.2", [] { return composition(8192.2, 10).dump(); },
       "limit exceeded: composition width is 8193, maximum is 8192"},
      {"h missing", [] { auto d = composition(10, 10); d.erase("h"); return d.dump(); },
       "invalid Lottie document: missing composition size `h`"},
      {"assets null", [] { auto d = composition(10, 10); d["assets"] = nullptr; return d.dump(); }, "accepted"},
      {"assets object", [] { auto d = composition(10, 10); d["assets"] = json::Value::object(); return d.dump(); },
       "invalid Lottie document: `assets` must be an array"},
      {"layers missing", [] { auto d = composition(10, 10); d.erase("layers"); return d.dump(); },
       "invalid Lottie document: `layers` must be an array"},
      {"precomposition cycle",
       [] {
         // The top level enters "a", whose only layer refers to "a" again. The walk has to notice
         // the id on its current path instead of going down until the depth limit.
         auto d = composition(10, 10, {precomp_layer("a")});
         d["assets"] = {{{"id", "a"}, {"layers", {precomp_layer("a")}}}};
         return d.dump();
       },
       "invalid Lottie document: precomposition cycle through a"},
      {"16 nested precompositions", [] { return nested_precomps(16).dump(); }, "accepted"},
      {"17 nested precompositions", [] { return nested_precomps(17).dump(); },
       "limit exceeded: precomposition depth is 17, maximum is 16"},
      {"2020 layers",
       [] {
         // The asset is stored once but counted at each reference: 20 referring layers plus 20 *
         // 100 inner layers make 2020.
         json::Value inner = json::Value::array();
         for (int i = 0; i < 100; ++i) inner.push_back(rect_layer(0, 0, 1, 1, {1, 1, 1}));
         json::Value top = json::Value::array();
         for (int i = 0; i < 20; ++i) top.push_back(precomp_layer("big"));
         auto d = composition(10, 10, top);
         d["assets"] = {{{"id", "big"}, {"layers", inner}}};
         return d.dump();
       },
       "limit exceeded: expanded layer count is 2020, maximum is 2000"},
      {"2000 repeater copies",
       [] {
         // The inner repeater makes 10 copies and the outer one repeats that group 200 times, so
         // 10 * 200 = 2000 is counted. Neither number alone passes the limit of 1000, which is why
         // nested counts have to be multiplied.
         json::Value group = {{"ty", "gr"}, {"it", {repeater(10)}}};
         json::Value layer = rect_layer(0, 0, 1, 1, {1, 1, 1});
         layer["shapes"] = {group, repeater(200)};
         return composition(10, 10, {layer}).dump();
       },
       "limit exceeded: repeater copies is 2000, maximum is 1000"},
      {"keyframed copies",
       [] {
         json::Value layer = rect_layer(0, 0, 1, 1, {1, 1, 1});
         // The values are only 3 and 4, but the expected count is 1200, the time of the second
         // keyframe. Keyframe times therefore count towards this limit as well as values.
         layer["shapes"].push_back(repeater({{{"t", 0}, {"s", {3}}}, {{"t", 1200}, {"s", {4}}}}));
         return composition(10, 10, {layer}).dump();
       },
       "limit exceeded: repeater copies is 1200, maximum is 1000"},
      {"8193x1 image", [] { return image_doc({testing::data_uri("image/png", testing::png_header(8193, 1))}).dump(); },
       "asset \"img0\" rejected: image is 8193x1, limit is 8192x8192"},
      {"8192x8192 image",
       [] { return image_doc({testing::data_uri("image/png", testing::png_header(8192, 8192))}).dump(); },
       "accepted"},
      {"zero width image", [] { return image_doc({testing::data_uri("image/png", testing::png_header(0, 5))}).dump(); },
       "asset \"img0\" rejected: image is 0x5, limit is 8192x8192"},
      {"GIF", [] { return image_doc({testing::data_uri("image/png", "GIF89a\x01\x00\x01\x00")}).dump(); },
       "asset \"img0\" rejected: only PNG and JPEG images are supported"},
      {"capital DATA and BASE64",
       [] { return image_doc({"  DATA:image/png;BASE64," + testing::data_uri("", testing::png_header(2, 2)).substr(13)}).dump(); },
       "accepted"},
      {"not base64", [] { return image_doc({"data:image/png,abc"}).dump(); },
       "asset \"img0\" rejected: only base64 data: URIs are supported"},
      {"no comma", [] { return image_doc({"data:image/png;base64"}).dump(); },
       "asset \"img0\" rejected: malformed data: URI (no ',')"},
      {"bad base64", [] { return image_doc({"data:image/png;base64,ab$d"}).dump(); },
       "asset \"img0\" rejected: invalid base64: "},
      {"external image refused", [] { return image_doc({"images/a.png"}).dump(); },
       "asset \"img0\" rejected: no such file images/a.png"},
      {"external path with a scheme", [] { return image_doc({"http://x/a.png"}).dump(); },
       "asset \"img0\" rejected: asset path contains ':' (URLs, schemes, drive letters and streams are not allowed)"},
      {"duplicate key",
       [] {
         // Written as raw text because a JSON value in memory holds one entry per key and could
         // not express the repeat. The two `p` entries differ in kind, a data URI and a path, so
         // which one counted would depend on the reader; the text is refused while parsing
         // instead.
         return std::string(R"({"v":"5","fr":30,"ip":0,"op":30,"w":10,"h":10,"layers":[],)"
                            R"("assets":[{"id":"x","p":"data:image/png;base64,AAAA","p":"a.png"}]})");
       },
       "invalid JSON: duplicate key \"p\""},
  };
  // An expected text that ends in ": " stops where the parser's or decoder's own wording begins,
  // so it is compared as a prefix. The duplicate key row is a prefix too, which lets the message
  // go on after the key. The other rows must match in full.
  for (const Hostile& row : table) {
    const std::string got = sanitize_error(row.text());
    if (row.expected.ends_with(": ") || row.expected.ends_with("base64: ")) {
      EXPECT_TRUE(got.starts_with(row.expected)) << row.name << ": " << got;
    } else if (row.expected.starts_with("invalid JSON: duplicate")) {
      EXPECT_TRUE(got.starts_with(row.expected)) << row.name << ": " << got;
    } else {
      EXPECT_EQ(got, row.expected) << row.name;
    }
  }
}

TEST(LottieSanitizer, FiveLargeImagesExceedTheTotal) {
  testing::MapResolver resolver;
  std::vector<std::string> names;
  for (int i = 0; i < 5; ++i) {
    names.push_back("img/" + std::to_string(i) + ".png");
    // Each file is a small PNG header padded to 14 MiB, so its pixel size is harmless and only the
    // byte total can be the cause of a refusal. Five files make 5 * 14680064 = 73400320 bytes.
    resolver.files[names.back()] = testing::png_header(100, 100, 14 * 1024 * 1024);
  }
  auto r = sanitize_lottie_document(image_doc(names).dump(), resolver);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message, "limit exceeded: total asset bytes is 73400320, maximum is 67108864");
  // All five files were asked for, so the total is checked as files come in and the fifth one
  // breaks it.
  EXPECT_EQ(resolver.asked.size(), 5u);
  // Four files make 58720256 bytes, which is under the maximum of 67108864, so the same resolver
  // now serves an accepted document.
  names.pop_back();
  EXPECT_TRUE(sanitize_lottie_document(image_doc(names).dump(), resolver).ok());
}

TEST(LottieSanitizer, RewritesImagesAndDropsFontPaths) {
  testing::MapResolver resolver;
  resolver.files["images/a.png"] = testing::png_header(4, 4);
  // The second image is labelled image/png but holds JPEG bytes. The output must say image/jpeg,
  // so the type is taken from the bytes and not from the label.
  json::Value doc = image_doc({"a.png", testing::data_uri("image/png", testing::jpeg_header(3, 2))});
  // Folder and name are joined before the lookup: "images/" and "a.png" reach the resolver as
  // images/a.png, the key registered above.
  doc["assets"][0]["u"] = "images/";
  doc["fonts"] = {{"list", {{{"fName", "Sans"}, {"fFamily", "Sans"}, {"fPath", "https://x/f.ttf"}, {"origin", 0}}}}};
  doc["layers"] = {rect_layer(0, 0, 5, 5, {1, 0, 0})};
  auto r = sanitize_lottie_document(doc.dump(), resolver);
  ASSERT_TRUE(r.ok()) << r.error().message;
  // Searching the whole output text catches the key at any depth, not just in the font list.
  EXPECT_EQ(r->json.find("fPath"), std::string::npos);
  auto out = json::parse_value(r->json);
  ASSERT_TRUE(out.ok());
  const json::Value& assets = (*out)["assets"];
  EXPECT_TRUE(assets[0]["p"].get<std::string>().starts_with("data:image/png;base64,"));
  EXPECT_TRUE(assets[1]["p"].get<std::string>().starts_with("data:image/jpeg;base64,"));
  for (const json::Value& a : assets) {
    // In Lottie, `e` set to 1 marks an image as embedded. With an empty `u`, no folder is put in
    // front of the data URI in `p`.
    EXPECT_EQ(a["e"], 1);
    EXPECT_EQ(a["u"], "");
  }
  // Everything else keeps its order and values: the document order of the
  // top-level keys is that of the input.
  EXPECT_TRUE(r->json.starts_with(R"({"assets":[{"h":1,"id":"img0","p":"data:image/png;base64,)"))
      << r->json.substr(0, 80);
  EXPECT_EQ((*out)["layers"], doc["layers"]);
  EXPECT_EQ(r->width, 10u);
  EXPECT_FLOAT_EQ(r->frame_rate, 30.0f);
}

json::Value text_layer(const std::string& sid, const std::string& font, const std::string& text) {
  // The text sits in a single keyframe at time 0, with the style under its `s`. An empty sid
  // leaves the key out altogether, which makes the layer's text fixed and not a slot.
  json::Value d = {{"k", {{{"t", 0}, {"s", {{"t", text}, {"f", font}, {"s", 40}, {"fc", {1, 1, 1}}}}}}}};
  if (!sid.empty()) d["sid"] = sid;
  return {{"ty", 5}, {"ip", 0}, {"op", 30}, {"st", 0}, {"ks", json::Value::object()}, {"t", {{"d", d}}}};
}

json::Value fill_layer(const std::string& sid, std::vector<double> rgb) {
  json::Value layer = rect_layer(0, 0, 5, 5, rgb);
  // Index 1 is the fill, because rect_layer writes the rectangle first. Changing that order would
  // put the sid on the wrong shape and the colour slot tests would stop finding it.
  layer["shapes"][1]["c"]["sid"] = sid;
  return layer;
}

// Only some of these layers make slots. The text without a sid makes none, "mixed" is used for
// both a text and a colour and so appears in neither list, and "short" has two colour components
// instead of three.
TEST(LottieSanitizer, FindsTextAndColourSlotsAndFonts) {
  json::Value doc = composition(100, 100, {text_layer("title", "A", "Hello"), text_layer("", "B", "x"),
                                           fill_layer("bg", {1, 0, 0.5}), fill_layer("fg", {0, 1, 0}),
                                           text_layer("mixed", "A", "y"), fill_layer("mixed", {0, 0, 1}),
                                           fill_layer("short", {0, 0})});
  // A value in the document's own slot table wins over the one in the layer: "fg" is green in its
  // layer but is expected as 0, 0, 255.
  doc["slots"] = {{"fg", {{"p", {{"a", 0}, {"k", {0, 0, 1}}}}}}};
  // Glyphs name a family while text styles name a font, and the font list links the two: A belongs
  // to Fa, which has a glyph here, and B belongs to Fb, which has none. One glyph is enough to
  // take A off the required list, although A also sets "Hello".
  doc["chars"] = {{{"ch", "x"}, {"fFamily", "Fa"}}};
  doc["fonts"] = {{"list", {{{"fName", "A"}, {"fFamily", "Fa"}, {"origin", 0}}, {{"fName", "B"}, {"fFamily", "Fb"}}}}};
  testing::MapResolver resolver;
  auto r = sanitize_lottie_document(doc.dump(), resolver);
  ASSERT_TRUE(r.ok()) << r.error().message;
  ASSERT_EQ(r->text_slots.size(), 1u);
  EXPECT_EQ(r->text_slots[0].sid, "title");
  EXPECT_EQ(r->text_slots[0].text, "Hello");
  // The slot keeps the text property without its sid.
  EXPECT_FALSE(r->text_slots[0].value.contains("sid"));
  ASSERT_EQ(r->colour_slots.size(), 2u);
  // Components are scaled to 0..255 and rounded: 0.5 * 255 = 127.5 becomes 128.
  EXPECT_EQ(r->colour_slots[0], (LottieColourSlot{"bg", 255, 0, 128}));
  EXPECT_EQ(r->colour_slots[1], (LottieColourSlot{"fg", 0, 0, 255}));
  // A's glyphs travel in the document; B needs a registered font.
  EXPECT_EQ(r->required_fonts, std::vector<std::string>{"B"});
}

}  // namespace
}  // namespace vexlo::lottie

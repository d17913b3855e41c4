// Built-in fonts: the manifest's families and faces against the files set-up
// laid out, name and weight matching, the ASS override, and every family
// drawn by FFmpeg's subtitles filter from the font folder.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "../core/tool_run.h"
#include "vexlo/core/digest.h"
#include "vexlo/nle/resources/builtin_fonts.h"

namespace vexlo::nle {

using vexlo::nle::resources::builtin_font_ass_override;
using vexlo::nle::resources::builtin_font_face;
using vexlo::nle::resources::builtin_font_families;
using vexlo::nle::resources::builtin_font_manifest;
using vexlo::nle::resources::builtin_fonts_dir;
using vexlo::nle::resources::lookup_builtin_font_family;
using vexlo::nle::resources::nearest_builtin_font_weight;
using vexlo::nle::resources::normalize_font_family_name;
using vexlo::nle::resources::read_builtin_font_families;

namespace {

using testing::run_tool;
using testing::scratch_dir;
using testing::slurp;
using testing::spit;

json::Value parse(const char* text) { return json::Value::parse(text); }

TEST(BuiltinFonts, ManifestFamiliesAndFaceFiles) {
  // The families keep the manifest's order, which the first and last names pin down.
  const auto& families = builtin_font_families();
  ASSERT_EQ(families.size(), 20u);
  EXPECT_EQ(families.front().family, "Manrope");
  EXPECT_EQ(families.back().family, "Pacifico");
  const auto manifest = json::Value::parse(builtin_font_manifest());
  EXPECT_EQ(manifest.at("schemaVersion"), 1);
  const auto dir = builtin_fonts_dir();
  ASSERT_TRUE(dir) << "fonts are laid out by scripts/setup.sh";
  // Counted so that a manifest with missing or empty face lists cannot pass merely because the
  // loops had nothing to check.
  std::size_t faces = 0;
  for (const auto& entry : manifest.at("fonts")) {
    EXPECT_TRUE(std::filesystem::is_regular_file(*dir / entry.at("licenseFile").get<std::string>()));
    for (const auto& [weight, face] : entry.at("faces").items()) {
      ++faces;
      const std::string bytes = slurp(*dir / face.at("file").get<std::string>());
      // The size is checked beside the digest, so a cut-off file shows up as such in the output.
      EXPECT_EQ(bytes.size(), face.at("bytes").get<std::size_t>()) << face.at("file");
      EXPECT_EQ(sha256_hex(bytes), face.at("sha256")) << face.at("file");
    }
  }
  // Equals the number of weights listed in the rows of FamilyRecordsDescribeTheirFaces, one face
  // for each weight of each family.
  EXPECT_EQ(faces, 70u);
}

// Whether a TrueType file carries variation axes: its table directory
// names an "fvar" table.
bool variable_face(const std::string& ttf) {
  // The table directory's header takes 12 bytes; anything shorter has no table records to read.
  if (ttf.size() < 12) return false;
  // Goes through unsigned char because a plain char of 0x80 or more may be negative and would
  // spoil the number put together below.
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(ttf[i]); };
  // The table count is a 16-bit big-endian number at offset 4: bytes 0 and 18 give 18 tables.
  const std::size_t tables = byte(4) << 8 | byte(5);
  // Records are 16 bytes each and start with a four-letter tag. The second condition keeps the tag
  // inside the file when the count promises more than there is: record 2 starts at byte 44 and
  // needs at least 48 bytes.
  for (std::size_t i = 0; i < tables && 12 + 16 * i + 4 <= ttf.size(); ++i)
    if (ttf.compare(12 + 16 * i, 4, "fvar") == 0) return true;
  return false;
}

// Every family's category, weights and variable weight range as the
// program describes them, and each face file variable exactly when its
// family says so.
TEST(BuiltinFonts, FamilyRecordsDescribeTheirFaces) {
  // The rows stand in the manifest's order and are matched by position, so a family added or moved
  // there needs the same change here.
  const struct {
    const char* family;
    const char* category;
    std::vector<int> weights;
    const char* variable_weight;  // none for static faces
  } rows[] = {
      {"Manrope", "sans", {400, 500, 600, 700, 800}, nullptr},
      {"Geologica", "sans", {400, 600, 700, 800, 900}, nullptr},
      {"Golos Text", "sans", {400, 600, 700, 800, 900}, nullptr},
      {"Inter Tight", "sans", {400, 600, 700, 800, 900}, nullptr},
      {"Montserrat", "sans", {400, 600, 700, 800, 900}, nullptr},
      {"Nunito", "sans", {400, 600, 700, 800, 900}, nullptr},
      {"Onest", "sans", {400, 500, 600, 700, 800, 900}, nullptr},
      {"Rubik", "sans", {400, 600, 700, 800, 900}, nullptr},
      {"Comfortaa", "display", {400}, "300 700"},
      {"Dela Gothic One", "display", {400}, nullptr},
      {"Oswald", "display", {400, 500, 600, 700}, nullptr},
      {"Rubik Mono One", "display", {400}, nullptr},
      {"Russo One", "display", {400}, nullptr},
      {"Tektur", "display", {400, 600, 700, 800, 900}, nullptr},
      {"Unbounded", "display", {400, 600, 700, 800, 900}, nullptr},
      {"Cormorant", "serif", {400, 500, 600, 700}, nullptr},
      {"Playfair Display", "serif", {400}, "400 900"},
      {"Yeseva One", "serif", {400}, nullptr},
      {"Caveat", "script", {400, 500, 600, 700}, nullptr},
      {"Pacifico", "script", {400}, nullptr},
  };
  const auto manifest = json::Value::parse(builtin_font_manifest());
  const auto& fonts = manifest.at("fonts");
  // Stops the test on a mismatch, because the loop below uses one index for both lists.
  ASSERT_EQ(fonts.size(), std::size(rows));
  const auto dir = builtin_fonts_dir();
  ASSERT_TRUE(dir) << "fonts are laid out by scripts/setup.sh";
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    const auto& row = rows[i];
    const auto& entry = fonts.at(i);
    EXPECT_EQ(entry.at("family"), row.family);
    EXPECT_EQ(entry.at("category"), row.category) << row.family;
    EXPECT_EQ(entry.at("weights").get<std::vector<int>>(), row.weights) << row.family;
    // For a static family the key must be absent, not merely empty, which is why its value is read
    // only under the condition below.
    EXPECT_EQ(entry.contains("variableWeight"), row.variable_weight != nullptr) << row.family;
    if (row.variable_weight) {
      EXPECT_EQ(entry.at("variableWeight"), row.variable_weight) << row.family;
    }
    // Only Manrope has this key. The std::string makes the comparison one of text and not of
    // pointers.
    EXPECT_EQ(entry.contains("documentFaces"), std::string(row.family) == "Manrope") << row.family;
    // A variable family still lists a single weight, 400, and the one file behind it must hold the
    // axes; a static family may have no file with them.
    for (const auto& [weight, face] : entry.at("faces").items())
      EXPECT_EQ(variable_face(slurp(*dir / face.at("file").get<std::string>())), row.variable_weight != nullptr)
          << face.at("file");
  }
}

TEST(BuiltinFonts, ReadingSkipsBadEntries) {
  // Four entries are dropped whole: a hyphen in the name, a weight list with nothing usable left,
  // a name that is not a string, and no weights at all.
  const auto families = read_builtin_font_families(R"({"fonts":[
      {"family":"Good One","weights":[900,400.0,400,50,1000,-1,400]},
      {"family":"Bad-Name","weights":[400]},
      {"family":"Empty","weights":[400.0]},
      {"family":7,"weights":[400]},
      {"family":"NoWeights"}]})");
  ASSERT_EQ(families.size(), 1u);
  EXPECT_EQ(families[0].family, "Good One");
  // Of the seven weights, 400.0 goes because it is not an integer, and 50, 1000 and -1 because
  // they are out of range. The rest is sorted, and the repeated 400 is kept.
  EXPECT_EQ(families[0].weights, (std::vector<std::uint32_t>{400, 400, 900}));
  // Text that does not parse, or a fonts value that is not an array, gives an empty list and no
  // exception.
  EXPECT_TRUE(read_builtin_font_families("not json").empty());
  EXPECT_TRUE(read_builtin_font_families(R"({"fonts":{}})").empty());
}

TEST(BuiltinFonts, NamesAndWeights) {
  // Letter case does not matter, but the whole name must match: a longer name that begins with a
  // known family is not found. From a comma-separated list the first name is taken, without its
  // quotes and spaces.
  EXPECT_EQ(lookup_builtin_font_family("montserrat")->family, "Montserrat");
  EXPECT_FALSE(lookup_builtin_font_family("Montserrat Alternates"));
  EXPECT_EQ(lookup_builtin_font_family("'Playfair Display', serif")->family, "Playfair Display");
  EXPECT_EQ(lookup_builtin_font_family("  \"Golos Text\" , sans-serif")->family, "Golos Text");
  // Quotes are stripped layer by layer, not just the outer pair.
  EXPECT_EQ(normalize_font_family_name("\"'x'\""), "x");

  struct Case {
    const char* style;
    const char* tag;
  };
  // The weight goes to the nearest one the family has: 760 is 40 from 800 and 60 from 700, so it
  // becomes 800. A missing weight, or one given as a string, counts as 700. An unknown or missing
  // family gives an empty tag, which leaves the style's own font in force.
  const Case cases[] = {
      {R"({"fontFamily":"Onest","fontWeight":760})", "\\fnOnest\\b800"},
      {R"({"fontFamily":"Onest","fontWeight":40})", "\\fnOnest\\b400"},
      {R"({"fontFamily":"Onest"})", "\\fnOnest\\b700"},
      {R"({"fontFamily":"Onest","fontWeight":"900"})", "\\fnOnest\\b700"},
      {R"({"fontFamily":"Pacifico","fontWeight":900})", "\\fnPacifico\\b400"},
      {R"({"fontFamily":"montserrat","fontWeight":800})", "\\fnMontserrat\\b800"},
      {R"({"fontFamily":"Manrope","fontWeight":950})", "\\fnManrope\\b800"},
      {R"({"fontFamily":"Arial","fontWeight":400})", ""},
      {R"({"fontWeight":400})", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(builtin_font_ass_override(parse(c.style)), c.tag) << c.style;

  // Oswald has 400 to 700 in steps of 100. 550 lies midway between 500 and 600 and goes to the
  // heavier, while 950 is held to the top weight.
  EXPECT_EQ(nearest_builtin_font_weight(parse(R"({"extendedStyle":true,"fontFamily":"Oswald"})"), 550), 600u);
  EXPECT_EQ(nearest_builtin_font_weight(parse(R"({"extendedStyle":true,"fontFamily":"Oswald"})"), 950), 700u);
  // Without extendedStyle set to true, or with a family that is not built in, the weight comes
  // back unchanged. The override above needs no such flag to pick a weight.
  EXPECT_EQ(nearest_builtin_font_weight(parse(R"({"fontFamily":"Oswald"})"), 550), 550u);
  EXPECT_EQ(nearest_builtin_font_weight(parse(R"({"extendedStyle":false,"fontFamily":"Oswald"})"), 550), 550u);
  EXPECT_EQ(nearest_builtin_font_weight(parse(R"({"extendedStyle":true,"fontFamily":"Arial"})"), 550), 550u);
}

// A caption's face: the family's weight nearest the one asked, by the
// manifest's file names; a face whose file would lie outside the folder is
// refused.
TEST(BuiltinFonts, FaceNearestTheWeightAskedByItsFile) {
  struct Case {
    const char* family;
    std::int64_t weight;
    const char* file;  // "" for none
    std::uint32_t chosen;
  };
  // The name goes through the same cleaning as in the lookup, so a quoted lower-case list finds
  // Oswald. Manrope at 650 is a tie between 600 and 700 and takes the heavier; 100 rises to 400,
  // its lightest.
  const Case cases[] = {
      {"Oswald", 700, "Oswald-Bold.ttf", 700}, {"'oswald', sans-serif", 950, "Oswald-Bold.ttf", 700},
      {"Manrope", 100, "Manrope-Regular.ttf", 400}, {"Manrope", 650, "Manrope-Bold.ttf", 700},
      {"Arial", 700, "", 0}, {"", 700, "", 0},
  };
  for (const Case& c : cases) {
    const auto face = builtin_font_face(builtin_font_manifest(), c.family, c.weight);
    EXPECT_EQ(face ? face->file : "", c.file) << c.family << " " << c.weight;
    if (face) {
      EXPECT_EQ(face->weight, c.chosen) << c.family << " " << c.weight;
    }
  }
  const char* outside = R"({"fonts":[{"family":"Evil","weights":[400],"faces":{"400":{"file":"../x.ttf"}}}]})";
  EXPECT_FALSE(builtin_font_face(outside, "Evil", 400));
  // The counterpart to the refusal above: the entry has the same shape but a plain file name, so
  // the path alone decides. The result carries the manifest's spelling of the name, and 900 falls
  // to the only weight there is.
  const char* fine = R"({"fonts":[{"family":"Fine","weights":[400],"faces":{"400":{"file":"Fine.ttf"}}}]})";
  EXPECT_EQ(builtin_font_face(fine, "fine", 900)->family, "Fine");
}

// Hours and minutes are fixed at zero, so this holds only below 6000 centiseconds. 195 gives
// 0:00:01.95, the latest time used here.
std::string ass_time(int centiseconds) {
  char text[32];
  std::snprintf(text, sizeof text, "0:00:%02d.%02d", centiseconds / 100, centiseconds % 100);
  return text;
}

// One line per family, each on its own frame, drawn once with the font
// folder and once without it (where the system's fallback font draws it):
// every family must draw differently from its fallback.
TEST(BuiltinFonts, EveryFamilyDrawsFromTheFontFolder) {
  const auto fonts = builtin_fonts_dir();
  ASSERT_TRUE(fonts);
  const auto& families = builtin_font_families();
  const auto dir = scratch_dir("fonts");
  // The default style names a font that does not exist, so a line whose override had no effect
  // would be drawn in the fallback font in both runs and fail the comparison.
  std::string ass =
      "[Script Info]\nScriptType: v4.00+\nPlayResX: 320\nPlayResY: 60\n\n[V4+ Styles]\nFormat: Name, Fontname, "
      "Fontsize, PrimaryColour, Bold, Alignment, MarginL, MarginR, MarginV\nStyle: Default,NoSuchFamilyVexlo,40,"
      "&H00FFFFFF,0,5,0,0,0\n\n[Events]\nFormat: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, "
      "Text\n";
  for (std::size_t i = 0; i < families.size(); ++i) {
    const int start = i == 0 ? 0 : static_cast<int>(i) * 10 - 5;
    // 400 is a weight that every built-in family has, so the tag never moves to another one.
    const std::string tag =
        builtin_font_ass_override(json::Value{{"fontFamily", families[i].family}, {"fontWeight", 400}});
    ass += "Dialogue: 0," + ass_time(start) + "," + ass_time(static_cast<int>(i) * 10 + 5) + ",Default,,0,0,0,,{" +
           tag + "}Hamburgefonstiv\n";
  }
  spit(dir / "line.ass", ass);
  // Gray output has one byte per pixel, so a frame is 19'200 bytes and frame i starts at frame *
  // i.
  const std::size_t frame = 320 * 60;
  // Both runs differ only in the options added to the subtitles filter, so a difference between
  // the pictures comes from the fonts. Twenty families make a 2 s clip of 20 frames.
  auto render = [&](const std::string& options) {
    auto run = run_tool({"ffmpeg", "-nostdin", "-v", "error", "-f", "lavfi", "-i",
                         "color=black:s=320x60:r=10:d=" + std::to_string(families.size() / 10.0), "-vf",
                         "subtitles=" + (dir / "line.ass").string() + options, "-frames:v",
                         std::to_string(families.size()), "-f", "rawvideo", "-pix_fmt", "gray", "-"},
                        dir);
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.out.size(), frame * families.size());
    return run.out;
  };
  const std::string own = render(":fontsdir=" + fonts->string());
  // Without the folder a family can be found only among the system's fonts, so the comparison
  // relies on the families not being installed there.
  const std::string fallback = render("");
  ASSERT_EQ(own.size(), fallback.size());
  for (std::size_t i = 0; i < families.size(); ++i) {
    const std::string a = own.substr(frame * i, frame);
    // The background is black, which is zero in gray, so a frame of zeros means that no text was
    // drawn.
    EXPECT_TRUE(a != std::string(frame, '\0')) << families[i].family << " draws nothing";
    // Compared with the same frame of the other run, which has the same text and timing.
    EXPECT_TRUE(a != fallback.substr(frame * i, frame)) << families[i].family << " draws in the fallback font";
  }
}

}  // namespace
}  // namespace vexlo::nle

// The checks every render request passes before anything starts: size and
// rate, output paths, parameter text; and the render hash of a request
// worked out without rendering.
#include <gtest/gtest.h>

#include <fstream>

#include "../../src/nle/motion/src/html_engine.h"
#include "../../src/nle/motion/src/render_request.h"
#include "motion_fixture.h"
#include "vexlo/nle/motion/frame_preview.h"
#include "vexlo/nle/motion/render_job.h"

namespace vexlo::nle::motion {
namespace {

using namespace testing;

// Compares the printed form, so that the code in front of the message is checked too.
std::string told(const Error& e) { return printed_motion_error(e); }

TEST(RenderRequestChecks, SizeAndRate) {
  struct Case {
    std::uint32_t w, h, n, d;
    const char* refusal;  // nothing: passes
  };
  // The limits themselves pass: 4096x4096 at 240 fps, and 2x2 at 1 fps. Range is checked before
  // evenness, which is why 0x1080 is out of range while 1x1 gets the evenness text. The rate is
  // taken as a quotient: 30000/1001 passes, 1/2 is below 1 and fails, and a zero on either side is
  // refused.
  const Case cases[] = {
      {4096, 4096, 240, 1, nullptr},
      {2, 2, 1, 1, nullptr},
      {1920, 1080, 30000, 1001, nullptr},
      {4098, 4096, 30, 1, "MOTION_INVALID_REQUEST: size 4098x4096 out of range"},
      {8192, 8192, 30, 1, "MOTION_INVALID_REQUEST: size 8192x8192 out of range"},
      {0, 1080, 30, 1, "MOTION_INVALID_REQUEST: size 0x1080 out of range"},
      {1920, 0, 30, 1, "MOTION_INVALID_REQUEST: size 1920x0 out of range"},
      {1, 1, 30, 1, "MOTION_INVALID_REQUEST: size 1x1 must be even (4:2:0 preview)"},
      {1921, 1080, 30, 1, "MOTION_INVALID_REQUEST: size 1921x1080 must be even (4:2:0 preview)"},
      {1920, 1080, 1, 2, "MOTION_INVALID_REQUEST: fps 1/2 out of range"},
      {1920, 1080, 241, 1, "MOTION_INVALID_REQUEST: fps 241/1 out of range"},
      {1920, 1080, 0, 1, "MOTION_INVALID_REQUEST: fps 0/1 out of range"},
      {1920, 1080, 30, 0, "MOTION_INVALID_REQUEST: fps 30/0 out of range"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + "@" + std::to_string(c.n) + "/" + std::to_string(c.d));
    auto checked = check_render_size_and_rate(c.w, c.h, c.n, c.d);
    if (c.refusal == nullptr) {
      EXPECT_TRUE(checked.ok()) << told(checked.error());
    } else {
      // Must stop the test here, because reading the error of a successful result makes no sense.
      ASSERT_FALSE(checked.ok());
      EXPECT_EQ(told(checked.error()), c.refusal);
    }
  }
}

TEST(RenderRequestChecks, OutputPaths) {
  const stdfs::path root = scratch("output-paths");
  const std::string r = root.string();
  struct Case {
    std::string master, preview, refusal;  // empty refusal: passes
  };
  // Extensions are compared without regard to case but as a whole, so ".web" and ".movie" fail
  // although they resemble the right ones. A bare file name is refused for lacking a parent
  // folder. Each row with folders uses its own, so what one row creates cannot help another.
  const Case cases[] = {
      {r + "/a/master.mov", r + "/a/preview.webm", ""},
      {r + "/b/MASTER.MOV", r + "/b/preview.WebM", ""},
      {r + "/c/master.mp4", r + "/c/preview.webm", "MOTION_INVALID_REQUEST: " + r + "/c/master.mp4 must have a .mov extension"},
      {r + "/d/master", r + "/d/preview.webm", "MOTION_INVALID_REQUEST: " + r + "/d/master must have a .mov extension"},
      {r + "/e/master.mov", r + "/e/preview.web", "MOTION_INVALID_REQUEST: " + r + "/e/preview.web must have a .webm extension"},
      {r + "/f/master.movie", r + "/f/preview.webm", "MOTION_INVALID_REQUEST: " + r + "/f/master.movie must have a .mov extension"},
      {"clip.mov", r + "/g/preview.webm", "MOTION_INVALID_REQUEST: clip.mov has no parent folder"},
      {r + "/h/master.mov", "preview.webm", "MOTION_INVALID_REQUEST: preview.webm has no parent folder"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.master + " " + c.preview);
    auto checked = check_output_paths(c.master, c.preview);
    if (c.refusal.empty()) {
      EXPECT_TRUE(checked.ok()) << told(checked.error());
      // The check does more than look: it creates the missing parent folder, which this test never
      // makes itself.
      EXPECT_TRUE(stdfs::is_directory(stdfs::path(c.master).parent_path()));
    } else {
      ASSERT_FALSE(checked.ok());
      EXPECT_EQ(told(checked.error()), c.refusal);
    }
  }
  // A parent that cannot be made is the system's refusal.
  std::ofstream(root / "file") << "x";
  // "file" is a regular file, so no folder can be made beneath it. The preview path is valid,
  // which leaves the master's folder as the only cause.
  auto blocked = check_output_paths(root / "file" / "sub" / "master.mov", root / "preview.webm");
  ASSERT_FALSE(blocked.ok());
  EXPECT_EQ(motion_error_kind(blocked.error()), MotionErrorKind::Io);
  // Only the start is compared, because the system's own wording after the colon differs between
  // platforms.
  EXPECT_TRUE(blocked.error().message.starts_with("create output folder " + r + "/file/sub: ")) << blocked.error().message;
}

// Builds a spec that passes the size and rate checks at 320x180 and 30 fps, leaving the folder and
// the params as the parts a test varies. Fields not set here keep their defaults.
MotionRenderSpec page_spec(const stdfs::path& folder, const std::string& params) {
  MotionRenderSpec spec;
  spec.sources.template_folder = folder;
  spec.sources.params_json = params;
  spec.width = 320;
  spec.height = 180;
  spec.fps_numerator = 30;
  spec.fps_denominator = 1;
  return spec;
}

TEST(RenderRequestChecks, RequestAndItsRenderHash) {
  const stdfs::path root = scratch("request-hash");
  const stdfs::path page = root / "page";
  stdfs::create_directories(page);
  std::ofstream(page / "index.html") << "<!doctype html><p>one</p>";
  // Refusals come before any file is read: a folder that is not there is
  // never looked at.
  struct Refused {
    std::uint32_t width;
    std::string params, refusal;
  };
  for (const Refused& c : {Refused{321, "{}", "MOTION_INVALID_REQUEST: size 321x180 must be even (4:2:0 preview)"},
                           Refused{320, "[1]", "MOTION_INVALID_REQUEST: params_json must be a JSON object"}}) {
    // The folder does not exist, so a check that read files first would give another error than
    // the expected one.
    MotionRenderSpec spec = page_spec(root / "absent", c.params);
    spec.width = c.width;
    auto checked = check_render_request(spec);
    ASSERT_FALSE(checked.ok());
    EXPECT_EQ(told(checked.error()), c.refusal);
    // Hashing runs the same checks and returns the same refusal, so an invalid request never gets
    // a hash.
    auto hashed = compute_request_render_hash(spec, 30);
    ASSERT_FALSE(hashed.ok());
    EXPECT_EQ(told(hashed.error()), c.refusal);
  }
  auto bad_json = check_render_request(page_spec(page, "{"));
  ASSERT_FALSE(bad_json.ok());
  // The part after the prefix is the JSON parser's own message and is left unchecked.
  EXPECT_TRUE(told(bad_json.error()).starts_with("MOTION_INVALID_REQUEST: params_json: ")) << told(bad_json.error());
  // Empty params text is accepted, unlike the array "[1]" above, which is valid JSON but not an
  // object.
  EXPECT_TRUE(check_render_request(page_spec(page, "")).ok());
  // The same request hashes the same; key order and spacing do not count,
  // a value, the frame count or a byte of a file does.
  auto hash = [&](const std::string& params, std::optional<std::uint32_t> frames) {
    auto h = compute_request_render_hash(page_spec(page, params), frames);
    EXPECT_TRUE(h.ok()) << told(h.error());
    return h.ok() ? *h : std::string();
  };
  const std::string first = hash(R"({"a":1,"b":2})", 30);
  // The length check also guards the equalities below: two failed hashes would both be empty and
  // compare equal.
  EXPECT_EQ(first.size(), 64u);
  EXPECT_EQ(hash(R"({"a":1,"b":2})", 30), first);
  EXPECT_EQ(hash(R"( { "b" : 2, "a" : 1 } )", 30), first);
  EXPECT_NE(hash(R"({"a":1,"b":3})", 30), first);
  EXPECT_NE(hash(R"({"a":1,"b":2})", 31), first);
  // Leaving the frame count out is a distinct input and does not hash like a count of 30.
  EXPECT_NE(hash(R"({"a":1,"b":2})", std::nullopt), first);
  // The new text has the same length as the old, so only a hash over the content can notice it.
  // This step comes after the other comparisons because it overwrites the page that they share.
  std::ofstream(page / "index.html") << "<!doctype html><p>onE</p>";
  EXPECT_NE(hash(R"({"a":1,"b":2})", 30), first);
  // Nothing was made beside the template.
  std::size_t entries = 0;
  for (auto it = stdfs::recursive_directory_iterator(root); it != stdfs::recursive_directory_iterator(); ++it) ++entries;
  // The two entries are the page folder and its index.html. A cache file, a staging folder or a
  // newly made "absent" folder would raise the count.
  EXPECT_EQ(entries, 2u);
}

// The page's request records, object or array form; an optional last
// field may be left off the array.
TEST(RenderRequestChecks, RequestRecordsReadBothForms) {
  struct Row {
    const char* text;
    std::string failure;  // empty: reads
    // Stands for the optional last field of whichever record is read: the maximum width for a
    // frame request, the base asset revision for a render request.
    std::optional<std::uint64_t> last;
  };
  // Array items are read by position: 7 of 8 are enough, null equals leaving the last one out, and
  // 6 or 9 are refused with different texts. The object form ignores unknown keys, such as "rate"
  // inside fps. Whole numbers must be written as such, so 1920.0 fails. A bad value is reported
  // ahead of missing fields: width -1 alone gives the value error, while width 1 alone gives the
  // missing templateId.
  const Row frames[] = {
      {R"(["t",{},320,180,[30,1],1000,5])", "", std::nullopt},
      {R"(["t",{},320,180,[30,1],1000,5,null])", "", std::nullopt},
      {R"(["t",{},320,180,[30,1],1000,5,64])", "", 64},
      {R"({"templateId":"t","params":null,"width":320,"height":180,"fps":{"numerator":30,"denominator":1,"rate":2},
           "durationUs":1000,"timeUs":5})", "", std::nullopt},
      {R"(["t",{},320,180,[30,1],1000])", "invalid length 6, expected struct NleMotionFrameRequest with 8 elements", std::nullopt},
      {R"(["t",{},320,180,[30,1],1000,5,64,0])", "invalid length 9, expected fewer elements in array", std::nullopt},
      {R"(["t",{},320,180,[30],1000,5])", "invalid length 1, expected struct NleMotionFps with 2 elements", std::nullopt},
      {R"(["t",{},1920.0,180,[30,1],1000,5])", "invalid type: floating point `1920.0`, expected u32", std::nullopt},
      {R"({"width":-1})", "invalid value: integer `-1`, expected u32", std::nullopt},
      {R"({"width":1})", "missing field `templateId`", std::nullopt},
  };
  for (const Row& row : frames) {
    // Parsing and reading are separate steps. The row texts are all valid JSON, so each refusal
    // comes from reading the record.
    auto read = json::read_value<NleMotionFrameRequest>(json::parse_value(row.text).value());
    EXPECT_EQ(read.ok() ? "" : read.error().message, row.failure) << row.text;
    if (read.ok()) {
      EXPECT_EQ(read->max_width, row.last) << row.text;
    }
  }
  // The forms may be mixed: the object row carries its fps as an array. Its timeUs and maxWidth
  // are unknown to a render request and are dropped, so the revision stays unset instead of taking
  // the 9.
  const Row renders[] = {
      {R"(["/p.vexlo","a","t",{},320,180,[30,1],1000])", "", std::nullopt},
      {R"(["/p.vexlo","a","t",{},320,180,[30,1],1000,7])", "", 7},
      {R"({"projectPath":"/p.vexlo","assetId":"a","templateId":"t","params":{},"width":320,"height":180,
           "fps":[30,1],"durationUs":1000,"timeUs":5,"maxWidth":9})", "", std::nullopt},
      {R"(["/p.vexlo","a","t",{},320,180,[30,1]])", "invalid length 7, expected struct NleMotionRenderRequest with 9 elements",
       std::nullopt},
  };
  for (const Row& row : renders) {
    auto read = json::read_value<NleMotionRenderRequest>(json::parse_value(row.text).value());
    EXPECT_EQ(read.ok() ? "" : read.error().message, row.failure) << row.text;
    if (read.ok()) {
      EXPECT_EQ(read->base_asset_revision, row.last) << row.text;
    }
  }
}


// The templates folder's shared fonts go to every HTML template; its shared
// runtime only to one without a `_runtime` of its own. A template's own font
// under a shared font's name collides.
TEST(RenderRequestChecks, SharedFoldersOfAnHtmlTemplate) {
  const stdfs::path templates = scratch("shared-folders");
  write_file(templates / "_fonts" / "shared.ttf", "font");
  write_file(templates / "_runtime" / "shared.js", "runtime");
  struct Row {
    const char* id;
    // Written under the template's own folder with the content "own", which differs from that of
    // the shared files.
    std::vector<const char*> own;  // files besides index.html
    std::vector<std::string> fonts, runtime;
    std::string refusal;  // empty: planned
  };
  // The planned lists name shared files only: "own-font" adds a font, yet the list still holds
  // just the shared one. Having any `_runtime` file drops the shared runtime entirely, even though
  // own.js and shared.js do not clash. Fonts collide by relative name, here with different
  // contents on each side.
  const Row rows[] = {
      {"plain", {}, {"_fonts/shared.ttf"}, {"_runtime/shared.js"}, ""},
      {"own-font", {"_fonts/own.ttf"}, {"_fonts/shared.ttf"}, {"_runtime/shared.js"}, ""},
      {"own-runtime", {"_runtime/own.js"}, {"_fonts/shared.ttf"}, {}, ""},
      {"same-font", {"_fonts/shared.ttf"}, {}, {}, "MOTION_TEMPLATE: font _fonts/shared.ttf collides with a template file"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.id);
    write_file(templates / row.id / "index.html", "<!doctype html><p>page</p>");
    for (const char* file : row.own) write_file(templates / row.id / file, "own");
    // Filled in by hand, as no manifest is involved: 30 frames at 30 fps make one second.
    ValidatedMotionRequest request;
    request.params_json = "{}";
    request.width = 320;
    request.height = 180;
    request.fps_numerator = 30;
    request.fps_denominator = 1;
    request.frame_count = 30;
    auto plan = prepare_html_render(templates, templates / row.id, request);
    if (!row.refusal.empty()) {
      ASSERT_FALSE(plan.ok());
      EXPECT_EQ(plan.error().message, row.refusal);
      // A refused plan has no assets to compare, so the row ends here.
      continue;
    }
    ASSERT_TRUE(plan.ok()) << plan.error().message;
    // Reduces the planned files to their names. The comparison below is exact, so an extra file
    // fails just as a missing one does.
    auto names = [](const std::vector<MotionAssetFile>& files) {
      std::vector<std::string> out;
      for (const MotionAssetFile& f : files) out.push_back(f.name);
      return out;
    };
    EXPECT_EQ(names(plan->assets.font_files), row.fonts);
    EXPECT_EQ(names(plan->assets.runtime_files), row.runtime);
  }
}

}  // namespace
}  // namespace vexlo::nle::motion

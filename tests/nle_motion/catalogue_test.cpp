// The template list over fixture folders: order, what is left out and the
// one event recorded for each broken template.
#include <gtest/gtest.h>

#include <sstream>

#include "motion_fixture.h"
#include "vexlo/nle/motion/catalogue.h"
#include "vexlo/runtime/diagnostics.h"

namespace vexlo::nle::motion {
namespace {

using namespace testing;

// Reads the session's event log afresh on each call and gives an empty list when there is no
// session folder. Parsing runs without exceptions, so a line that is not valid JSON yields no
// object and is skipped.
std::vector<json::Value> invalid_events() {
  std::vector<json::Value> out;
  auto folder = runtime::diagnostics_session_folder();
  if (!folder) return out;
  std::istringstream in(read_file(stdfs::path(*folder) / "events.jsonl"));
  for (std::string line; std::getline(in, line);) {
    auto record = json::Value::parse(line, nullptr, false);
    if (record.is_object() && record.value("component", "") == "nle" && record.value("event", "") == "motion-template-invalid")
      out.push_back(record["data"]);
  }
  return out;
}

std::vector<std::string> ids(const std::vector<MotionTemplateSummary>& list) {
  std::vector<std::string> out;
  for (const auto& s : list) out.push_back(s.id);
  return out;
}

TEST(MotionTemplateCatalogue, FolderBesideTheProgram) {
  const stdfs::path program = scratch("program");
  EXPECT_FALSE(motion_templates_dir_in(program));
  stdfs::create_directories(program / "resources" / "motion-templates");
  EXPECT_EQ(motion_templates_dir_in(program), program / "resources" / "motion-templates");
  // The link is made while resources/motion-templates still exists, which shows that
  // motion-templates directly beside the program wins. It also shows that this top folder may
  // itself be a link, unlike a single template's folder in the list.
  stdfs::create_directories(program / "elsewhere");
  stdfs::create_directory_symlink(program / "elsewhere", program / "motion-templates");
  EXPECT_EQ(motion_templates_dir_in(program), program / "motion-templates");
  EXPECT_EQ(motion_templates_missing().message, "MOTION_TEMPLATE: bundled motion templates are missing");
}

TEST(MotionTemplateCatalogue, ListsSortedAndLeavesBrokenOnesOut) {
  runtime::init_runtime_diagnostics();
  const stdfs::path root = scratch("catalogue");
  stdfs::create_directories(root / "_runtime");
  stdfs::create_directories(root / "_fonts");
  EXPECT_TRUE(list_motion_templates(root).empty());
  EXPECT_TRUE(list_motion_templates(root / "missing").empty());
  // The log belongs to the whole session, so only events past this count come from the folders
  // written below.
  const std::size_t before = invalid_events().size();
  // b is written before a-1, so the expected order cannot come from the order of creation.
  write_template(root, "b", html_manifest("b"));
  write_template(root, "a-1", lottie_manifest("a-1"));
  // Upper and _reserved have manifests that match their folders, yet they are left out by name
  // alone and record no event. That leaves four events: renamed, huge, linked and plain-file.
  write_template(root, "Upper", html_manifest("Upper"));
  write_template(root, "_reserved", html_manifest("_reserved"));
  write_template(root, "renamed", html_manifest("other"));
  write_template(root, "huge", html_manifest("huge"));
  // One byte over the limit, and nothing but spaces: the error must speak of the size, not of bad
  // JSON.
  write_file(root / "huge" / "manifest.json", std::string(kMaxManifestBytes + 1, ' '));
  // The target b is a good template, so the refusal is about the link itself and comes before its
  // manifest id is compared.
  stdfs::create_directory_symlink(root / "b", root / "linked");
  write_file(root / "plain-file", "x");
  const auto list = list_motion_templates(root);
  EXPECT_EQ(ids(list), (std::vector<std::string>{"a-1", "b"}));
  EXPECT_EQ(list[0].engine, "lottie");
  const std::vector<json::Value> events = invalid_events();
  ASSERT_EQ(events.size(), before + 4);
  std::map<std::string, std::string> errors;
  // Keyed by template name, so the checks do not depend on the order in which the folder was read.
  for (std::size_t i = before; i < events.size(); ++i) errors[events[i].at("template")] = events[i].at("error");
  EXPECT_EQ(errors["renamed"], "MOTION_TEMPLATE: renamed: manifest id differs from its folder");
  EXPECT_EQ(errors["huge"], "MOTION_TEMPLATE: huge: manifest is too large");
  EXPECT_EQ(errors["linked"], "MOTION_TEMPLATE: unknown template \"linked\"");
  EXPECT_EQ(errors["plain-file"], "MOTION_TEMPLATE: unknown template \"plain-file\"");
  // The answer: an array of entries, and no timing member where none is written.
  const std::string text = write_motion_template_list(list);
  EXPECT_TRUE(text.starts_with("[{\"id\":\"a-1\",\"version\":\"1.0.0\",\"engine\":\"lottie\""));
  EXPECT_EQ(text.find("timing"), std::string::npos);
}

TEST(MotionTemplateCatalogue, HtmlRenderInputFolders) {
  const stdfs::path root = scratch("html-input");
  const stdfs::path own = write_template(root, "own", html_manifest("own"));
  const stdfs::path shared = write_template(root, "shared", html_manifest("shared"));
  stdfs::create_directories(root / "_runtime");
  // A plain file named _runtime is enough to count as the template's own, and the shared folder is
  // then not handed over even though it exists.
  write_file(own / "_runtime", "its own");
  ValidatedMotionRequest request;
  request.params_json = "{}";
  request.width = 1920;
  request.height = 1080;
  request.fps_numerator = 30;
  request.fps_denominator = 1;
  const HtmlRenderInput with_own = assemble_html_render_input(root, own, request);
  EXPECT_FALSE(with_own.runtime_folder);
  // This test creates no _fonts folder itself; the path is given all the same.
  EXPECT_EQ(with_own.fonts_folder, root / "_fonts");
  const HtmlRenderInput with_shared = assemble_html_render_input(root, shared, request);
  EXPECT_EQ(with_shared.runtime_folder, root / "_runtime");
  EXPECT_EQ(with_shared.width, 1920u);
}

}  // namespace
}  // namespace vexlo::nle::motion

// The commands: the image chooser with a stand-in dialog in process, and the
// template list and the chooser's refusals through the program's command
// path (vexlo-devtool, beside which the build copies the templates).
#include <gtest/gtest.h>

#include <sys/inotify.h>
#include <unistd.h>

#include <cstdio>

#include "../commands/call_and_wait.h"
#include "../commands/quiet_host.h"
#include "../nle_packages/media_chooser_stand_in.h"
#include "motion_fixture.h"
#include "vexlo/commands/table.h"
#include "vexlo/commands/task_runtime.h"
#include "vexlo/jobs/job_registry.h"
#include "vexlo/media/local_media_registry.h"
#include "vexlo/nle/motion/motion_commands.h"
#include "vexlo/nle/packages/media_chooser.h"
#include "vexlo/app/program_states.h"

namespace vexlo::nle::motion {
namespace {

using namespace testing;

// Runs the chooser and frame commands through a real dispatcher, with only the dialog replaced.
// Member order matters: app is built from host, and dispatcher from table, app and runtime, so
// those must be declared first. The chooser and registry come later but are still ready when the
// constructor body stores them in states.
struct ChooseImage : ::testing::Test {
  ChooseImage() : app(host), runtime(1, 2), dispatcher(table, app, runtime) {
    register_nle_motion_commands(table, states, states, states, states, states);
    states.nle_media_chooser = chooser;
    states.media_registry = registry;
    vexlo::jobs::manage_nle_state(app, states, states);
  }
  // An image is always one file.
  ~ChooseImage() override { EXPECT_FALSE(chooser->several); }
  std::string call(const std::string& args) {
    return commands::testing::call_and_wait(dispatcher, "nle_motion_choose_image", args, "nle-editor");
  }
  commands::testing::QuietHost host;
  vexlo::app::ProgramStates states;
  commands::App app;
  commands::CommandTable table;
  commands::TaskRuntime runtime;
  commands::Dispatcher dispatcher;
  std::shared_ptr<nle::testing::MediaChooserStandIn> chooser = std::make_shared<nle::testing::MediaChooserStandIn>();
  std::vector<std::vector<std::string>>& offered = chooser->offered;
  std::vector<std::string>& answer = chooser->answer;
  std::shared_ptr<media::LocalMediaRegistry> registry = std::make_shared<media::LocalMediaRegistry>();
};

TEST_F(ChooseImage, TheFilterAndTheCheckOfTheChosenFile) {
  const stdfs::path dir = scratch("choose");
  // Only the signature is real, so a file that passes was judged by its leading bytes and not by
  // decoding the picture.
  write_file(dir / "logo.png", std::string("\x89PNG\r\n\x1a\n", 8) + "rest");
  write_file(dir / "fake.png", "\xFF\xD8\xFF jpeg bytes");
  write_file(dir / "photo.jpeg", "\xFF\xD8\xFF jpeg bytes");
  using Types = std::vector<std::string>;
  EXPECT_EQ(call("{}"), "null");  // cancelled
  EXPECT_EQ(offered.back(), (Types{"png", "jpg", "jpeg", "webp"}));
  EXPECT_EQ(call(R"({"accept":null})"), "null");
  EXPECT_EQ(offered.back(), (Types{"png", "jpg", "jpeg", "webp"}));
  answer = {dir.string() + "//logo.png"};
  // Four types are asked for and two are offered: gif is unsupported, the second png is dropped,
  // and the order is the program's own rather than the caller's. The path comes back as chosen,
  // double slash included.
  EXPECT_EQ(call(R"({"accept":["webp","png","gif","png"]})"), json::quote(dir.string() + "//logo.png"));
  EXPECT_EQ(offered.back(), (Types{"png", "webp"}));
  answer = {(dir / "photo.jpeg").string()};
  // The file has a supported extension and JPEG bytes, but jpg does not cover jpeg: the extension
  // must be among the types accepted in this call.
  EXPECT_EQ(call(R"({"accept":["jpg"]})"), "ERR MOTION_INVALID_PARAMS: image has an unsupported image extension");
  answer = {(dir / "fake.png").string()};
  // The name says PNG while the bytes start as a JPEG, so the extension alone is not enough.
  EXPECT_EQ(call("{}"), "ERR MOTION_INVALID_PARAMS: image is not a valid PNG image");
  // logo.gif was never written. The answer still speaks of its extension, so that check comes
  // before the file is read.
  answer = {(dir / "logo.gif").string()};
  EXPECT_EQ(call("{}"), "ERR MOTION_INVALID_PARAMS: image has an unsupported image extension");
  // No supported type: refused before any dialog.
  const std::size_t dialogs = offered.size();
  // Types match only as bare lower-case extensions, so PNG and image/png both count as
  // unsupported. An empty list accepts nothing, whereas a missing or null accept means all
  // supported types.
  for (const char* accept : {R"(["PNG"])", R"(["image/png"])", "[]"})
    EXPECT_EQ(call(std::string(R"({"accept":)") + accept + "}"),
              "ERR MOTION_INVALID_PARAMS: no supported image type is accepted");
  EXPECT_EQ(offered.size(), dialogs);
}

// A template's image the page names is read only when the person chose
// it: a picture never chosen, a missing one and a system file get one
// refusal, before anything is opened; the chosen one is drawn.
TEST_F(ChooseImage, AFrameReadsOnlyAChosenImage) {
  const stdfs::path dir = scratch("frame-images");
  const std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + "rest";
  write_file(dir / "private.png", png);
  // Both pictures hold the same bytes, so only the act of choosing can make their results differ.
  write_file(dir / "chosen.png", png);
  const auto frame = [&](const std::string& logo) {
    const json::Value request = {{"templateId", "logo-reveal"},
                                 {"params", {{"logo", logo}}},
                                 {"width", 1080},
                                 {"height", 1920},
                                 {"fps", {{"numerator", 30}, {"denominator", 1}}},
                                 {"durationUs", 4'000'000},
                                 {"timeUs", 0},
                                 {"maxWidth", 270}};
    return commands::testing::call_and_wait(dispatcher, "nle_motion_render_frame",
                                            json::Value{{"request", request}}.dump(), "nle-editor");
  };
  // Non-blocking, because the test hopes for an empty queue: a blocking read would then wait
  // forever.
  const int watch = ::inotify_init1(IN_NONBLOCK);
  ASSERT_GE(watch, 0);
  // The watch is added after the file is written, since that write opens the file too and would
  // count as an event. IN_OPEN reports an open even when no byte is read.
  ASSERT_GE(::inotify_add_watch(watch, (dir / "private.png").c_str(), IN_OPEN | IN_ACCESS), 0);
  // chosen.png is in this list as well: until the chooser has returned it, it is refused like the
  // others.
  for (const std::string& logo : {(dir / "private.png").string(), (dir / "missing.png").string(),
                                  std::string("/etc/shadow"), (dir / "chosen.png").string()}) {
    SCOPED_TRACE(logo);
    // One text for an existing, a missing and a system file, so the answer does not tell the page
    // which paths exist.
    EXPECT_EQ(frame(logo), "ERR MEDIA_SOURCE_UNADMITTED");
  }
  char events[4096];
  // With nothing queued the read returns -1; a single open or access would give a positive byte
  // count.
  EXPECT_LT(::read(watch, events, sizeof events), 0) << "the picture never chosen was opened";
  ::close(watch);
  answer = {(dir / "chosen.png").string()};
  // This call is all that changes between the refusal of chosen.png above and its success below.
  ASSERT_EQ(call("{}"), json::quote((dir / "chosen.png").string()));
  const std::string drawn = frame((dir / "chosen.png").string());
  // A refusal would start with ERR, so an opening brace is enough to tell that a frame came back;
  // the picture's content is not checked.
  EXPECT_TRUE(drawn.starts_with("{")) << drawn.substr(0, 200);
}

// Runs one command in a separate process and returns what it prints, without trailing newlines.
// The arguments are wrapped in single quotes for the shell, so they must not contain one. The exit
// status is not looked at: callers recognise a refusal by its text, which here has no ERR in
// front.
std::string devtool(const std::string& command, const std::string& args) {
  const std::string line = std::string(VEXLO_DEVTOOL) + " call " + command + " '" + args + "' 2>/dev/null";
  FILE* pipe = ::popen(line.c_str(), "r");
  std::string out;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  ::pclose(pipe);
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

TEST(MotionCommandsThroughTheProgram, ListAndRefusals) {
  const std::string text = devtool("nle_motion_list_templates", "{}");
  // Members in the list's order, as the program writes them.
  const std::vector<std::string> order = {"\"id\":", "\"version\":", "\"engine\":", "\"name\":", "\"description\":",
                                          "\"category\":", "\"defaultDurationMs\":", "\"minDurationMs\":",
                                          "\"maxDurationMs\":", "\"fps\":", "\"sizes\":", "\"anchor\":", "\"params\":"};
  // Each key is searched from where the previous one was found, so a key written too early is not
  // matched there. The raw text is used because the order of members is what is being tested.
  std::size_t at = 0;
  for (const std::string& key : order) {
    const std::size_t found = text.find(key, at);
    ASSERT_NE(found, std::string::npos) << key;
    at = found;
  }
  const json::Value list = json::Value::parse(text);
  std::vector<std::string> ids;
  for (const json::Value& entry : list) ids.push_back(entry.at("id"));
  EXPECT_EQ(ids, (std::vector<std::string>{"arrow-callout", "call-to-action", "countdown", "logo-reveal", "lower-third",
                                           "lower-third-photo", "quote-card", "title-card"}));
  // Checks both directions: the two lower-third templates must have timing, and the others must
  // not have the member at all.
  for (const json::Value& entry : list)
    EXPECT_EQ(entry.contains("timing"), entry.at("id") == "lower-third" || entry.at("id") == "lower-third-photo");
  // The type is refused before a dialog is opened, so this call needs nobody to answer one.
  EXPECT_EQ(devtool("nle_motion_choose_image", R"({"accept":["image/png"]})"),
            "MOTION_INVALID_PARAMS: no supported image type is accepted");
  // A preview frame of a shipped Lottie template at 640 wide.
  const json::Value frame = json::Value::parse(devtool(
      "nle_motion_render_frame",
      R"({"request":{"templateId":"lower-third","params":{"name":"Ada","accent":"#00ff00"},"width":1920,"height":1080,)"
      R"("fps":{"numerator":30,"denominator":1},"durationUs":5000000,"timeUs":2500000,"maxWidth":640}})"));
  // 1920 wide limited to 640 is a scale of one third, so 1080 becomes 360.
  EXPECT_EQ(frame.at("width"), 640);
  EXPECT_EQ(frame.at("height"), 360);
  EXPECT_EQ(frame.at("deterministic"), true);
  EXPECT_TRUE(frame.at("pngBase64").get<std::string>().starts_with("iVBORw0KGgo"));
  // An HTML template's frame comes from the headless browser.
  const json::Value html = json::Value::parse(devtool(
      "nle_motion_render_frame",
      R"({"request":{"templateId":"countdown","params":{},"width":1920,"height":1080,)"
      R"("fps":{"numerator":30,"denominator":1},"durationUs":3000000,"timeUs":0,"maxWidth":640}})"));
  EXPECT_EQ(html.at("width"), 640);
  EXPECT_EQ(html.at("height"), 360);
  EXPECT_TRUE(html.at("pngBase64").get<std::string>().starts_with("iVBORw0KGgo"));
  // A render needs the calling window's approved package.
  EXPECT_EQ(devtool("nle_motion_render",
                    R"({"request":{"projectPath":"/tmp/none.vexlo","assetId":"a1","templateId":"call-to-action",)"
                    R"("params":{},"width":1920,"height":1080,"fps":{"numerator":30,"denominator":1},"durationUs":2000000}})"),
            "MEDIA_OWNER_UNAVAILABLE");
}

}  // namespace
}  // namespace vexlo::nle::motion

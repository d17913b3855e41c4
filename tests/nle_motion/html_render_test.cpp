// HTML templates in the real headless Chromium: a render job from an
// approved package to a ProRes 4444 master and a VP9 preview with alpha,
// checked with ffprobe; preview frames from the warm browser; the
// template contract's refusal.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <signal.h>

#include <algorithm>
#include <cstdio>
#include <thread>
#include <fstream>
#include <functional>
#include <optional>

#include "../nle_jobs/package_fixture.h"
#include "../../src/nle/motion/src/html_engine.h"
#include "../../src/nle/motion/src/html_render.h"
#include "vexlo/nle/motion/catalogue.h"
#include "vexlo/nle/motion/frame_preview.h"
#include "vexlo/nle/motion/render_job.h"
#include "shipped_request.h"

namespace vexlo::nle::motion {

using vexlo::jobs::JobProgress;
using vexlo::jobs::is_terminal_phase;

namespace {

namespace stdfs = std::filesystem;

// The command's exit status is dropped, so a failing command shows only as missing text. A pipe
// that can't be opened gives an empty string, which the exact comparisons below, such as with
// "0\n", turn into a test failure.
std::string run(const std::string& command) {
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[4096];
  while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
  ::pclose(pipe);
  return out;
}

// -count_frames makes ffprobe decode the stream, so nb_read_frames is a real count and not a
// number taken from the container. The output is one key=value line for each field, without
// section headers. The path goes to the shell in single quotes, so it must not hold one itself.
std::string probe(const stdfs::path& file, const std::string& entries) {
  return run("ffprobe -v error -count_frames -select_streams v:0 -show_entries " + entries +
             " -of default=nw=1 '" + file.string() + "'");
}

// Adds nothing to the package fixture; it gives the render job tests a suite name of their own.
struct HtmlRender : nle::testing::PackageFixture {};

TEST_F(HtmlRender, RendersEachShippedTemplateToMasterAndPreview) {
  const stdfs::path package(root);
  int n = 0;
  // The size each template is asked for, written over the one in the shared request. One row is
  // portrait, so swapped width and height would show in the probe.
  struct Shipped {
    const char* id;
    std::uint32_t width, height;
  };
  for (const Shipped& t : {Shipped{"countdown", 1920, 1080}, Shipped{"logo-reveal", 1080, 1920},
                           Shipped{"lower-third-photo", 1920, 1080}, Shipped{"quote-card", 1920, 1080}}) {
    SCOPED_TRACE(t.id);
    // Four frames: two seconds (the shortest most of them allow) at two a second.
    NleMotionRenderRequest request =
        testing::shipped_request(root, std::string("html-") + std::to_string(++n), t.id, {2, 1}, 2'000'000);
    // The size has to be set before the job starts, since the request is passed on as it stands
    // then. The numbered request id keeps the four jobs of this loop apart.
    request.width = t.width;
    request.height = t.height;
    // Starting only hands back the job's id and backend; the render's outcome comes from
    // wait_terminal. The text after << is evaluated only when the assertion fails, so error()
    // isn't called on a good result.
    auto first = start_motion_render(app, states, states, states, nle::testing::kEditor, request);
    ASSERT_TRUE(first.ok()) << first.error().message;
    EXPECT_EQ(first->backend, "webview2-html");
    const JobProgress done = wait_terminal(first->job_id);
    ASSERT_EQ(done.phase, "completed") << done.error.value_or("");
    // The job's motion result goes through text, so its fields can be read here as a json::Value.
    const json::Value motion = json::Value::parse(done.motion->dump());
    // This one hash names all three files of a render: the master among the package's owned media,
    // and the preview and the metadata record in the motion cache.
    const std::string hash = motion.at("renderHash");
    const stdfs::path master = package / "media" / "owned" / ("motion-" + hash + ".mov");
    const stdfs::path preview = package / "cache" / "motion" / (hash + ".preview.webm");
    // ffprobe prints the fields in its own order, not in the order asked for: pix_fmt is second in
    // the request but comes after height in the answer. The expected text follows the printed
    // order. The "a" in yuva444p12le is the alpha plane, and four frames are two seconds at two a
    // second.
    EXPECT_EQ(probe(master, "stream=codec_name,pix_fmt,width,height,nb_read_frames"),
              "codec_name=prores\nwidth=" + std::to_string(t.width) + "\nheight=" + std::to_string(t.height) +
                  "\npix_fmt=yuva444p12le\nnb_read_frames=4\n");
    // VP9 in WebM carries alpha beside the main picture, so the stream's pixel format need not
    // show it. The alpha_mode tag is what tells a player that it is there.
    EXPECT_NE(probe(preview, "stream=codec_name:stream_tags=alpha_mode").find("alpha_mode=1"), std::string::npos);
    std::ifstream metadata(package / "cache" / "motion" / (hash + ".json"));
    const json::Value record = json::Value::parse(metadata);
    EXPECT_EQ(record.at("engine"), "html");
    EXPECT_EQ(record.at("frames"), 4);
    // The record's whole key list is compared, so a field added or dropped fails here even when
    // the values checked below still hold.
    std::vector<std::string> keys;
    for (const auto& [key, value] : record.items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"browserVersion", "captureMode", "deterministic", "engine", "frames",
                                              "paintTimeouts"}));
    // The browser's product and version, such as "HeadlessChrome/120.0.6099.224".
    EXPECT_NE(record.at("browserVersion").get<std::string>().find('/'), std::string::npos) << record.at("browserVersion");
    EXPECT_EQ(record.at("captureMode"), "DrawElement");
    EXPECT_EQ(record.at("deterministic"), true);
    EXPECT_EQ(record.at("paintTimeouts"), 0);
    // is_empty throws for a path that doesn't exist, so this also demands that the staging folder
    // itself is still there after the render.
    EXPECT_TRUE(stdfs::is_empty(package / "cache" / "motion" / "staging"));
    // The run's browser and encoders went with it.
    EXPECT_EQ(run("pgrep -f -- 'ffmpe[g] .*/\\.(master\\.mov|preview\\.webm)\\." + std::to_string(::getpid()) +
                  "-' | wc -l"),
              "0\n");
    // The same bracket trick for the browser, found by its user data folder. Session folders of
    // render jobs carry this process's id after "s-".
    EXPECT_EQ(run("pgrep -f -- '--user-data-dir=.*motion-webvie[w]/jobs/s-" + std::to_string(::getpid()) +
                  "-' | wc -l"),
              "0\n");
  }
  // Each render made its asset's proxy from the preview.
  std::size_t proxies = 0;
  // is_regular_file gives a bool, which adds one for each file and nothing for a folder. Four
  // renders must leave exactly four proxies.
  for (const auto& e : stdfs::directory_iterator(package / "cache" / "proxies")) proxies += e.is_regular_file();
  EXPECT_EQ(proxies, 4u);
}

// A cancel while frames are captured: "cancelled", no master, no preview,
// an empty staging folder and no browser of the run left.
TEST_F(HtmlRender, CancelWhileCapturingLeavesNothing) {
  // Thirty frames a second for ten seconds make 300 frames, so plenty of capturing is left when
  // the first progress is seen and the cancel goes in.
  const NleMotionRenderRequest request =
      testing::shipped_request(root, "count-2", "countdown", {30, 1}, 10'000'000);
  auto job = start_motion_render(app, states, states, states, nle::testing::kEditor, request);
  ASSERT_TRUE(job.ok()) << job.error().message;
  // Polls every 5 ms until the job is running and has completed something. A job that reaches a
  // terminal phase first fails the test, because the cancel would then no longer hit a capture
  // under way.
  for (;;) {
    auto p = state->get_job(job->job_id);
    ASSERT_TRUE(p.ok());
    ASSERT_FALSE(is_terminal_phase(p->phase)) << p->phase << " " << p->error.value_or("");
    if (p->phase == "running" && p->completed > 0) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_TRUE(state->cancel_job(app, job->job_id).ok());
  // A good answer from cancel_job means only that the cancel was taken. The folders and processes
  // are looked at after the terminal phase, when the job has finished its cleaning up.
  const JobProgress done = wait_terminal(job->job_id);
  EXPECT_EQ(done.phase, "cancelled");
  const stdfs::path package(root);
  EXPECT_TRUE(stdfs::is_empty(package / "media" / "owned"));
  EXPECT_TRUE(stdfs::is_empty(package / "cache" / "motion" / "staging"));
  EXPECT_EQ(run("pgrep -f -- '--user-data-dir=.*motion-webvie[w]/jobs/s-" + std::to_string(::getpid()) + "-' | wc -l"),
            "0\n");
}

// Builds the validated form directly, without going through the request's own validation, so a
// test can pass sizes and rates of its choice. The defaults are thirty frames at 30 a second, one
// second in all; tests that need another rate or length overwrite these fields afterwards. Fields
// not set here keep their initial values.
ValidatedMotionRequest validated_for(const std::string& params, std::uint32_t w, std::uint32_t h) {
  ValidatedMotionRequest v;
  v.params_json = params;
  v.width = w;
  v.height = h;
  v.fps_numerator = 30;
  v.fps_denominator = 1;
  v.frame_count = 30;
  return v;
}

TEST(HtmlFrames, WarmBrowserServesPreviewFrames) {
  const auto templates = resolve_bundled_motion_templates_dir();
  ASSERT_TRUE(templates.has_value());
  auto plan = prepare_html_render(*templates, *templates / "quote-card", validated_for("{}", 1920, 1080));
  ASSERT_TRUE(plan.ok()) << plan.error().message;
  auto a = render_html_frame(*plan, 10);
  ASSERT_TRUE(a.ok()) << a.error().message;
  // The same plan and frame a second time: the page is already loaded, so the answer must be
  // marked as reused and be equal byte for byte.
  auto b = render_html_frame(*plan, 10);
  ASSERT_TRUE(b.ok()) << b.error().message;
  EXPECT_TRUE(b->reused);
  EXPECT_EQ(a->png, b->png);
  // A frame past the clip's end is refused, and the page stays warm.
  const std::uint32_t count = plan->frame_count;
  // Frames count from zero, so the frame count itself is the first number out of range. The range
  // in the message leaves out its upper end: with 30 frames it reads "frame 30 is outside 0..30",
  // and 29, asked for next, is served.
  auto past = render_html_frame(*plan, count);
  ASSERT_FALSE(past.ok());
  EXPECT_EQ(past.error().message, "MOTION_INVALID_REQUEST: frame " + std::to_string(count) + " is outside 0.." +
                                      std::to_string(count));
  auto again = render_html_frame(*plan, count - 1);
  ASSERT_TRUE(again.ok()) << again.error().message;
  EXPECT_TRUE(again->reused);
  EXPECT_EQ(again->browser_pid, a->browser_pid);
  // Other parameters load anew in the same browser.
  auto other = prepare_html_render(*templates, *templates / "quote-card",
                                   validated_for(R"({"quote":"Another line"})", 1920, 1080));
  ASSERT_TRUE(other.ok()) << other.error().message;
  // Only the parameters differ from the first plan, and that is enough to make the loaded page
  // unusable, so reused is false. The process id stays the same, which shows that the page was
  // replaced and not the browser.
  auto c = render_html_frame(*other, 10);
  ASSERT_TRUE(c.ok()) << c.error().message;
  EXPECT_FALSE(c->reused);
  EXPECT_EQ(c->browser_pid, a->browser_pid);
  // The new content's folder replaced the old one.
  std::vector<std::string> sites;
  // Each content gets a numbered site folder inside the session's work folder. The exact name
  // site-2 counts on this browser having loaded just one other content before, so another load
  // added above would change the number expected here.
  for (const auto& e : stdfs::directory_iterator(c->work_folder))
    if (e.path().filename().string().starts_with("site-")) sites.push_back(e.path().filename().string());
  EXPECT_EQ(sites, std::vector<std::string>{"site-2"});
  // Another size takes a new browser in a new session folder; the old one goes.
  auto smaller = prepare_html_render(*templates, *templates / "quote-card", validated_for("{}", 1280, 720));
  ASSERT_TRUE(smaller.ok()) << smaller.error().message;
  // A session is bound to its frame size. The new session's folder sits beside the old one under
  // the same parent, and the old folder must be gone by the time this call returns.
  auto d = render_html_frame(*smaller, 10);
  ASSERT_TRUE(d.ok()) << d.error().message;
  EXPECT_NE(d->work_folder, c->work_folder);
  EXPECT_EQ(d->work_folder.parent_path(), c->work_folder.parent_path());
  EXPECT_FALSE(stdfs::exists(c->work_folder));
  EXPECT_NE(d->browser_pid, c->browser_pid);
  // The editor's request through the frame command's body, shrunk.
  NleMotionFrameRequest request;
  // One second into a three-second clip at 30 frames a second is frame 30 of 90. max_width shrinks
  // the picture and keeps its shape: 1920 to 640 is a third, so 1080 becomes 360.
  request.template_id = "quote-card";
  request.params = json::Value::object();
  request.width = 1920;
  request.height = 1080;
  request.fps = {30, 1};
  request.duration_us = 3'000'000;
  request.time_us = 1'000'000;
  request.max_width = 640;
  auto reply = render_motion_frame(*templates, request);
  ASSERT_TRUE(reply.ok()) << reply.error().message;
  EXPECT_EQ(reply->width, 640u);
  EXPECT_EQ(reply->height, 360u);
  // A PNG file begins with a byte outside ASCII, followed by the letters PNG, hence the offset of
  // one.
  EXPECT_EQ(reply->png.substr(1, 3), "PNG");
}

// What a page exception and a refused DevTools call tell: the whole
// description, cut at 600 bytes; the browser's error with its reply cut at
// 400 bytes.
TEST(HtmlFrames, PageExceptionsAndRefusedCalls) {
  // The contract marker in a description is what turns a page error into MOTION_TEMPLATE; without
  // it the error is MOTION_CAPTURE.
  const std::string stack = "Error: VEXLO_CONTRACT: no motion\n    at <anonymous>:3:9";
  // 598 letters and a two-byte character fill the 600 bytes exactly, so the cut falls right behind
  // a whole character. The marker lies beyond the cut and must neither be printed nor turn the
  // error into MOTION_TEMPLATE.
  const std::string long_text = std::string(598, 'a') + "\xc3\xa9" + "VEXLO_CONTRACT";
  struct Row {
    json::Value details;
    std::string told;
  };
  // The rows follow the choice of text: the exception's description if it is a string, else the
  // "text" field, and the word "exception" when both are missing. The number 5 in the second row
  // stands for a description of the wrong type. The last row's expected text ends in the three
  // bytes of an ellipsis.
  const Row rows[] = {
      {{{"exception", {{"description", stack}}}, {"text", "Uncaught"}}, "MOTION_TEMPLATE: " + stack},
      {{{"exception", {{"description", 5}}}, {"text", "Uncaught boom"}}, "MOTION_CAPTURE: page error: Uncaught boom"},
      {json::Value::object(), "MOTION_CAPTURE: page error: exception"},
      {{{"text", long_text}}, "MOTION_CAPTURE: page error: " + std::string(598, 'a') + "\xc3\xa9\xe2\x80\xa6"},
  };
  // printed_motion_error puts the error's code in front of the message. Errors straight from these
  // helpers, or from a session, carry the bare text, while those of render_html_frame already have
  // the code in their message.
  for (const Row& row : rows) EXPECT_EQ(printed_motion_error(page_exception(row.details)), row.told) << row.details.dump();
  const std::string error = R"({"code":-32601,"message":"'No.suchMethod' wasn't found"})";
  // The browser's code is printed as 32 bits in hexadecimal, so a negative one appears in two's
  // complement: 4294967296 - 32601 is 4294934695, which is 0xFFFF80A7.
  EXPECT_EQ(printed_motion_error(devtools_call_failure("No.suchMethod", error)),
            "MOTION_CAPTURE: No.suchMethod: 0xFFFF80A7 'No.suchMethod' wasn't found " + error);
  // The two sides of the 400-byte limit. The head has 32 bytes and the closing quote and brace two
  // more, so 366 or 367 letters fill the rest. At 400 the reply is quoted whole; at 401 its last
  // byte is replaced by the ellipsis.
  for (const std::size_t size : {400u, 401u}) {
    const std::string head = R"({"code":1,"message":"m","data":")";
    const std::string reply = head + std::string(size - head.size() - 2, 'x') + "\"}";
    ASSERT_EQ(reply.size(), size);
    EXPECT_EQ(printed_motion_error(devtools_call_failure("Page.captureScreenshot", reply)),
              "MOTION_CAPTURE: Page.captureScreenshot: 0x00000001 m " +
                  (size == 400 ? reply : reply.substr(0, 400) + "\xe2\x80\xa6"));
  }
}

TEST(HtmlFrames, TemplateContractAndSizeRefusals) {
  const stdfs::path folder = stdfs::temp_directory_path() / ("vexlo-html-contract-" + std::to_string(::getpid()));
  stdfs::create_directories(folder / "broken");
  // The stream is a temporary that is closed at the end of the statement, so the page is complete
  // on disk before a browser reads it. The other pages here are written in the same way.
  std::ofstream(folder / "broken" / "index.html") << "<!doctype html><html><body>No contract here</body></html>";
  stdfs::create_directories(folder / "small");
  std::ofstream(folder / "small" / "index.html")
      << "<!doctype html><html><body><script>window.__vexloMotion = {ready: Promise.resolve(), width: 1280, "
         "height: 720, fps: 30, durationFrames: 30, seekFrame() {}};</script></body></html>";
  // Preparing a plan doesn't run the page, so one without a contract passes here and is refused
  // only when a frame is rendered.
  auto broken = prepare_html_render(folder, folder / "broken", validated_for("{}", 640, 360));
  ASSERT_TRUE(broken.ok()) << broken.error().message;
  broken->op_timeout = std::chrono::milliseconds(3000);  // the page gets 2 s to define its contract
  auto refused = render_html_frame(*broken, 0);
  ASSERT_FALSE(refused.ok());
  // Only the start is compared, since the page's stack trace follows the line break.
  EXPECT_TRUE(refused.error().message.starts_with("MOTION_TEMPLATE: Error: VEXLO_CONTRACT: window.__vexloMotion is not defined\n"))
      << refused.error().message;
  auto small = prepare_html_render(folder, folder / "small", validated_for("{}", 640, 360));
  ASSERT_TRUE(small.ok());
  auto wrong = render_html_frame(*small, 0);
  ASSERT_FALSE(wrong.ok());
  // The page's numbers are printed wrapped in Some(...) and with a decimal point, and a value it
  // doesn't give as None. The requested size is plain whole numbers. The text is compared exactly,
  // so this form is part of what callers see.
  EXPECT_EQ(wrong.error().message,
            "MOTION_TEMPLATE: template reports Some(1280.0)xSome(720.0), render requested 640x360");
  // The page's rate: within a thousandth of the request's, else refused.
  struct Rate {
    // The reported rate is text pasted into the page's script, which is how a row can give the
    // value undefined.
    const char* id;
    const char* reported;
    std::uint32_t numerator, denominator;
    const char* refusal;  // nothing: the frame is served
  };
  // 30000/1001 is about 29.97003. A page that says 29.97 is off by 0.00003 and is served; 29.9 is
  // off by 0.07 and is refused. A page without a rate is refused too, not taken to agree with the
  // request.
  for (const Rate& r : {Rate{"ntsc", "29.97", 30000, 1001, nullptr},
                        Rate{"near-ntsc", "29.9", 30000, 1001,
                             "MOTION_TEMPLATE: template reports fps Some(29.9), render requested 29.97002997002997"},
                        Rate{"no-rate", "undefined", 30, 1, "MOTION_TEMPLATE: template reports fps None, render requested 30"}}) {
    SCOPED_TRACE(r.id);
    stdfs::create_directories(folder / r.id);
    std::ofstream(folder / r.id / "index.html")
        << "<!doctype html><html><body><script>window.__vexloMotion = {ready: Promise.resolve(), width: 640, "
           "height: 360, fps: "
        << r.reported << ", durationFrames: 30, seekFrame() {}};</script></body></html>";
    ValidatedMotionRequest v = validated_for("{}", 640, 360);
    v.fps_numerator = r.numerator;
    v.fps_denominator = r.denominator;
    auto rated = prepare_html_render(folder, folder / r.id, v);
    ASSERT_TRUE(rated.ok()) << rated.error().message;
    auto frame = render_html_frame(*rated, 0);
    if (r.refusal == nullptr) {
      EXPECT_TRUE(frame.ok()) << frame.error().message;
    } else {
      ASSERT_FALSE(frame.ok());
      EXPECT_EQ(frame.error().message, r.refusal);
    }
  }
  // No browser: told apart at once.
  ::setenv("VEXLO_MOTION_BROWSER", "/nonexistent/chromium", 1);
  // The variable is set only while the plan is made, yet the later failure names its path, so the
  // plan carries the browser choice with it. No frame was rendered at 800x450 before in this test,
  // so no warm browser of that size could answer instead.
  auto unbrowsed = prepare_html_render(folder, folder / "small", validated_for("{}", 800, 450));
  ::unsetenv("VEXLO_MOTION_BROWSER");
  ASSERT_TRUE(unbrowsed.ok());
  auto missing = render_html_frame(*unbrowsed, 0);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().code, "MOTION_WEBVIEW2_MISSING");
  EXPECT_TRUE(missing.error().message.starts_with("MOTION_WEBVIEW2_MISSING: /nonexistent/chromium: "))
      << missing.error().message;
  // A seek that never settles times out, and the next frame comes from a
  // new browser.
  stdfs::create_directories(folder / "hang");
  // Only frame 5 returns a promise that never resolves. Frame 0 therefore works both before and
  // after, and the failure is down to the seek and not to the page.
  std::ofstream(folder / "hang" / "index.html")
      << "<!doctype html><html><body><script>window.__vexloMotion = {ready: Promise.resolve(), width: 320, "
         "height: 180, fps: 30, durationFrames: 30, seekFrame(n) { return n === 5 ? new Promise(() => {}) : null; "
         "}};</script></body></html>";
  auto hang = prepare_html_render(folder, folder / "hang", validated_for("{}", 320, 180));
  ASSERT_TRUE(hang.ok());
  // This limit is for a single call to the browser and appears in the message below as "3s".
  hang->op_timeout = std::chrono::milliseconds(3000);
  auto before = render_html_frame(*hang, 0);
  ASSERT_TRUE(before.ok()) << before.error().message;
  auto hung = render_html_frame(*hang, 5);
  ASSERT_FALSE(hung.ok());
  EXPECT_EQ(hung.error().message, "MOTION_TIMEOUT: Runtime.evaluate: no answer within 3s");
  auto after = render_html_frame(*hang, 0);
  ASSERT_TRUE(after.ok()) << after.error().message;
  // A page stuck in a seek can't be trusted with another frame, so the stuck browser must not be
  // the one that answers.
  EXPECT_NE(after->browser_pid, before->browser_pid);
  // An odd size is refused while the plan is made, before a browser is involved: 4:2:0 video
  // stores colour at half the width and half the height, and 641 has no whole half.
  auto odd = prepare_html_render(folder, folder / "small", validated_for("{}", 641, 360));
  ASSERT_FALSE(odd.ok());
  EXPECT_EQ(odd.error().message, "MOTION_INVALID_REQUEST: size 641x360 must be even (4:2:0 preview)");
  stdfs::remove_all(folder);
}

// The preview renderer's browser killed between two requests is started
// again by the next one, which is served; an answer that comes only after
// the request stopped waiting is dropped, not used.
TEST(HtmlFrames, AKilledRendererIsStartedAgainAndALateAnswerIsDropped) {
  const stdfs::path folder = stdfs::temp_directory_path() / ("vexlo-html-restart-" + std::to_string(::getpid()));
  stdfs::create_directories(folder / "slow");
  std::ofstream(folder / "slow" / "index.html")
      << "<!doctype html><html><body><script>window.__vexloMotion = {ready: Promise.resolve(), width: 320, "
         "height: 180, fps: 30, durationFrames: 30, seekFrame(n) { return n === 7 ? new Promise(() => {}) : null; "
         "}};</script></body></html>";
  auto plan = prepare_html_render(folder, folder / "slow", validated_for("{}", 320, 180));
  ASSERT_TRUE(plan.ok()) << plan.error().message;
  auto first = render_html_frame(*plan, 0);
  ASSERT_TRUE(first.ok()) << first.error().message;
  // Guards the kill below: with a process id of 0, the signal would go to the test's own process
  // group.
  ASSERT_GT(first->browser_pid, 0);
  // A negative id signals the whole process group, so the browser's helper processes die with it.
  // This works only because the browser leads a group of its own.
  ASSERT_EQ(::kill(-first->browser_pid, SIGKILL), 0);
  // Signal 0 sends nothing and only asks whether the process exists. A killed child still counts
  // until it has been reaped, so the loop waits for that, for at most 200 times 10 ms, or two
  // seconds.
  for (int i = 0; i < 200 && ::kill(first->browser_pid, 0) == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  auto again = render_html_frame(*plan, 1);
  ASSERT_TRUE(again.ok()) << again.error().message;
  EXPECT_NE(again->browser_pid, first->browser_pid);
  // Frame 7 never settles: the wait ends at its limit, the renderer stops
  // at once and its cancelled answer, well within the grace, is not the
  // request's answer.
  plan->frame_wait = std::chrono::milliseconds(1000);
  // The one-second limit covers the wait for the whole frame. It ends before the limit for a
  // single browser call, which is left as prepared, and so the message differs from the one for an
  // unanswered Runtime.evaluate.
  auto late = render_html_frame(*plan, 7);
  ASSERT_FALSE(late.ok());
  EXPECT_EQ(late.error().message, "MOTION_TIMEOUT: the frame was not rendered in time");
  // The wait is raised again because the next frame needs a newly started browser, which could
  // take longer than a second.
  plan->frame_wait = std::chrono::milliseconds(120000);
  auto after = render_html_frame(*plan, 2);
  ASSERT_TRUE(after.ok()) << after.error().message;
  stdfs::remove_all(folder);
}

// A browser that died fails every later call of its session at once, each
// under the name of the call that found it gone.
TEST(HtmlSession, ADeadBrowserFailsEachCallUnderItsOwnLabel) {
  const stdfs::path folder = stdfs::temp_directory_path() / ("vexlo-html-dead-" + std::to_string(::getpid()));
  stdfs::remove_all(folder);
  HtmlSessionOptions options;
  options.profile_folder = folder / "profile";
  options.width = 320;
  options.height = 180;
  // A stop check is asked whether to give up; this one lets each call run to its own end.
  const StopCheck never = [] { return false; };
  auto session = HtmlRenderSession::start(options, never);
  ASSERT_TRUE(session.ok()) << session.error().message;
  const int pid = (*session)->browser_pid();
  ASSERT_GT(pid, 0);
  // The first call finds the DevTools pipe closed by the killed browser.
  ASSERT_EQ(::kill(-pid, SIGKILL), 0);
  struct Call {
    const char* label;
    std::function<std::optional<Error>()> run;
  };
  // The order matters: the first entry is the call that meets the freshly closed pipe, and the
  // second comes when the session already knows. The lambdas bring results of different types to
  // one optional error.
  const Call calls[] = {
      {"Runtime.evaluate",
       [&]() -> std::optional<Error> {
         auto r = (*session)->evaluate("1", never);
         return r.ok() ? std::nullopt : std::optional(r.error());
       }},
      {"inject script",
       [&]() -> std::optional<Error> {
         // The folder holds no page and the script is empty, which makes no difference here: the
         // load already fails at its first step, injecting the script.
         auto r = (*session)->load(folder, "", CaptureMode::Screenshot, never);
         return r.ok() ? std::nullopt : std::optional(r.error());
       }},
  };
  for (const Call& c : calls) {
    SCOPED_TRACE(c.label);
    const auto failure = c.run();
    ASSERT_TRUE(failure.has_value());
    // The session's own message has no code in front, so the kind is checked separately and the
    // text begins with the call's label.
    EXPECT_EQ(motion_error_kind(*failure), MotionErrorKind::Webview);
    EXPECT_TRUE(failure->message.starts_with(std::string(c.label) + ": browser process failed: ")) << failure->message;
  }
  session->reset();
  stdfs::remove_all(folder);
}

// A browser whose start-up fails is started again, up to three times, each
// time in fresh user data; browsers side by side never share a folder.
TEST(HtmlStartUp, AFailedStartIsTriedAgainWithFreshUserData) {
  const stdfs::path folder = stdfs::temp_directory_path() / ("vexlo-html-startup-" + std::to_string(::getpid()));
  stdfs::remove_all(folder);
  // The page reports the size it is given and a fixed 2 frames a second, so the plans below must
  // use the same numbers or they would be refused for a mismatch.
  auto page = [&](const std::string& id, std::uint32_t w, std::uint32_t h) {
    stdfs::create_directories(folder / id);
    std::ofstream(folder / id / "index.html")
        << "<!doctype html><html><body><script>window.__vexloMotion = {ready: Promise.resolve(), width: " << w
        << ", height: " << h << ", fps: 2, durationFrames: 6, seekFrame() {}};</script></body></html>";
  };
  // The browser behind a script that notes each start's user data folder
  // and ends at once for the folders it is told to fail.
  auto browser = [&](const std::string& name, const std::string& failing) {
    // The script takes the last part of the user data path, adds it to the log and then either
    // exits with 1 or becomes the browser. "failing" is pasted in as a shell case pattern, so
    // "udf-0|udf-1" fails those two folders and "*" fails every one. exec keeps the process id, so
    // the browser stays the process that was started.
    const stdfs::path script = folder / (name + ".sh");
    std::ofstream(script) << "#!/bin/sh\nfor a in \"$@\"; do case \"$a\" in --user-data-dir=*) d=\"${a##*/}\";; esac; done\n"
                          << "echo \"$d\" >> '" << (folder / (name + ".log")).string() << "'\n"
                          << "case \"$d\" in " << failing << ") exit 1;; esac\n"
                          << "exec /usr/lib/chromium/chromium \"$@\"\n";
    // The script needs its execute bit. It was closed at the end of the statement above, which
    // matters as well, since Linux refuses to run a file that is still open for writing.
    stdfs::permissions(script, stdfs::perms::owner_all);
    return script.string();
  };
  auto starts = [&](const std::string& name) {
    std::vector<std::string> out;
    std::ifstream log(folder / (name + ".log"));
    for (std::string line; std::getline(log, line);) out.push_back(line);
    // Sorted because browsers started side by side may write their lines in either order.
    std::sort(out.begin(), out.end());
    return out;
  };
  const std::vector<std::string> three = {"udf-0", "udf-1", "udf-2"};
  // A preview frame: two failed starts, the third serves it.
  page("twice", 400, 224);
  ValidatedMotionRequest v = validated_for("{}", 400, 224);
  v.fps_numerator = 2;
  v.frame_count = 6;
  auto twice = prepare_html_render(folder, folder / "twice", v);
  ASSERT_TRUE(twice.ok()) << twice.error().message;
  // udf-0 and udf-1 exit at once and udf-2 becomes the real browser, so three log lines are
  // expected.
  twice->browser_program = browser("twice", "udf-0|udf-1");
  auto frame = render_html_frame(*twice, 1);
  ASSERT_TRUE(frame.ok()) << frame.error().message;
  EXPECT_EQ(starts("twice"), three);
  // Three failures end the frame with the third one's start-up error.
  page("never", 404, 224);
  // A width other than the 400 used before rules out the browser that is still warm from the last
  // frame, so this plan has to start its own.
  v.width = 404;
  auto never_starts = prepare_html_render(folder, folder / "never", v);
  ASSERT_TRUE(never_starts.ok()) << never_starts.error().message;
  never_starts->browser_program = browser("never", "*");
  auto refused = render_html_frame(*never_starts, 1);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().code, "MOTION_WEBVIEW_STARTUP");
  EXPECT_TRUE(refused.error().message.starts_with("MOTION_WEBVIEW_STARTUP: ")) << refused.error().message;
  EXPECT_EQ(starts("never"), three);
  // Two browsers of a clip, each failing its first start, go on in folders
  // of their own and capture the whole clip.
  page("clip", 320, 180);
  v.width = 320;
  v.height = 180;
  auto clip = prepare_html_render(folder, folder / "clip", v);
  ASSERT_TRUE(clip.ok()) << clip.error().message;
  clip->browser_program = browser("clip", "udf-0|udf-1");
  // Two browsers and two failing folder names make four starts in all. A folder handed out twice
  // would appear as a repeated line in the sorted log and fail the comparison at the end.
  clip->capture_browsers = 2;
  stdfs::create_directories(folder / "staging");
  auto out = render_html_clip(*clip, "/usr/bin/ffmpeg", folder / "staging", [](const MotionProgressUpdate&) {},
                              [] { return false; });
  ASSERT_TRUE(out.ok()) << printed_motion_error(out.error());
  EXPECT_EQ(out->metadata.at("frames"), 6);
  EXPECT_EQ(starts("clip"), (std::vector<std::string>{"udf-0", "udf-1", "udf-2", "udf-3"}));
  stdfs::remove_all(folder);
}

// A clip render that outlives its deadline stops there and fails as a
// time-out, leaving nothing in its staging folder and no browser.
TEST(HtmlClip, ARenderPastItsDeadlineFailsAsATimeOut) {
  const stdfs::path folder = stdfs::temp_directory_path() / ("vexlo-html-deadline-" + std::to_string(::getpid()));
  stdfs::remove_all(folder);
  stdfs::create_directories(folder / "slow");
  std::ofstream(folder / "slow" / "index.html")
      << "<!doctype html><html><body><script>window.__vexloMotion = {ready: Promise.resolve(), width: 320, "
         "height: 180, fps: 2, durationFrames: 40, seekFrame() { return new Promise((r) => setTimeout(r, 250)); "
         "}};</script></body></html>";
  ValidatedMotionRequest v = validated_for("{}", 320, 180);
  v.fps_numerator = 2;
  v.frame_count = 40;  // ten seconds of seeking at the least
  auto plan = prepare_html_render(folder, folder / "slow", v);
  ASSERT_TRUE(plan.ok()) << plan.error().message;
  // With a single browser the forty seeks of 250 ms run one after another, which takes ten seconds
  // against a deadline of three.
  plan->capture_browsers = 1;
  plan->deadline = std::chrono::milliseconds(3000);
  stdfs::create_directories(folder / "staging");
  const auto began = std::chrono::steady_clock::now();
  auto out = render_html_clip(*plan, "/usr/bin/ffmpeg", folder / "staging", [](const MotionProgressUpdate&) {},
                              [] { return false; });
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  ASSERT_FALSE(out.ok());
  EXPECT_EQ(printed_motion_error(out.error()), "MOTION_TIMEOUT: motion render exceeded the job timeout");
  // The time is printed and not asserted, since how quickly a browser and an encoder can be
  // stopped depends on the machine.
  std::printf("the render stopped %.2f s after it began (deadline 3 s)\n", seconds);
  EXPECT_TRUE(stdfs::is_empty(folder / "staging"));
  EXPECT_EQ(run("pgrep -f -- '--user-data-dir=.*motion-webvie[w]/jobs/s-" + std::to_string(::getpid()) +
                "-' | wc -l"),
            "0\n");
  stdfs::remove_all(folder);
}

// The decoded master's frames, one checksum line each.
std::vector<std::string> master_frames(const stdfs::path& master) {
  std::vector<std::string> out;
  // framemd5 decodes the video and writes header lines that begin with "#", then one line for each
  // frame with its timing, size and checksum. Equal lists therefore mean the same pictures at the
  // same times in the same order.
  const std::string text = run("ffmpeg -v error -i '" + master.string() + "' -f framemd5 - 2>/dev/null");
  for (std::size_t at = 0; at < text.size();) {
    // The last line may lack a line break; find then gives npos, and min brings that back to the
    // end of the text. For "#h\na\n" the loop skips the header, keeps "a", moves to position 5 and
    // stops there.
    const std::size_t end = std::min(text.find('\n', at), text.size());
    if (end > at && text[at] != '#') out.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return out;
}

// A clip captured by two browsers side by side is the clip one browser
// captures, frame for frame and in order; a failure in either is the
// render's, told as one browser would tell it.
TEST(HtmlClip, TwoBrowsersCaptureTheFramesOneBrowserDoes) {
  const auto templates = resolve_bundled_motion_templates_dir();
  ASSERT_TRUE(templates.has_value());
  const stdfs::path folder = stdfs::temp_directory_path() / ("vexlo-html-clip-" + std::to_string(::getpid()));
  stdfs::create_directories(folder / "hang");
  std::ofstream(folder / "hang" / "index.html")
      << "<!doctype html><html><body><script>window.__vexloMotion = {ready: Promise.resolve(), width: 320, "
         "height: 180, fps: 2, durationFrames: 6, seekFrame(n) { return n === 3 ? new Promise(() => {}) : null; "
         "}};</script></body></html>";
  stdfs::create_directories(folder / "broken");
  std::ofstream(folder / "broken" / "index.html") << "<!doctype html><html><body>No contract here</body></html>";
  ValidatedMotionRequest v = validated_for("{}", 320, 180);
  v.fps_numerator = 2;
  v.frame_count = 6;
  const auto never = [] { return false; };
  // Renders one template at 320x180 into a staging folder of its own, so the results of several
  // renders can be compared afterwards. Size, rate and length come from v, which all calls share.
  auto render = [&](const stdfs::path& templates_folder, const std::string& id, std::uint32_t browsers,
                    const std::string& staging) {
    auto plan = prepare_html_render(templates_folder, templates_folder / id, v);
    // EXPECT and not ASSERT, because a fatal assertion returns without a value and can't be used
    // in a lambda that returns one.
    EXPECT_TRUE(plan.ok());
    plan->capture_browsers = browsers;
    plan->op_timeout = std::chrono::milliseconds(3000);
    stdfs::create_directories(folder / staging);
    return render_html_clip(*plan, "/usr/bin/ffmpeg", folder / staging, [](const MotionProgressUpdate&) {}, never);
  };
  auto one = render(*templates, "countdown", 1, "one");
  ASSERT_TRUE(one.ok()) << printed_motion_error(one.error());
  auto two = render(*templates, "countdown", 2, "two");
  ASSERT_TRUE(two.ok()) << printed_motion_error(two.error());
  // The metadata must not tell how many browsers took part.
  EXPECT_EQ(two->metadata, one->metadata);
  const std::vector<std::string> frames = master_frames(folder / "one" / "master.mov");
  ASSERT_EQ(frames.size(), 6u);
  EXPECT_NE(frames.front(), frames.back()) << "the clip should change over its frames";
  EXPECT_EQ(master_frames(folder / "two" / "master.mov"), frames);
  struct Refused {
    const char* id;
    std::uint32_t browsers;
    const char* printed;
  };
  // The first page fails in both browsers as soon as it is loaded. The second fails only at frame
  // 3, so just the browser that is given that frame runs into it.
  for (const Refused& r : {Refused{"broken", 2, "MOTION_TEMPLATE: Error: VEXLO_CONTRACT: window.__vexloMotion is not defined\n"},
                           Refused{"hang", 2, "MOTION_TIMEOUT: Runtime.evaluate: no answer within 3s"}}) {
    SCOPED_TRACE(std::string(r.id) + " with " + std::to_string(r.browsers));
    const std::string staging = std::string(r.id) + "-" + std::to_string(r.browsers);
    auto out = render(folder, r.id, r.browsers, staging);
    ASSERT_FALSE(out.ok());
    // A page exception is told whole, its stack included.
    EXPECT_TRUE(printed_motion_error(out.error()).starts_with(r.printed)) << printed_motion_error(out.error());
    EXPECT_TRUE(stdfs::is_empty(folder / staging));
  }
  // No browser of these renders is left.
  EXPECT_EQ(run("pgrep -f -- '--user-data-dir=.*motion-webvie[w]/jobs/s-" + std::to_string(::getpid()) +
                "-' | wc -l"),
            "0\n");
  stdfs::remove_all(folder);
}

}  // namespace
}  // namespace vexlo::nle::motion

namespace vexlo::nle::motion {
namespace {

// The page's reach with the page policy bypassed (a test seam), so that
// the request filter and the injected script are seen on their own.
TEST(HtmlSandbox, APageReachesNothingButItsOwnFiles) {
  const stdfs::path folder = stdfs::temp_directory_path() / ("vexlo-html-sandbox-" + std::to_string(::getpid()));
  stdfs::create_directories(folder / "page");
  std::ofstream(folder / "page" / "index.html")
      << "<!doctype html><html><body><div data-vexlo-motion-root>x</div><script>window.__vexloMotion = {ready: "
         "Promise.resolve(), width: 320, height: 180, fps: 30, durationFrames: 30, seekFrame() {}};</script>"
         "</body></html>";
  // A listener where the browser's proxy points: nothing may reach it.
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  // Binding can fail, for instance when another program holds the port or the user may not use it.
  // The test then goes on and leaves out only the check on this listener.
  address.sin_port = htons(9);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const int one = 1;
  ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  const bool listening = ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                         ::listen(listener, 8) == 0;
  HtmlSessionOptions options;
  options.profile_folder = folder / "profile";
  options.width = 320;
  options.height = 180;
  // The page policy would stop these requests by itself and hide whether the other two barriers
  // work.
  options.bypass_page_policy = true;
  const StopCheck never = [] { return false; };
  auto session = HtmlRenderSession::start(options, never);
  ASSERT_TRUE(session.ok()) << session.error().message;
  const std::string script = build_injected_script(R"({"a":1,"b":{"c":[1,2]}})", 320, 180, 30, 1, 30);
  auto loaded = (*session)->load(folder / "page", script, CaptureMode::Screenshot, never);
  ASSERT_TRUE(loaded.ok()) << loaded.error().message;
  // Evaluates in the page and waits for promises, so the fetches below give their final value. A
  // failed evaluation is reported and replaced by the text "failed", which matches no expected
  // value and lets the remaining checks run.
  auto eval = [&](const std::string& expression) {
    auto value = (*session)->evaluate(expression, never);
    EXPECT_TRUE(value.ok()) << expression << ": " << (value.ok() ? "" : value.error().message);
    return value.ok() ? *value : json::Value("failed");
  };
  // The filter answers in place of the network: the fetch succeeds with status 403 instead of
  // being rejected.
  EXPECT_EQ(eval("fetch('https://example.com/x').then(r => r.status)"), 403);
  EXPECT_EQ(eval("fetch('https://example.com/x').then(r => r.text().then(t => [r.statusText, t]))"),
            json::Value::parse(R"(["Blocked by Vexlo motion sandbox",""])"));
  // Here "refused" would mean that a connection was tried and failed. A 403 shows that the filter
  // also answers for addresses on this machine.
  EXPECT_EQ(eval("fetch('http://127.0.0.1:9/').then(r => r.status, e => 'refused')"), 403);
  EXPECT_EQ(eval("fetch('/index.html').then(r => r.status)"), 200);
  // The browser resolves the dots itself and asks for /etc/passwd on the page's own host. That is
  // looked up among the page's files, where it doesn't exist.
  EXPECT_EQ(eval("fetch('/../../etc/passwd').then(r => r.status)"), 404);
  EXPECT_EQ(eval("[typeof WebSocket, typeof navigator.sendBeacon, typeof RTCPeerConnection, window.open('x')]"),
            json::Value::parse(R"(["undefined","undefined","undefined",null])"));
  // A new iframe has a window of its own with fresh globals, a common way to get back what was
  // removed from the main one. It is read in the same step that creates it, so the injected script
  // must have acted by then.
  EXPECT_EQ(eval("(() => { const d = document.createElement('div'); document.body.appendChild(d);"
                 " d.innerHTML = '<iframe></iframe>'; const w = d.firstChild.contentWindow;"
                 " return [typeof w.WebSocket, typeof w.navigator.sendBeacon, w.open('x')]; })()"),
            json::Value::parse(R"(["undefined","undefined",null])"));
  // Neither changing the parameters nor replacing them may have an effect. Had the second write
  // succeeded, the value would be 7 and its member "a" undefined.
  EXPECT_EQ(eval("(() => { try { window.__vexloMotionParams.a = 5; } catch (e) {} window.__vexloMotionParams = 7;"
                 " return window.__vexloMotionParams.a; })()"),
            1);
  // No permission is granted, and no frame loads anything, not even the
  // page's own files.
  EXPECT_EQ(eval("Promise.all(['geolocation', 'notifications', 'camera'].map(n => navigator.permissions.query({name: n})"
                 ".then(s => s.state, () => 'denied')))"),
            json::Value::parse(R"(["denied","denied","denied"])"));
  // onload also fires for a frame whose load was blocked. An unreadable document and a missing one
  // both give "none"; only a page that really loaded would show its markup.
  EXPECT_EQ(eval("new Promise(done => { const f = document.createElement('iframe'); f.src = '/index.html';"
                 " f.onload = () => { let seen; try { seen = f.contentDocument ? f.contentDocument.body.innerHTML : 'none'; }"
                 " catch (e) { seen = 'none'; } done(seen); }; document.body.appendChild(f); })"),
            "none");
  // Random numbers restart from the same point at each load of the same script, so three numbers
  // drawn first after a reload must repeat these three.
  const json::Value first = eval("[Math.random(), Math.random(), Math.random()]");
  ASSERT_TRUE((*session)->load(folder / "page", script, CaptureMode::Screenshot, never).ok());
  EXPECT_EQ(eval("[Math.random(), Math.random(), Math.random()]"), first);
  // Exceptions of the page's own scripts are capture failures quoting the
  // browser's text, at most 600 bytes of it.
  struct Thrown {
    std::string expression;
    std::string starts;
    std::size_t size;  // of the whole message; 0: not checked
  };
  const std::string long_text(700, 'x');
  // A thrown string has no description, so only the browser's "Uncaught" is told. In the last row
  // "Error: " and 593 letters make 600 bytes; with the 12 bytes of the prefix and the 3 of the
  // ellipsis the message is 615 bytes long.
  for (const Thrown& t : std::vector<Thrown>{Thrown{"(() => { throw new Error('boom'); })()", "page error: Error: boom\n", 0},
                          Thrown{"(() => { throw 'plain'; })()", "page error: Uncaught", 0},
                          Thrown{"Promise.reject(new TypeError('late'))", "page error: TypeError: late", 0},
                          Thrown{"(() => { throw '" + long_text + "'; })()", "page error: Uncaught", 0},
                          Thrown{"(() => { throw new Error('" + long_text + "'); })()",
                                 "page error: Error: " + std::string(593, 'x') + "\xE2\x80\xA6",
                                 std::string("page error: ").size() + 600 + 3}}) {
    SCOPED_TRACE(t.expression.substr(0, 60));
    auto thrown = (*session)->evaluate(t.expression, never);
    ASSERT_FALSE(thrown.ok());
    EXPECT_EQ(motion_error_kind(thrown.error()), MotionErrorKind::Capture);
    EXPECT_TRUE(thrown.error().message.starts_with(t.starts)) << thrown.error().message;
    if (t.size != 0) {
      EXPECT_EQ(thrown.error().message.size(), t.size);
    }
  }
  if (listening) {
    // The listener doesn't block, so accept returns at once with an error when no connection is
    // waiting. A result of zero or more would mean that something got through.
    EXPECT_LT(::accept(listener, nullptr, nullptr), 0);
  } else {
    std::printf("port 9 is taken here: the listener part is left out\n");
  }
  ::close(listener);
  // The session is ended before the folder is removed, because the browser's profile lies inside
  // it.
  session->reset();
  stdfs::remove_all(folder);
}

// The same page in browsers started under another time zone, language and
// dark desktop theme draws the same bytes: the page sees UTC, en-US and a
// light colour scheme whatever the machine says.
TEST(HtmlDeterminism, TheMachinesZoneLanguageAndThemeNeverReachTheFrame) {
  const stdfs::path folder = stdfs::temp_directory_path() / ("vexlo-html-determinism-" + std::to_string(::getpid()));
  stdfs::create_directories(folder / "page");
  // The page draws what would give the machine away: a date with its zone, a local date and number
  // format and the zone's name. A dark colour scheme would swap text and background colours.
  std::ofstream(folder / "page" / "index.html")
      << "<!doctype html><html><head><style>body{margin:0;font:14px sans-serif;background:#fff;color:#000}"
         "@media (prefers-color-scheme: dark){body{background:#000;color:#fff}}</style></head><body>"
         "<div data-vexlo-motion-root id=t></div><script>"
         "document.getElementById('t').textContent = [new Date(0).toString(), new Date(0).toLocaleString(),"
         " (1234567.5).toLocaleString(), Intl.DateTimeFormat().resolvedOptions().timeZone].join(' | ');"
         "window.__vexloMotion = {ready: Promise.resolve(), width: 320, height: 180, fps: 30, durationFrames: 30,"
         " seekFrame() {}};</script></body></html>";
  // What the browser is told about its machine. A null theme means that the variable is removed
  // and not set to an empty value.
  struct Machine {
    const char* name;
    const char *tz, *lang, *gtk_theme;
  };
  const std::string script = build_injected_script("{}", 320, 180, 30, 1, 30);
  const StopCheck never = [] { return false; };
  std::vector<std::string> frames;
  for (const Machine& m : {Machine{"utc", "UTC", "C.UTF-8", nullptr},
                           Machine{"kiritimati", "Pacific/Kiritimati", "de_DE.UTF-8", "Adwaita:dark"},
                           Machine{"honolulu", "Pacific/Honolulu", "ru_RU.UTF-8", "HighContrastInverse"}}) {
    SCOPED_TRACE(m.name);
    ::setenv("TZ", m.tz, 1);
    ::setenv("LANG", m.lang, 1);
    ::setenv("LC_ALL", m.lang, 1);
    if (m.gtk_theme != nullptr) ::setenv("GTK_THEME", m.gtk_theme, 1);
    else ::unsetenv("GTK_THEME");
    HtmlSessionOptions options;
    options.profile_folder = folder / (std::string("profile-") + m.name);
    options.width = 320;
    options.height = 180;
    // A child process takes its environment when it is started, so the variables are needed only
    // around this call. They are put back before the result is asserted, or a failure would leave
    // them set for later tests.
    auto session = HtmlRenderSession::start(options, never);
    ::unsetenv("TZ");
    ::unsetenv("LC_ALL");
    ::unsetenv("GTK_THEME");
    ::setenv("LANG", "C.UTF-8", 1);
    ASSERT_TRUE(session.ok()) << session.error().message;
    auto loaded = (*session)->load(folder / "page", script, CaptureMode::Screenshot, never);
    ASSERT_TRUE(loaded.ok()) << loaded.error().message;
    // The values are asked for directly as well, so a difference can be named and doesn't show
    // only as unequal pictures. The hour of the epoch is 0 in UTC; in Honolulu it would be 14.
    auto seen = (*session)->evaluate(
        "[Intl.DateTimeFormat().resolvedOptions().timeZone, new Date(0).getHours(), navigator.language,"
        " matchMedia('(prefers-color-scheme: dark)').matches, matchMedia('(prefers-reduced-motion: reduce)').matches]",
        never);
    ASSERT_TRUE(seen.ok()) << seen.error().message;
    EXPECT_EQ(*seen, json::Value::parse(R"(["UTC",0,"en-US",false,false])"));
    auto png = (*session)->frame(0, never);
    ASSERT_TRUE(png.ok()) << png.error().message;
    frames.push_back(*png);
    std::ofstream(folder / (std::string(m.name) + ".png"), std::ios::binary) << *png;
  }
  // All three frames are there at this point, since a failed assertion in the loop would have
  // ended the test.
  EXPECT_EQ(frames[1], frames[0]);
  EXPECT_EQ(frames[2], frames[0]);
  stdfs::remove_all(folder);
}


// Without the program's data folder a preview frame is refused with the
// reason, instead of a browser and a page in a shared temporary folder that
// another user could have made first.
TEST(HtmlFrames, WithoutTheDataFolderAFrameIsRefused) {
  const stdfs::path folder = stdfs::temp_directory_path() / ("vexlo-html-no-data-" + std::to_string(::getpid()));
  stdfs::create_directories(folder / "page");
  std::ofstream(folder / "page" / "index.html")
      << "<!doctype html><html><body><script>window.__vexloMotion = {ready: Promise.resolve(), width: 352, "
         "height: 198, fps: 30, durationFrames: 30, seekFrame() {}};</script></body></html>";
  // The plan is made while the folders are still known. No other test here uses 352x198, so no
  // browser of that size can be warm and serve the frame without needing the data folder.
  auto plan = prepare_html_render(folder, folder / "page", validated_for("{}", 352, 198));
  ASSERT_TRUE(plan.ok()) << plan.error().message;
  // The optional keeps a variable that was not set apart from one that was set to nothing.
  struct Saved {
    const char* name;
    std::optional<std::string> value;
  };
  std::vector<Saved> saved;
  for (const char* name : {"HOME", "XDG_DATA_HOME"}) {
    const char* value = std::getenv(name);
    // The value is copied before the variable is removed, because the pointer from getenv may not
    // outlive that.
    saved.push_back({name, value ? std::optional<std::string>(value) : std::nullopt});
    ::unsetenv(name);
  }
  auto refused = render_html_frame(*plan, 0);
  // The variables are restored before anything is asserted, so a failure here doesn't take the
  // home folder away from later tests. One that was not set before stays unset.
  for (const Saved& s : saved)
    if (s.value) ::setenv(s.name, s.value->c_str(), 1);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().code, "MOTION_IO");
  EXPECT_EQ(refused.error().message, "MOTION_IO: The home folder is not set (HOME is empty)");
  const stdfs::path shared = stdfs::temp_directory_path() / "motion-webview" / "frames";
  const std::string ours = "s-" + std::to_string(::getpid()) + "-";
  std::error_code ec;
  // The folder usually doesn't exist; the error code then ends the loop before it starts, and the
  // check holds. Entries may belong to other processes, so only names with this process's id
  // count, and stepping with the error code avoids an exception if the folder changes meanwhile.
  for (auto it = stdfs::directory_iterator(shared, ec); !ec && it != stdfs::directory_iterator(); it.increment(ec))
    EXPECT_FALSE(it->path().filename().string().starts_with(ours)) << it->path();
  stdfs::remove_all(folder);
}

}  // namespace
}  // namespace vexlo::nle::motion

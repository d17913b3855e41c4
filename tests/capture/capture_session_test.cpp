// A still capture from start to end on a real X server: frozen monitors,
// the overlay pages' payload and frame, completions through the admissions,
// the saved file, the clipboard (read back by another program) and the end
// of the capture. The application's windows are a stand-in that records
// what the capture side asks of them; the screen, files and clipboard are
// real.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <thread>

#include "vexlo/capture/capture_session.h"
#include "vexlo/capture/overlay_update_gate.h"
#include "vexlo/collage/composition.h"
#include "vexlo/collage/group_roads.h"
#include "vexlo/core/app_paths.h"
#include "vexlo/core/base64.h"
#include "vexlo/image_editor/editor_assets.h"
#include "vexlo/media/local_media_registry.h"
#include "vexlo/settings/settings_service.h"
#include "vexlo/update_safety/capture_admission.h"
#include "x11_fixture.h"
#include "vexlo/app/program_states.h"

namespace vexlo::capture {
namespace {

namespace fs = std::filesystem;

// Both emit paths can be called from other threads, so the list is touched only under the mutex.
// The JSON values are dropped: tests can check which events went out, not what they carried.
class TestHost final : public commands::AppHost {
 public:
  void emit(std::string_view event, const json::Value&) override {
    std::lock_guard lock(mu);
    events.emplace_back(event);
  }
  // An addressed event is stored as "label:event", which keeps it apart from a broadcast of the
  // same name. For example, an event sent to "main" as "editor-asset-reimport-required" becomes
  // "main:editor-asset-reimport-required", the string the font test counts.
  void emit_to(std::string_view label, std::string_view event, const json::Value&) override {
    std::lock_guard lock(mu);
    events.push_back(std::string(label) + ":" + std::string(event));
  }
  Status eval_script(std::string_view, std::string) override { return {}; }
  platform::MainLoop& main_loop() override { return loop_; }
  platform::InlineMainLoop loop_;
  std::vector<std::string> window_labels() const override { return {}; }
  // The list is swapped for an empty one under the same lock, so each event is handed out once. A
  // test can therefore call this just to forget earlier events before it starts counting.
  std::vector<std::string> take_events() {
    std::lock_guard lock(mu);
    return std::exchange(events, {});
  }
  std::mutex mu;
  std::vector<std::string> events;
};

// The application's windows as records: what was built, where, and shown.
struct FakeWindows {
  struct Win {
    bool visible = false;
    int x = 0, y = 0, w = 0, h = 0;
    int resets = 0;
  };
  std::mutex mu;
  std::map<std::string, Win> windows;
  std::vector<std::string> notifications;
  // Counts calls, not changes of state: showing "main" again while it is already visible still
  // adds one. Both show_window("main") and show_main_window raise it.
  int main_shown = 0;
  // Kept apart from Win::visible, so "main" can be minimised and still be recorded as visible. The
  // recording test depends on that combination.
  bool main_minimised = false;
  // Reported for "main" only, and empty until a test sets it.
  std::optional<MonitorArea> main_monitor;

  // Holds only a reference, so the FakeWindows must outlive any use of it. Every override that
  // touches the records takes the mutex itself, and the mutex is not recursive: an override must
  // not call another locking one, or FakeWindows::visible, while it holds the lock.
  class Desktop final : public CaptureDesktop {
   public:
    explicit Desktop(FakeWindows& f) : f_(f) {}
    Result<bool> window_exists(const std::string& l) override {
      std::lock_guard lock(f_.mu);
      return f_.windows.count(l) > 0;
    }
    Result<bool> window_visible(const std::string& l) override {
      std::lock_guard lock(f_.mu);
      // The count comes first because operator[] would insert a record for an unknown label, and
      // window_exists would then answer true for a window that was never built.
      return f_.windows.count(l) && f_.windows[l].visible;
    }
    Result<bool> window_minimized(const std::string& l) override {
      std::lock_guard lock(f_.mu);
      return l == "main" && f_.main_minimised;
    }
    std::vector<std::string> window_labels() override {
      std::lock_guard lock(f_.mu);
      std::vector<std::string> out;
      for (auto& [l, w] : f_.windows) out.push_back(l);
      return out;
    }
    Status create_overlay_window(const OverlayWindowSpec& s) override {
      std::lock_guard lock(f_.mu);
      // A second creation under the same label replaces the whole record, so the window is hidden
      // again and its resets return to 0. A reset count above 0 therefore shows that the overlay
      // was reused and not rebuilt.
      f_.windows[s.label] = Win{false, int(s.x), int(s.y), int(s.width), int(s.height), 0};
      return {};
    }
    Status prepare_native_window(const std::string&) override { return {}; }
    Status move_resize_window(const std::string& l, int x, int y, int w, int h) override {
      std::lock_guard lock(f_.mu);
      auto& win = f_.windows[l];
      win.x = x, win.y = y, win.w = w, win.h = h;
      return {};
    }
    Status eval_script(const std::string& l, std::string script) override {
      std::lock_guard lock(f_.mu);
      // Only this exact text counts as a reset. Any other script is accepted and leaves no trace.
      if (script == "window.__VEXLO_RESET__?.()") ++f_.windows[l].resets;
      return {};
    }
    Status hide_window(const std::string& l) override {
      std::lock_guard lock(f_.mu);
      f_.windows[l].visible = false;
      return {};
    }
    Status show_window(const std::string& l, bool) override {
      std::lock_guard lock(f_.mu);
      f_.windows[l].visible = true;
      if (l == "main") ++f_.main_shown;
      return {};
    }
    Status flush_windows() override { return {}; }
    std::optional<MonitorArea> window_monitor(const std::string& l) override {
      std::lock_guard lock(f_.mu);
      return l == "main" ? f_.main_monitor : std::nullopt;
    }
    void show_main_window(const std::optional<std::string>&) override {
      std::lock_guard lock(f_.mu);
      // Adds a "main" record if there is none, so a capture that brings up the main window is
      // still noticed in tests that never registered one.
      f_.windows["main"].visible = true;
      ++f_.main_shown;
    }
    void show_notification(const std::string& text, bool) override {
      std::lock_guard lock(f_.mu);
      f_.notifications.push_back(text);
    }
    Status persist_quick_overlay_position() override { return {}; }
    void refresh_quick_overlay() override {}

   private:
    FakeWindows& f_;
  };
  std::shared_ptr<CaptureDesktop> desktop() { return std::make_shared<Desktop>(*this); }
  // Takes the lock itself, so a test must call it before it locks mu for its own reads.
  bool visible(const std::string& l) {
    std::lock_guard lock(mu);
    return windows.count(l) && windows[l].visible;
  }
};

// GTK's main loop on a thread of its own: the clipboard is served from it.
class GtkLoop {
 public:
  // Initialisation and the loop run on the same thread, as GTK expects. The constructor waits for
  // the result of gtk_init_check, so ok() is settled by the time it returns.
  GtkLoop() {
    std::promise<bool> ready;
    auto started = ready.get_future();
    thread_ = std::thread([&ready] {
      const bool ok = gtk_init_check(nullptr, nullptr);
      ready.set_value(ok);
      if (ok) gtk_main();
    });
    ok_ = started.get();
    // After a failed init the thread ends without entering the loop and is joined here. The
    // destructor returns early in that case, and destroying a std::thread that is still joinable
    // would terminate the process.
    if (!ok_) thread_.join();
  }
  ~GtkLoop() {
    if (!ok_) return;
    // Queued, never run here: before gtk_main has started, g_main_context_invoke
    // would run the quit on this thread, where no loop is running yet, and
    // the loop started next would never end.
    g_idle_add([](gpointer) -> gboolean { gtk_main_quit(); return G_SOURCE_REMOVE; }, nullptr);
    // Waits until the queued idle callback has made gtk_main return and the thread has finished.
    thread_.join();
  }
  bool ok() const { return ok_; }

 private:
  std::thread thread_;
  bool ok_ = false;
};

// Runs a shell command and returns its standard output, blocking until the command closes it. The
// bytes are appended by length, so binary output such as a PNG survives its zero bytes. The exit
// status is dropped and a failed popen gives an empty string, so callers have to judge success by
// the content.
std::string run(const std::string& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return out;
  char buf[65536];
  std::size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

// googletest builds a new fixture for each test, so no capture state, window record or event
// carries over from one test to the next.
class CaptureSessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A failed assertion here makes googletest skip the test body, so the tests can take a working
    // X connection and a running GTK loop for granted.
    ASSERT_TRUE(painter.ok());
    ASSERT_TRUE(gtk.ok());
    // Each test gets a path of its own, named after it. VEXLO_TEST_TMP has to be set, as a path
    // cannot be built from a null pointer. The directory is only named here, not created.
    folder = fs::path(std::getenv("VEXLO_TEST_TMP")) / ::testing::UnitTest::GetInstance()->current_test_info()->name();
    auto settings_state = std::make_shared<settings::SettingsState>();
    settings::Settings s = settings::default_settings();
    // The tests compare whole messages and labels, such as "Full screen", so the language is
    // fixed.
    s.interfaceLanguage = "en";
    s.screenshotDirectory = folder.string();
    s.screenshotSound = "none";
    settings_state->documents.replace_app_settings(s);
    states.settings = settings_state;
    // The fixture keeps the same shared pointer in `state`, which lets a test look at, or disturb,
    // the very records the capture functions work on.
    states.capture = state;
    states.capture_desktop = fake.desktop();
    states.update_safety = std::make_shared<update_safety::UpdateSafety>(update_safety::new_update_safety());
    states.overlay_update_gate = std::make_shared<OverlayUpdateGate>();
  }

  // Builds the data URL a page submits. PNG is lossless, which is why later checks can ask for
  // exactly equal pixels. The encoder's result is used unchecked, so the image must be one it can
  // encode.
  static std::string png_url(const RgbaImage& img) {
    return "data:image/png;base64," + encode_base64(*encode_png(img.pixels.data(), img.width, img.height));
  }

  // The part of the monitor frame a page would send back.
  static RgbaImage crop(const std::string& frame, std::uint32_t frame_w, int x, int y, int w, int h) {
    RgbaImage out;
    out.width = w;
    out.height = h;
    // Copies row by row, since the crop is narrower than the frame. With a 1920 wide frame, x 20
    // and y 700, the first row starts at byte (700 * 1920 + 20) * 4 = 5376080 and runs for w * 4
    // bytes, 1200 for a width of 300. The rectangle must lie wholly inside the frame.
    for (int r = 0; r < h; ++r)
      out.pixels.insert(out.pixels.end(), frame.begin() + (std::size_t(y + r) * frame_w + x) * 4,
                        frame.begin() + (std::size_t(y + r) * frame_w + x + w) * 4);
    return out;
  }

  test::X11Painter painter;
  // Declared before the states and the capture records, so it is destroyed after them and its loop
  // is still running while they are torn down.
  GtkLoop gtk;
  TestHost host;
  vexlo::app::ProgramStates states;
  commands::App app{host};
  std::shared_ptr<CaptureState> state = std::make_shared<CaptureState>();
  FakeWindows fake;
  fs::path folder;
};

TEST_F(CaptureSessionTest, ScreenshotFromStartToSavedFileAndClipboard) {
  // If the server cannot split its screen, the test runs on a single monitor: the last overlay is
  // then "overlay-0" and its origin is 0.
  const bool two = painter.split_monitors(2);
  painter.paint_pattern();
  // Mapped before the capture starts, so that it is in the frozen picture. On a 1920 wide screen
  // split in two, x 1000 lies past the boundary at 960, so the window belongs to the last monitor,
  // the one examined below. It ends at row 500, above the pixels sampled and cropped later.
  painter.map_window(1000, 100, 600, 400, "Target window", 4242);
  ASSERT_TRUE(begin_capture_overlays(app, states, states, states, CaptureMode::Screenshot, false).ok());
  // The split is undone as soon as the capture is open. Everything below still expects the divided
  // layout, so it has to come from what was frozen at the start.
  if (two) painter.clear_monitors(2);
  const std::size_t monitors = two ? 2 : 1;
  const int mw = painter.width() / static_cast<int>(monitors);
  EXPECT_TRUE(state->capture_active());
  // A second trigger while the capture is open does nothing.
  ASSERT_TRUE(begin_capture_overlays(app, states, states, states, CaptureMode::Screenshot, false).ok());

  const std::string last = "overlay-" + std::to_string(monitors - 1);
  auto payload = get_overlay_payload(app, states, states, commands::Window{last});
  ASSERT_TRUE(payload.ok()) << payload.error().message;
  auto p = json::parse_value(*payload);
  ASSERT_TRUE(p.ok());
  EXPECT_EQ((*p)["pixelWidth"], mw);
  EXPECT_EQ((*p)["screenshotMode"], true);
  EXPECT_TRUE((*p)["ocrAdmissionNonce"].is_null());
  const auto& targets = (*p)["smartTargets"];
  // Order matters: the window comes first and the whole monitor last, with room for other targets
  // in between.
  ASSERT_GE(targets.size(), 2u);
  EXPECT_EQ(targets.back()["label"], "Full screen");
  EXPECT_EQ(targets[0]["label"], "Target window");

  auto frame = get_overlay_frame(app, states, commands::Window{last});
  ASSERT_TRUE(frame.ok());
  // Four bytes per pixel with no padding between rows. A 960 x 1080 monitor gives 4147200 bytes.
  ASSERT_EQ(frame->size(), std::size_t(mw) * painter.height() * 4);
  // Turns a column of the monitor's frame into a column of the root window. With two monitors of
  // 960, column 5 of the last frame is root column 965.
  const int origin = mw * static_cast<int>(monitors - 1);
  // Pixels outside the mapped window are the pattern painted on the root.
  const std::uint32_t want = test::X11Painter::pattern(origin + 5, 1000);
  // Row 1000 is well below the mapped window. The frame holds red, green, blue in that byte order,
  // while the pattern packs them into one number with red in the highest of the three bytes.
  const auto* px = reinterpret_cast<const unsigned char*>(frame->data()) + (std::size_t(1000) * mw + 5) * 4;
  EXPECT_EQ(px[0], (want >> 16) & 0xFF);
  EXPECT_EQ(px[1], (want >> 8) & 0xFF);
  EXPECT_EQ(px[2], want & 0xFF);

  const RgbaImage selected = crop(*frame, static_cast<std::uint32_t>(mw), 20, 700, 300, 200);
  const ScreenshotSubmission submission{png_url(selected), 300, 200};
  // The refused caller must not use up the admission: the same submission has to succeed right
  // afterwards from the overlay.
  EXPECT_EQ(complete_screenshot(app, states, states, commands::Window{"main"}, submission).error().code, kCaptureCallerRejected);
  auto done = complete_screenshot(app, states, states, commands::Window{last}, submission);
  ASSERT_TRUE(done.ok()) << done.error().message;
  auto result = json::parse_value(*done);
  ASSERT_TRUE(result.ok());
  const fs::path saved = (*result)["savedPath"].get<std::string>();
  EXPECT_EQ(saved.parent_path(), folder);
  EXPECT_EQ(saved.filename().string().rfind("Vexlo_", 0), 0u);
  EXPECT_EQ(saved.extension(), ".png");
  // The file is read back and decoded, so the comparison covers the pixels that reached the disk
  // and does not depend on how the PNG was compressed.
  std::ifstream in(saved, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto decoded = decode_image(bytes);
  ASSERT_TRUE(decoded.ok());
  EXPECT_EQ(decoded->pixels, selected.pixels);

  // Another program reads the clipboard as image/png.
  auto pasted = decode_image(run("xclip -selection clipboard -t image/png -o 2>/dev/null"));
  ASSERT_TRUE(pasted.ok()) << "xclip could not read the clipboard";
  EXPECT_EQ(pasted->width, 300u);
  EXPECT_EQ(pasted->pixels, selected.pixels);

  EXPECT_FALSE(state->capture_active());
  for (std::size_t n = 0; n < monitors; ++n) EXPECT_FALSE(fake.visible("overlay-" + std::to_string(n)));
  const auto events = host.take_events();
  EXPECT_NE(std::find(events.begin(), events.end(), "recent-screenshots-changed"), events.end());
  // The finished capture took its admission with it, so sending the same submission twice cannot
  // save a second picture.
  EXPECT_EQ(complete_screenshot(app, states, states, commands::Window{last}, submission).error().code, kCaptureAdmissionRequired);
  EXPECT_FALSE(get_overlay_frame(app, states, commands::Window{last}).ok());
  ASSERT_FALSE(fake.notifications.empty());
  EXPECT_EQ(fake.notifications.back(), "Capture 300×200 · " + saved.string());
}

TEST_F(CaptureSessionTest, TheNextCaptureReusesTheOverlaysAndResetsThem) {
  ASSERT_TRUE(begin_capture_overlays(app, states, states, states, CaptureMode::Screenshot, false).ok());
  cancel_capture(app, states);
  EXPECT_FALSE(state->capture_active());
  auto gone = get_overlay_payload(app, states, states, commands::Window{"overlay-0"});
  ASSERT_FALSE(gone.ok());
  EXPECT_EQ(gone.error().message, "The screen capture is no longer available");
  ASSERT_TRUE(begin_capture_overlays(app, states, states, states, CaptureMode::Screenshot, false).ok());
  // The first capture creates the record with 0 resets and the second finds it in place. A rebuilt
  // overlay would show 0 here, and a reset at both starts would show 2.
  EXPECT_EQ(fake.windows["overlay-0"].resets, 1);
  cancel_capture(app, states);
}

// A recording chosen from a capture: the main window hidden for it comes
// back when the recording ends, and one the user had minimised is left alone.
TEST_F(CaptureSessionTest, OnlyAWindowHiddenForTheCaptureComesBackAfterTheRecording) {
  // Both rounds share one set of states, so each must leave the capture closed or the next start
  // would do nothing. The counter is cleared in each round to keep the rounds apart.
  for (const bool minimised : {false, true}) {
    {
      std::lock_guard lock(fake.mu);
      fake.windows["main"].visible = true;
      fake.main_minimised = minimised;
      fake.main_shown = 0;
    }
    ASSERT_TRUE(begin_capture_overlays(app, states, states, states, CaptureMode::Screenshot, false).ok());
    // In the first round the window is hidden, so false is compared with false. In the second it
    // keeps its visible flag, so true is compared with true.
    EXPECT_EQ(fake.visible("main"), minimised) << "hidden for the capture unless minimised";
    // The order follows a real hand-over: the recording takes over the capture, the overlays go,
    // and only the end of the recording brings windows back.
    hand_overlay_capture_to_recording(app, states);
    hide_capture_overlays(app, states);
    restore_windows_after_recording(app, states);
    std::lock_guard lock(fake.mu);
    EXPECT_EQ(fake.main_shown, minimised ? 0 : 1) << (minimised ? "minimised" : "shown");
  }
}

TEST_F(CaptureSessionTest, AMissingCaptureWorkEndsTheCapture) {
  ASSERT_TRUE(begin_capture_overlays(app, states, states, states, CaptureMode::Screenshot, false).ok());
  {
    // The slot emptied behind the capture's back.
    auto lease = state->take_work();
    ASSERT_TRUE(lease.has_value());
    // The lease is given back, not just dropped, since the capture started at the end of this test
    // needs one of its own.
    ASSERT_TRUE(update_safety::release_capture_cleanup_lease(std::move(*lease)).ok());
  }
  // A valid picture of one pixel, so the refusal can only come from the missing work and not from
  // the image.
  RgbaImage one;
  one.width = one.height = 1;
  one.pixels = {1, 2, 3, 255};
  auto r = complete_screenshot(app, states, states, commands::Window{"overlay-0"}, ScreenshotSubmission{png_url(one), 1, 1});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().code, kCaptureWorkRequired);
  EXPECT_FALSE(state->capture_active()) << "the capture does not stay open";
  EXPECT_FALSE(fake.visible("overlay-0"));
  EXPECT_TRUE(begin_capture_overlays(app, states, states, states, CaptureMode::Screenshot, false).ok()) << "and the next one can start";
  cancel_capture(app, states);
}

// A video selection takes the capture's lease before the recording side is
// asked: a refused lease leaves the recording state alone.
TEST_F(CaptureSessionTest, AVideoSelectionTakesTheLeaseBeforeTheRecordingIsAsked) {
  // Overrides only the call under test and leaves the rest to the base class.
  struct CountedServices final : UnbuiltCaptureServices {
    Status begin_video_selection(commands::App&, bool) override {
      ++asked;
      return {};
    }
    int asked = 0;
  };
  auto services = std::make_shared<CountedServices>();
  states.capture_services = services;
  // With no update safety there is nothing to grant a lease, so the start has to fail at that
  // step.
  states.update_safety.reset();
  auto r = begin_capture_overlays(app, states, states, states, CaptureMode::VideoSelection, false);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().code, "CAPTURE_UPDATE_ADMISSION: update safety is not configured");
  EXPECT_EQ(services->asked, 0);
  EXPECT_FALSE(state->capture_active());
}

TEST_F(CaptureSessionTest, RecognizeWithoutModelsShowsSettingsAndLeavesNothingOpen) {
  auto r = begin_capture_overlays(app, states, states, states, CaptureMode::Recognize, false);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message, "OCR models were not found. Run scripts/setup.sh");
  // No "main" record was registered, so the count can only come from the failed start asking for
  // the window.
  EXPECT_EQ(fake.main_shown, 1);
  EXPECT_FALSE(state->capture_active());
  EXPECT_FALSE(state->has_work());
}

TEST_F(CaptureSessionTest, RecognizeCompletionCropsAndAnswersUntilRecognitionIsThere) {
  // Reports the models as present to get past the check that stops the previous test, and copies
  // the cropped image out so that it can be examined once the capture is over.
  struct Recognition final : UnbuiltCaptureServices {
    explicit Recognition(RgbaImage& seen) : seen(seen) {}
    bool ocr_models_present(commands::App&) override { return true; }
    Result<SelectionResult> run_selection_ocr(commands::App&, settings::SettingsStates&, const RgbaImage& image,
                                              const OcrCaptureBinding&) override {
      seen = image;
      // Six letters but twelve bytes in UTF-8, so the count in the answer and in the notification
      // is one of characters, not bytes.
      return SelectionResult{"Привет", 6, 0.9f, 0};
    }
    RgbaImage& seen;
  };
  RgbaImage seen;
  states.capture_services = std::make_shared<Recognition>(seen);
  ASSERT_TRUE(begin_capture_overlays(app, states, states, states, CaptureMode::Recognize, false).ok());
  auto payload = json::parse_value(*get_overlay_payload(app, states, states, commands::Window{"overlay-0"}));
  const std::string nonce = (*payload)["ocrAdmissionNonce"].get<std::string>();
  EXPECT_EQ(nonce.size(), 36u);
  EXPECT_TRUE((*payload)["smartTargets"].empty()) << "recognition gets no targets";
  Selection sel{0, std::nullopt, 0.1, 0.1, 0.2, 0.02};
  // The selection carries no nonce yet. The refusal must leave the admission usable, because the
  // same selection is accepted once the nonce is filled in.
  EXPECT_EQ(complete_selection(app, states, states, commands::Window{"overlay-0"}, sel).error().code, kOcrCallerRejected);
  sel.ocrAdmissionNonce = nonce;
  auto r = complete_selection(app, states, states, commands::Window{"overlay-0"}, sel);
  ASSERT_TRUE(r.ok()) << r.error().message;
  // The text stays as plain UTF-8, and the float is written as 0.9 and not with the digits it
  // gains as a double, 0.89999997...
  EXPECT_EQ(*r, R"({"text":"Привет","characters":6,"averageConfidence":0.9,"groupItems":0})");
  EXPECT_GT(seen.height, 0u);
  EXPECT_FALSE(state->capture_active());
  EXPECT_EQ(fake.notifications.back(), "Copied: 6 characters");
}

TEST_F(CaptureSessionTest, AGroupItemOpensFittedAndItsCompletionReplacesIt) {
  // The group behind the capture side, as the application wires it.
  struct Group final : UnbuiltCaptureServices {
    collage::GroupState state;
    Result<ScreenshotResult> replace_screenshot_group_item_from_capture(commands::App&, std::uint64_t id,
                                                                        std::uint64_t generation,
                                                                        const ScreenshotSubmission& s) override {
      return collage::replace_group_item_from_capture(state, id, generation, s, Language::English);
    }
    Result<GroupItemPicture> take_screenshot_group_item(commands::App&, std::uint64_t id) override {
      auto taken = state.take_item(id);
      if (!taken) return taken.error();
      return GroupItemPicture{taken->first, *taken->second};
    }
  };
  auto group = std::make_shared<Group>();
  states.capture_services = group;
  RgbaImage square;
  square.width = square.height = 100;
  square.pixels.assign(100 * 100 * 4, 255);
  auto token = group->state.begin_mutation().value();
  // Two identical pictures, which get the ids 1 and 2. The second is the one edited below, so a
  // replacement that hit the wrong position would show.
  for (int i = 0; i < 2; ++i)
    ASSERT_TRUE(group->state.run_edit(token, Language::English, [&](collage::ScreenshotGroup& g, Language l) {
      return collage::append_group_image_item(g, collage::make_pixels(square), "", l);
    }));
  // Puts the second item in a folder, to prove later that replacing its picture keeps the
  // membership.
  ASSERT_TRUE(group->state.run_edit(token, Language::English, [](collage::ScreenshotGroup& g, Language) -> Status {
    g.record.items[1].folder_id = 3;
    return {};
  }));
  fake.windows["main"].visible = true;

  auto gone = open_group_item_in_editor(app, states, states, states, 9);
  ASSERT_FALSE(gone.ok());
  EXPECT_EQ(gone.error().message, "The collage layer no longer exists");
  EXPECT_FALSE(state->capture_active());

  // A failure once the item is marked ends the capture and forgets the item.
  fake.windows.erase("main");
  auto no_main = open_group_item_in_editor(app, states, states, states, 2);
  ASSERT_FALSE(no_main.ok());
  EXPECT_EQ(no_main.error().message, "main window is unavailable");
  EXPECT_FALSE(state->group_item_marker());
  EXPECT_FALSE(state->capture_active());
  EXPECT_FALSE(state->has_work());
  fake.windows["main"].visible = true;

  // The main window's monitor, as the window system names it.
  fake.main_monitor = MonitorArea{0, 0, static_cast<int>(painter.width()), static_cast<int>(painter.height())};
  ASSERT_TRUE(open_group_item_in_editor(app, states, states, states, 2).ok());
  EXPECT_EQ(state->group_item_marker(), std::optional<std::uint64_t>(2));
  EXPECT_FALSE(fake.visible("main"));
  {
    // 100 x 100 on the test server's monitor: scaled by min(0.88 w, 0.84 h) / 100, centred.
    const double mw = painter.width(), mh = painter.height();
    // On 1920 x 1080 the limits are round(1689.6) = 1690 and round(907.2) = 907, so the square is
    // 907 on each side. Integer division then places it at x (1920 - 907) / 2 = 506 and y (1080 -
    // 907) / 2 = 86.
    const auto side = static_cast<int>(std::min(std::round(mw * 0.88), std::round(mh * 0.84)));
    std::lock_guard lock(fake.mu);
    const auto& win = fake.windows["overlay-0"];
    EXPECT_EQ(win.w, side);
    EXPECT_EQ(win.h, side);
    EXPECT_EQ(win.x, (static_cast<int>(mw) - side) / 2);
    EXPECT_EQ(win.y, (static_cast<int>(mh) - side) / 2);
    if (mw == 1920 && mh == 1080) {
      EXPECT_EQ(side, 907);
    }
  }
  auto payload = json::parse_value(*get_overlay_payload(app, states, states, commands::Window{"overlay-0"}));
  ASSERT_TRUE(payload.ok());
  ASSERT_EQ((*payload)["smartTargets"].size(), 1u);
  EXPECT_EQ((*payload)["smartTargets"][0]["label"], "Full image");
  // The second request is turned away before it touches the marker. Otherwise the open edit would
  // replace item 1 in place of item 2.
  EXPECT_EQ(open_group_item_in_editor(app, states, states, states, 1).error().message, "Finish the current capture first");
  EXPECT_EQ(state->group_item_marker(), std::optional<std::uint64_t>(2)) << "the open edit keeps its item";

  // A size other than the original 100 x 100, so that the new width tells the replacement from the
  // old picture.
  RgbaImage edited;
  edited.width = 50;
  edited.height = 40;
  edited.pixels.assign(50 * 40 * 4, 128);
  auto done = complete_screenshot(app, states, states, commands::Window{"overlay-0"}, ScreenshotSubmission{png_url(edited), 50, 40});
  ASSERT_TRUE(done.ok()) << done.error().message;
  const auto status = group->state.status();
  ASSERT_EQ(status.items.size(), 2u);
  // The item is expected to keep its id, stand at x 100 and stay in folder 3, while its width
  // becomes 50.
  EXPECT_EQ(status.items[1].id, 2u);
  EXPECT_EQ(status.items[1].x, 100);
  EXPECT_EQ(status.items[1].width, 50u);
  EXPECT_EQ(status.items[1].folderId, std::optional<std::uint64_t>(3));
  EXPECT_FALSE(state->group_item_marker());
  EXPECT_FALSE(state->capture_active());
  EXPECT_TRUE(fake.visible("main"));
  const auto events = host.take_events();
  EXPECT_NE(std::find(events.begin(), events.end(), "screenshot-group-changed"), events.end());
}

TEST_F(CaptureSessionTest, TheUsersOwnFontReachesTheOverlayAndAMissingArrowAsksForAnImport) {
  // A font imported as the settings window's chooser does.
  const fs::path base = roaming_app_data_dir().value();
  // SetUp only names the folder, so it has to be created before a file can be written there.
  fs::create_directories(folder);
  std::string font(64, 'f');
  // The length is given explicitly because the literal begins with a zero byte and would otherwise
  // be read as an empty string. Four bytes replace four, so the font stays 64 bytes long.
  font.replace(0, 4, std::string("\x00\x01\x00\x00", 4));
  {
    std::FILE* f = std::fopen((folder / "Mine.ttf").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(font.data(), 1, font.size(), f);
    std::fclose(f);
  }
  auto safety = states.update_safety;
  media::LocalMediaRegistry registry;
  auto token = registry.begin_media_owner_epoch("main", image_editor::kEditorAssetsOwnerKey).value();
  auto imported = image_editor::import_editor_asset_file(*safety, registry, token, base, media::MediaKind::Font,
                                                         folder / "Mine.ttf", {"ttf"}, image_editor::kCustomFontLimit);
  ASSERT_TRUE(imported.ok()) << imported.error().message;
  auto settings_state = states.settings;
  // The settings are replaced as a whole, so the edit starts from a snapshot to keep the language
  // and directory chosen in SetUp.
  settings::Settings s = settings_state->snapshot();
  s.editor.customFontPath = imported->stored_path;
  // Nothing creates this file, so the arrow is configured but missing.
  s.editor.customArrowPath = (folder / "gone.png").string();
  settings_state->documents.replace_app_settings(s);

  ASSERT_TRUE(begin_capture_overlays(app, states, states, states, CaptureMode::Screenshot, false).ok());
  // Drops the events of the start, so the count below covers only what the payload requests send.
  host.take_events();
  // The second round shows that the font is delivered again and the arrow stays null even though
  // the request for an import is not repeated.
  for (int round = 0; round < 2; ++round) {
    auto payload = json::parse_value(*get_overlay_payload(app, states, states, commands::Window{"overlay-0"}));
    EXPECT_EQ((*payload)["customFontDataUrl"], "data:font/ttf;base64," + encode_base64(font));
    EXPECT_TRUE((*payload)["customArrowDataUrl"].is_null());
  }
  // Asked once, however many payloads go out.
  const auto events = host.take_events();
  EXPECT_EQ(std::count(events.begin(), events.end(), "main:editor-asset-reimport-required"), 1);
  cancel_capture(app, states);
}

}  // namespace
}  // namespace vexlo::capture

// Files dropped on the editor window: the event the page receives, refused
// drops that end silently and free the next one, under real update leases.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "media_test_support.h"
#include "vexlo/media/media_scheme_binding.h"
#include "vexlo/media/native_media_drop.h"
#include "vexlo/update_safety/update_safety.h"
#include "vexlo/app/program_states.h"

namespace vexlo::media {
namespace {

using testing::Scratch;
using testing::write_file;

class WindowEvents final : public commands::AppHost {
 public:
  void emit(std::string_view, const json::Value&) override {}
  void emit_to(std::string_view label, std::string_view event, const json::Value& payload) override {
    std::lock_guard lock(mu);
    sent.push_back({std::string(label), std::string(event), payload});
  }
  Status eval_script(std::string_view, std::string) override { return {}; }
  platform::MainLoop& main_loop() override { return loop; }
  std::vector<std::string> window_labels() const override {
    // A delivery held here is one under way, for as long as the test holds it.
    inside.store(true);
    while (holding.load()) std::this_thread::yield();
    std::lock_guard lock(mu);
    return labels;
  }

  struct Sent {
    std::string label, event;
    json::Value payload;
  };
  mutable std::mutex mu;
  std::vector<std::string> labels{"main", "nle-editor"};
  std::vector<Sent> sent;
  platform::InlineMainLoop loop;
  std::atomic<bool> holding{false};
  mutable std::atomic<bool> inside{false};
};

class NativeDropTest : public ::testing::Test {
 protected:
  NativeDropTest() {
    manage_media_states(states);
    states.update_safety = safety;
    for (const char* name : {"a.png", "voice.wav", "notes.txt"}) write_file(dir / name, "x");
  }
  // Drops and waits until the delivery has ended.
  void drop(const std::string& label, std::vector<std::string> names, double x = 10.5, double y = 20) {
    platform::FileDrop d{label, {}, x, y};
    for (const auto& name : names) d.paths.push_back(dir / name);
    handle_native_media_drop(app, states, states, std::move(d));
    auto drops = states.native_media_drops;
    while (drops->busy.load()) std::this_thread::yield();
  }
  std::vector<WindowEvents::Sent> sent() {
    std::lock_guard lock(host.mu);
    return host.sent;
  }

  Scratch dir;
  WindowEvents host;
  vexlo::app::ProgramStates states;
  commands::App app{host};
  std::shared_ptr<update_safety::UpdateSafety> safety =
      std::make_shared<update_safety::UpdateSafety>(update_safety::UpdateSafety::create());
};

TEST_F(NativeDropTest, TwoFilesGiveOneEventAndARefusedDropNone) {
  drop("nle-editor", {"notes.txt"});
  drop("main", {"a.png"});
  EXPECT_TRUE(sent().empty());

  drop("nle-editor", {"a.png", "voice.wav"}, 10.5, 20);
  auto events = sent();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].label, "nle-editor");
  EXPECT_EQ(events[0].event, kAdmittedMediaDropEvent);
  const json::Value& p = events[0].payload;
  ASSERT_EQ(p["resources"].size(), 2u);
  EXPECT_EQ(p["resources"][0]["path"], dir / "a.png");
  EXPECT_EQ(p["resources"][1]["path"], dir / "voice.wav");
  EXPECT_EQ(p["resources"][0]["resourceUrl"].get<std::string>().rfind("vexlo-media://localhost/", 0), 0u);
  EXPECT_EQ(p["x"], 10.5);
  EXPECT_EQ(p["y"], 20.0);
  // The refused drop on the editor abandoned its lease, so that update
  // safety does not count it as finished; the delivered one completed its.
  EXPECT_EQ(safety->counts().value().abandoned_leases, 1u);
  EXPECT_EQ(safety->running_task_kinds().value().size(), 1u);
}

TEST_F(NativeDropTest, FailedDropsAbandonTheirLeaseAndFreeTheNextDrop) {
  struct Case {
    const char* name;
    std::vector<std::string> files;
    bool editor_open;
  };
  const std::vector<Case> cases = {
      {"a kind that is refused", {"a.png", "notes.txt"}, true},
      {"a file that is missing", {"gone.png"}, true},
      {"the editor closed before the event", {"a.png"}, false},
  };
  std::size_t abandoned = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    {
      std::lock_guard lock(host.mu);
      host.labels = c.editor_open ? std::vector<std::string>{"nle-editor"} : std::vector<std::string>{"main"};
    }
    drop("nle-editor", c.files);
    EXPECT_TRUE(sent().empty());
    EXPECT_EQ(safety->counts().value().abandoned_leases, ++abandoned);
  }
  {
    std::lock_guard lock(host.mu);
    host.labels = {"nle-editor"};
  }
  drop("nle-editor", {"voice.wav"});
  const auto events = sent();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].payload["resources"].size(), 1u);
  EXPECT_EQ(safety->counts().value().abandoned_leases, abandoned);
}

TEST_F(NativeDropTest, ADropDuringADeliveryIsIgnored) {
  auto drops = states.native_media_drops;
  drops->busy.store(true);
  handle_native_media_drop(app, states, states, {"nle-editor", {dir / "a.png"}, 1, 1});
  drops->busy.store(false);
  EXPECT_TRUE(sent().empty());
  EXPECT_TRUE(safety->running_task_kinds().value().empty());
}

// The program's end, asked for while a dropped file is still being told to
// the editor, waits for that delivery: the app it tells through is freed
// right after it.
TEST_F(NativeDropTest, TheProgramsEndWaitsForADeliveryUnderWay) {
  host.holding.store(true);
  handle_native_media_drop(app, states, states, {"nle-editor", {dir / "a.png"}, 1, 1});
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!host.inside.load() && std::chrono::steady_clock::now() < limit) std::this_thread::yield();
  if (!host.inside.load()) host.holding.store(false);
  ASSERT_TRUE(host.inside.load()) << "the drop was never delivered";
  std::atomic<bool> ended{false}, delivering_at_end{false};
  std::thread end([&] {
    end_native_media_drops(states);
    delivering_at_end.store(states.native_media_drops->busy.load());
    ended.store(true);
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_FALSE(ended.load()) << "the end did not wait for the delivery";
  host.holding.store(false);
  end.join();
  EXPECT_FALSE(delivering_at_end.load());
  EXPECT_EQ(sent().size(), 1u);
  // A drop after the end starts no delivery and leaves the next one free.
  handle_native_media_drop(app, states, states, {"nle-editor", {dir / "voice.wav"}, 1, 1});
  EXPECT_FALSE(states.native_media_drops->busy.load());
  EXPECT_EQ(sent().size(), 1u);
}

}  // namespace
}  // namespace vexlo::media

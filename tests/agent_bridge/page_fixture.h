/*
 * Plays the application host, the editor's services and the editor page for the bridge's tests. A
 * relayed request arrives in PageHost::emit_to, is queued there and wakes the page thread, which
 * runs the test's script and hands the reply to deliver_editor_reply. The host's mutex guards the
 * queue, the recorded events, the relayed requests and the stop flag. The bridge counts as running
 * from the start, but a test must call attach() itself before requests can pass.
 */
#pragma once
// The bridge's state in an application whose editor page is played by the
// test: requests relayed to "nle-editor" land in a queue, and a page thread
// answers each with the reply the test's script gives.
#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "vexlo/agent_bridge/editor_relay.h"
#include "vexlo/commands/app.h"
#include "vexlo/platform/main_loop.h"
#include "vexlo/app/program_states.h"

namespace vexlo::agent_bridge::testing {

struct Relayed {
  std::string method;
  json::Value params;
};

class PageHost : public commands::AppHost {
 public:
  void emit(std::string_view, const json::Value&) override {}
  // Keeps every event for inspection under "label event", but queues only agent requests, so other
  // events never wake the page into answering.
  void emit_to(std::string_view label, std::string_view event, const json::Value& payload) override {
    std::lock_guard lock(mutex);
    events.push_back({std::string(label) + " " + std::string(event), payload});
    if (event == kAgentRequestEvent) {
      queue.push_back(payload);
      changed.notify_all();
    }
  }
  Status eval_script(std::string_view, std::string) override { return {}; }
  platform::MainLoop& main_loop() override { return loop; }
  std::vector<std::string> window_labels() const override { return {"main", "nle-editor"}; }

  std::mutex mutex;
  std::condition_variable changed;
  std::deque<json::Value> queue;
  std::vector<std::pair<std::string, json::Value>> events;
  platform::InlineMainLoop loop;
};

class FakeEditor : public EditorServices {
 public:
  bool editor_window_open() override { return window_open; }
  Status open_workspace(const std::string& page, const std::optional<std::string>& project) override {
    opened.push_back(page + (project ? " " + *project : ""));
    // Runs inside the open call, so a test can act, for example by attaching a new page, before
    // the workspace move returns.
    if (on_open) on_open();
    return {};
  }
  Status check_project(const std::string& path) override {
    if (project_refusal.empty()) return {};
    (void)path;
    return make_error("X", project_refusal);
  }
  Result<std::vector<media::AdmittedMediaPath>> admit_media(const std::vector<std::string>& paths) override {
    // Recorded before the refusal, so a test can see what was asked even when nothing was
    // admitted.
    admitted.push_back(paths);
    if (!admission_refusal.empty()) return make_error("X", admission_refusal);
    // Addresses are numbered by position from 1, so two paths end in /1 and /2, and each call
    // begins again at 1.
    std::vector<media::AdmittedMediaPath> out;
    for (std::size_t i = 0; i < paths.size(); ++i)
      out.push_back({paths[i], "vexlo-media://localhost/" + std::to_string(i + 1)});
    return out;
  }

  bool window_open = true;
  std::string project_refusal;
  std::string admission_refusal;
  std::vector<std::string> opened;
  std::vector<std::vector<std::string>> admitted;
  std::function<void()> on_open;
};

// The page: answers every relayed request with `script(method, params)`
// (a reply object), or leaves it unanswered when the script gives null.
class PageFixture : public ::testing::Test {
 protected:
  PageFixture() {
    editor = std::make_shared<FakeEditor>();
    bridge = std::make_shared<AgentBridge>("1.2.3", editor);
    states.agent_bridge = bridge;
    bridge->running = true;
    // Started last, since the thread uses the bridge and the script as soon as a request comes in.
    page = std::thread([this] { serve(); });
  }
  ~PageFixture() override {
    {
      // The flag changes under the mutex the page thread waits with; otherwise the wake-up could
      // fall between its check and its sleep and be lost, and the join would hang.
      std::lock_guard lock(host.mutex);
      stopping = true;
      host.changed.notify_all();
    }
    page.join();
    // Detaching comes after the join, when no reply can be on its way from the page thread any
    // more.
    detach_editor_host(*bridge);
  }

  // A failed ASSERT_TRUE in here returns from this function only; the test records the failure and
  // goes on.
  void attach(json::Value info = json::Value{{"page", "nle"}}) { ASSERT_TRUE(attach_editor_host(*bridge, info)); }

  void serve() {
    std::unique_lock lock(host.mutex);
    while (true) {
      host.changed.wait(lock, [&] { return stopping || !host.queue.empty(); });
      // Checked before the queue, so requests still waiting at the end are dropped unanswered.
      if (stopping) return;
      json::Value request = host.queue.front();
      host.queue.pop_front();
      relayed.push_back({request["method"], request["params"]});
      // The script and the delivery run without the lock, so that a slow script does not block
      // emit_to and a script that emits does not deadlock.
      lock.unlock();
      json::Value reply = script(request["method"].get<std::string>(), request["params"]);
      if (!reply.is_null()) deliver_editor_reply(*bridge, request["requestId"].get<std::string>(), reply);
      lock.lock();
    }
  }

  // Returns a copy made under the lock, because the page thread may be adding to the list.
  std::vector<Relayed> relayed_requests() {
    std::lock_guard lock(host.mutex);
    return relayed;
  }

  PageHost host;
  vexlo::app::ProgramStates states;
  commands::App app{host};
  std::shared_ptr<FakeEditor> editor;
  std::shared_ptr<AgentBridge> bridge;
  // Unless a test replaces it, the page echoes the method and params as its result, which shows
  // what the bridge really passed on.
  std::function<json::Value(const std::string&, const json::Value&)> script = [](const std::string& method,
                                                                                const json::Value& params) {
    return json::Value{{"ok", true}, {"result", {{"method", method}, {"params", params}}}};
  };
  std::vector<Relayed> relayed;
  bool stopping = false;
  std::thread page;
};

}  // namespace vexlo::agent_bridge::testing

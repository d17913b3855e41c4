#pragma once
// A web view host without a display: windows are labels, script evaluated
// in a page is recorded, and the main loop is a queue that `run` drains on
// the calling thread until `quit`. The developer tool and headless tests
// run the real dispatcher against it.

#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "vexlo/platform/webview.h"

namespace vexlo::webhost {

class HeadlessWebviewHost final : public platform::WebviewHost {
 public:
  HeadlessWebviewHost() : loop_(*this) {}

  Status create_window(const platform::WebviewWindowOptions& options) override;
  Status show_window(std::string_view label) override;
  Status hide_window(std::string_view label) override;
  Status close_window(std::string_view label) override;
  void eval_script(std::string_view label, std::string script) override;
  platform::MainLoop& main_loop() override { return loop_; }
  std::vector<std::string> window_labels() const override;
  void run() override;
  void quit() override;

  // Scripts evaluated so far in the window's page, in order.
  std::vector<std::string> scripts(std::string_view label) const;

 private:
  // The queue that `run` drains, on the thread that built the host.
  class Loop final : public platform::MainLoop {
   public:
    explicit Loop(HeadlessWebviewHost& host) : host_(host), thread_(std::this_thread::get_id()) {}
    void post(std::function<void()> job) override;
    bool on_main_thread() const override { return std::this_thread::get_id() == thread_; }

   private:
    HeadlessWebviewHost& host_;
    std::thread::id thread_;
  };
  struct Window {
    platform::WebviewWindowOptions options;
    bool visible = false;
    std::vector<std::string> scripts;
  };
  Loop loop_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> jobs_;
  bool quit_ = false;
  std::map<std::string, Window, std::less<>> windows_;
};

}  // namespace vexlo::webhost

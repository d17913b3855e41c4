#include "vexlo/webhost/headless_host.h"

namespace vexlo::webhost {

Status HeadlessWebviewHost::create_window(const platform::WebviewWindowOptions& options) {
  std::lock_guard lock(mutex_);
  if (windows_.count(options.label))
    return make_error("WINDOW_EXISTS", "a window labelled " + options.label + " already exists");
  windows_.emplace(options.label, Window{options, options.visible, {}});
  return {};
}

Status HeadlessWebviewHost::show_window(std::string_view label) {
  std::lock_guard lock(mutex_);
  auto it = windows_.find(label);
  if (it == windows_.end()) return make_error("WINDOW_NOT_FOUND", "no window labelled " + std::string(label));
  it->second.visible = true;
  return {};
}

Status HeadlessWebviewHost::hide_window(std::string_view label) {
  std::lock_guard lock(mutex_);
  auto it = windows_.find(label);
  if (it == windows_.end()) return make_error("WINDOW_NOT_FOUND", "no window labelled " + std::string(label));
  it->second.visible = false;
  return {};
}

Status HeadlessWebviewHost::close_window(std::string_view label) {
  std::lock_guard lock(mutex_);
  if (!windows_.erase(std::string(label))) return make_error("WINDOW_NOT_FOUND", "no window labelled " + std::string(label));
  return {};
}

void HeadlessWebviewHost::eval_script(std::string_view label, std::string script) {
  std::lock_guard lock(mutex_);
  auto it = windows_.find(label);
  if (it != windows_.end()) it->second.scripts.push_back(std::move(script));
}

void HeadlessWebviewHost::Loop::post(std::function<void()> job) {
  std::lock_guard lock(host_.mutex_);
  host_.jobs_.push_back(std::move(job));
  host_.wake_.notify_all();
}

std::vector<std::string> HeadlessWebviewHost::window_labels() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> labels;
  for (const auto& [label, w] : windows_) labels.push_back(label);
  return labels;
}

void HeadlessWebviewHost::run() {
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return quit_ || !jobs_.empty(); });
      if (jobs_.empty()) {
        quit_ = false;  // a later run starts afresh
        return;
      }
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    job();
  }
}

void HeadlessWebviewHost::quit() {
  // Queued behind the work already posted, as a real main loop would see it.
  loop_.post([this] {
    std::lock_guard lock(mutex_);
    quit_ = true;
    wake_.notify_all();
  });
}

std::vector<std::string> HeadlessWebviewHost::scripts(std::string_view label) const {
  std::lock_guard lock(mutex_);
  auto it = windows_.find(label);
  return it == windows_.end() ? std::vector<std::string>{} : it->second.scripts;
}

}  // namespace vexlo::webhost

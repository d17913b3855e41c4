#pragma once
// The global-shortcut facility as the shell holds it: every call goes to the
// system's facility, and the combinations it accepted are remembered, so the
// tray and the start-up record show only shortcuts that really work.
#include <algorithm>
#include <memory>
#include <mutex>
#include <vector>

#include "vexlo/platform/hotkeys.h"

namespace vexlo::app {

class RegisteredHotkeys final : public platform::GlobalHotkeys {
 public:
  explicit RegisteredHotkeys(std::unique_ptr<platform::GlobalHotkeys> inner) : inner_(std::move(inner)) {}

  Status register_hotkey(const platform::Hotkey& hotkey) override {
    VX_TRY(inner_->register_hotkey(hotkey));
    std::lock_guard lock(mutex_);
    if (std::find(held_.begin(), held_.end(), hotkey) == held_.end()) held_.push_back(hotkey);
    return {};
  }
  Status unregister_all() override {
    VX_TRY(inner_->unregister_all());
    std::lock_guard lock(mutex_);
    held_.clear();
    return {};
  }
  void set_handler(std::function<void(const platform::Hotkey&, bool)> handler) override {
    inner_->set_handler(std::move(handler));
  }
  platform::KeyboardState keyboard_state() override { return inner_->keyboard_state(); }
  Status available() const override { return inner_->available(); }

  bool holds(const platform::Hotkey& hotkey) const {
    std::lock_guard lock(mutex_);
    return std::find(held_.begin(), held_.end(), hotkey) != held_.end();
  }
  std::size_t count() const {
    std::lock_guard lock(mutex_);
    return held_.size();
  }

 private:
  std::unique_ptr<platform::GlobalHotkeys> inner_;
  mutable std::mutex mutex_;
  std::vector<platform::Hotkey> held_;
};

}  // namespace vexlo::app

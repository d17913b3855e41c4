/*
 * Stands in when no shortcut facility could be opened: registration fails with the stored reason,
 * available() reports that reason, and the other calls do nothing.
 */
#include "hotkeys_backends.h"

namespace vexlo::platform {
namespace {

class NullHotkeys final : public GlobalHotkeys {
 public:
  explicit NullHotkeys(Error reason) : reason_(std::move(reason)) {}
  Status register_hotkey(const Hotkey&) override {
    // The same code as a combination held by another X11 client; the message tells them apart.
    return make_error(kHotkeyTaken, "global shortcuts are not available: " + reason_.message);
  }
  Status unregister_all() override { return {}; }
  void set_handler(std::function<void(const Hotkey&, bool)>) override {}
  KeyboardState keyboard_state() override { return {}; }
  Status available() const override { return reason_; }

 private:
  Error reason_;
};

}  // namespace

std::unique_ptr<GlobalHotkeys> null_hotkeys(Error reason) { return std::make_unique<NullHotkeys>(std::move(reason)); }

}  // namespace vexlo::platform

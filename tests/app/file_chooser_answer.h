#pragma once
// The program's file chooser answered as a person answers it, for the
// window tests that drive it with xdotool.
#include <X11/Xlib.h>

#include <functional>
#include <string>
#include <thread>

#include "../capture/program_fixture.h"

namespace vexlo::test {

// `open` opens the chooser (a click); `chooser` finds it while it is shown.
// `path` is typed and taken; a loaded machine may drop keys into a chooser
// still settling, so, as a person would, the test cancels and tries again,
// three times. With `from_home` the chooser first leaves its recent files
// for the home folder, where a typed path is taken, and the path loses the
// "/" the completion appends, which would open a folder instead.
inline bool answer_file_chooser(const std::function<void()>& open, const std::function<::Window()>& chooser,
                                const fs::path& path, bool from_home = true) {
  using namespace std::chrono_literals;
  const auto xdo = [](const std::string& args) { run("xdotool " + args + " 2>/dev/null"); };
  const auto key = [&](const std::string& keys) { xdo("key --clearmodifiers " + keys); };
  for (int attempt = 0; attempt < 3; ++attempt) {
    open();
    ::Window dialog = 0;
    if (!wait_for([&] { return (dialog = chooser()) != 0; }, 15s)) continue;
    std::this_thread::sleep_for(1s);
    xdo("windowfocus " + std::to_string(dialog));
    if (from_home) {
      key("alt+Home");
      std::this_thread::sleep_for(500ms);
    }
    key("ctrl+l");
    std::this_thread::sleep_for(300ms);
    key("ctrl+a");
    xdo("type --delay 30 '" + path.string() + "'");
    std::this_thread::sleep_for(500ms);
    if (from_home) key("Delete");
    bool accepted = false;
    for (int press = 0; press < 3 && !accepted; ++press) {
      key("Return");
      accepted = wait_for([&] { return chooser() == 0; }, 3s);
    }
    for (int press = 0; press < 5 && chooser() != 0; ++press) {
      key("Escape");
      wait_for([&] { return chooser() == 0; }, 2s);
    }
    if (accepted) return true;
  }
  return false;
}

}  // namespace vexlo::test

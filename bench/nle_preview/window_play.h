#pragma once
// The window bench's play of each document: from 0 for five seconds, with
// the editor's sound played into a sound server of the run's own, as on a
// person's desktop.
#include <chrono>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "app/bridge_line_client.h"
#include "figures.h"
#include "recording/pulse_fixture.h"

namespace vexlo::bench {

// Without a sound server the page says in its bar that the preview plays
// without sound, a second line that shrinks the preview for as long as it
// plays: every played frame is then of another size than the paused one the
// play was prepared at, which no person with sound sees.
class SoundServer {
 public:
  SoundServer() {
    if (!daemon_.ok()) return;
    vexlo::recording::PulseDaemon::pactl("load-module module-null-sink sink_name=speakers");
    vexlo::recording::PulseDaemon::pactl("set-default-sink speakers");
  }
  const char* said() const { return daemon_.ok() ? "a null sink of the run's own" : "none (the page plays without sound)"; }

 private:
  vexlo::recording::PulseDaemon daemon_;
};

// Playing the variant from 0 for five seconds: of the frames due from the
// first second on, how many the page painted and how many of those were
// the exact frames, by its own counter (read at 1 s and at 5 s).
inline void play_from_start(vexlo::test::BridgeLineClient& bridge, const std::string& variant, bool play_only) {
  using namespace std::chrono_literals;
  // Without the clicks before, the paused frame at 0 is the one drawn before
  // the window took its size: a jump away and back draws it at this size.
  if (play_only) {
    bridge.ask("playback.seek", {{"timeUs", 1'000'000}});
    std::this_thread::sleep_for(1500ms);
  }
  bridge.ask("playback.seek", {{"timeUs", 0}});
  std::this_thread::sleep_for(1500ms);
  const auto counts = [&] { return bridge.ask("playback.state", nlohmann::json::object())["result"].value("frames", nlohmann::json::object()); };
  bridge.ask("playback.play", nlohmann::json::object());
  const auto t0 = Clock::now();
  std::this_thread::sleep_until(t0 + 1s);
  const nlohmann::json first = counts();
  std::this_thread::sleep_until(t0 + 5s);
  const nlohmann::json last = counts();
  bridge.ask("playback.pause", nlohmann::json::object());
  const auto since = [&](const char* key) { return last.value(key, 0) - first.value(key, 0); };
  const int due = since("due"), painted = since("painted"), exact = since("exact");
  std::printf("%-13s playing from 0 for 5 s, from 1 s on: %d of %d due frames exact (%.1f %%), %d painted (load %s)\n",
              variant.c_str(), exact, due, due > 0 ? 100.0 * exact / due : 0.0, painted,
              run("cut -d' ' -f1-3 /proc/loadavg | tr -d '\\n'").c_str());
  std::fflush(stdout);
}

}  // namespace vexlo::bench

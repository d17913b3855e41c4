#pragma once
// The commands a recording window's page calls while it loads: its theme and
// language, the runtime's phase (idle), and its ready report, which sets
// `ready` under `mutex`.
#include <mutex>

#include "vexlo/commands/dispatcher.h"
#include "vexlo/core/json.h"

namespace vexlo::webhost::testing {

inline void add_recording_page_rows(commands::CommandTable& table, const char* theme, std::mutex& mutex,
                                    bool& ready) {
  using commands::Mode;
  table.add("get_interface_theme", Mode::Main, [theme] { return json::Value(theme); });
  table.add("get_interface_language", Mode::Main, [] { return json::Value("en"); });
  table.add("get_video_runtime", Mode::Main, [] { return json::Value{{"phase", "idle"}}; });
  table.add("mark_recording_overlay_ready", Mode::Main, [&mutex, &ready] {
    std::lock_guard l(mutex);
    ready = true;
  });
}

}  // namespace vexlo::webhost::testing

#pragma once
// The web engine's helper processes of this program. The engine starts one
// network process (the environment's "browser": storage, the data folder)
// and web content processes as children of the program; an installer that
// replaces the program's files must wait for every one of them.

#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

#include "vexlo/core/result.h"

namespace vexlo::platform {

struct WebEngineProcesses {
  std::vector<std::uint32_t> pids;       // ascending
  std::optional<std::uint32_t> network;  // the network process among them
};

// This process's own living children that run the engine's network or web
// content program.
Result<WebEngineProcesses> list_web_engine_processes();

// Whether no web content process of this program is left (the network
// process may still run); true when they cannot be listed.
bool web_content_processes_ended();

// At the program's end, once no web view is left: asks every engine child
// to end, waits up to `grace` for them (killing those still there after
// it) and collects each, so none outlives the program.
void end_web_engine_processes(std::chrono::milliseconds grace);

// The start time of a process in clock ticks after boot: with the id it
// names one process for good. An error when the process has gone.
Result<std::uint64_t> process_start_ticks(int pid);

}  // namespace vexlo::platform

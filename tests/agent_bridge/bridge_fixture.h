#pragma once
// A bridge server on a real loopback socket with a handler of the test's
// own, and the scripted agent (agent_client.py) run as a child process.
#include <gtest/gtest.h>
#include <dirent.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>

#include "vexlo/agent_bridge/bridge_server.h"
#include "vexlo/core/json.h"
#include "vexlo/core/thread_group.h"

namespace vexlo::agent_bridge::testing {

inline std::filesystem::path source_dir() {
  const char* dir = std::getenv("VEXLO_SOURCE_DIR");
  return dir ? std::filesystem::path(dir) : std::filesystem::path(VEXLO_TEST_SOURCE_DIR);
}

inline std::size_t open_descriptors() {
  std::size_t n = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    (void)entry;
    ++n;
  }
  return n;
}

// Polls until `done` holds; the bound only keeps a broken run from hanging.
template <class F>
bool eventually(F done) {
  for (int i = 0; i < 3000; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return done();
}

// Debian's own interpreter where it is: a version manager's shim first on
// PATH costs a second or more to start every agent, several on a loaded
// machine, and a test that runs the agent dozens of times pays that each
// time.
inline std::string python() {
  return ::access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
}

// Runs the scripted agent on `plan` and returns its report.
inline json::Value run_agent(std::uint16_t port, const json::Value& plan) {
  const std::filesystem::path file =
      std::filesystem::temp_directory_path() / ("agent-plan-" + std::to_string(::getpid()) + ".json");
  std::ofstream(file) << json::to_compact(plan);
  const std::string command = python() + " '" + (source_dir() / "tests/agent_bridge/agent_client.py").string() + "' " +
                              std::to_string(port) + " '" + file.string() + "'";
  std::string out;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[65536];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    EXPECT_EQ(::pclose(pipe), 0) << out;
  }
  std::filesystem::remove(file);
  auto parsed = json::parse_value(out);
  EXPECT_TRUE(parsed.ok()) << out;
  return parsed.ok() ? *parsed : json::Value();
}

inline json::Value hello(const std::string& token) {
  return json::Value{{"send", json::to_compact(json::Value{{"type", "hello"}, {"token", token}, {"protocol", 1}}) + "\n"}};
}
inline json::Value send(const std::string& text) { return json::Value{{"send", text}}; }
inline json::Value read(int n) { return json::Value{{"read", n}}; }
inline json::Value read_all() { return json::Value{{"read_all", true}}; }
// `timeout_ms` 0 leaves the relay's own limit.
inline json::Value request(const json::Value& id, const std::string& method, const json::Value& params = nullptr,
                           std::uint64_t timeout_ms = 0) {
  json::Value r{{"id", id}, {"method", method}};
  if (!params.is_null()) r["params"] = params;
  if (timeout_ms > 0) r["timeoutMs"] = timeout_ms;
  return send(json::to_compact(r) + "\n");
}

}  // namespace vexlo::agent_bridge::testing

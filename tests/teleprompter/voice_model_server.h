/*
 * Runs a Python HTTPS server as a child process and gives the tests its address and the facts of
 * the package it serves. The constructor waits for one line of JSON from the child, which carries
 * the port, size, digest and CA. After that the two sides talk through files in the work folder:
 * the request log is read from there, and the presence of a release file controls the stalls.
 */
#pragma once
// The loopback HTTPS server of the voice-model download tests
// (voice_model_server.py), started as a child process for one test suite.

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "../core/announcing_child.h"
#include "vexlo/core/json.h"

namespace vexlo::teleprompter::testing {

class VoiceModelServer {
 public:
  explicit VoiceModelServer(const std::filesystem::path& work) : work_(work) {
    std::filesystem::create_directories(work);
    child_ = std::make_unique<vexlo::testing::AnnouncingChild>(std::vector<std::string>{
        "python3", std::string(std::getenv("VEXLO_SOURCE_DIR")) + "/tests/teleprompter/voice_model_server.py",
        work.string()});
    auto info = json::parse_value(child_->line());
    // An unreadable announcement leaves the port at 0, so running() turns false and the suite can
    // report it; nothing is thrown here.
    if (!info.ok()) return;
    port_ = (*info)["port"].get<int>();
    size_ = (*info)["size"].get<std::uint64_t>();
    sha256_ = (*info)["sha256"].get<std::string>();
    ca_ = (*info)["ca"].get<std::string>();
  }
  bool running() const { return port_ > 0; }
  std::string url(const std::string& path) const { return "https://127.0.0.1:" + std::to_string(port_) + path; }
  std::uint64_t size() const { return size_; }
  const std::string& sha256() const { return sha256_; }
  const std::string& ca() const { return ca_; }
  // Request paths served so far, one a line.
  std::string requests() const {
    // Before the log exists this yields an empty string.
    std::ifstream in(work_ / "requests.log");
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  void release_stalls() const { std::ofstream(work_ / "release") << "go"; }
  // Call this before requesting a stalling path, since a release file from an earlier test may
  // remain. Removing a missing file is no error.
  void arm_stalls() const { std::filesystem::remove(work_ / "release"); }

 private:
  std::filesystem::path work_;
  std::unique_ptr<vexlo::testing::AnnouncingChild> child_;
  int port_ = 0;
  std::uint64_t size_ = 0;
  std::string sha256_, ca_;
};

}  // namespace vexlo::teleprompter::testing

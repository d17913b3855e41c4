#pragma once
// The loopback HTTPS server of the voice-model download tests
// (voice_model_server.py), started as a child process for one test suite.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "vexlo/core/json.h"

namespace vexlo::teleprompter::testing {

class VoiceModelServer {
 public:
  explicit VoiceModelServer(const std::filesystem::path& work) : work_(work) {
    std::filesystem::create_directories(work);
    int out[2];
    if (::pipe(out) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(out[1], 1);
      ::close(out[0]);
      ::close(out[1]);
      const std::string script = std::string(std::getenv("VEXLO_SOURCE_DIR")) + "/tests/teleprompter/voice_model_server.py";
      ::execlp("python3", "python3", script.c_str(), work.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(out[1]);
    std::string line;
    char c;
    while (::read(out[0], &c, 1) == 1 && c != '\n') line.push_back(c);
    ::close(out[0]);
    auto info = json::parse_value(line);
    if (!info.ok()) return;
    port_ = (*info)["port"].get<int>();
    size_ = (*info)["size"].get<std::uint64_t>();
    sha256_ = (*info)["sha256"].get<std::string>();
    ca_ = (*info)["ca"].get<std::string>();
  }
  ~VoiceModelServer() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  bool running() const { return port_ > 0; }
  std::string url(const std::string& path) const { return "https://127.0.0.1:" + std::to_string(port_) + path; }
  std::uint64_t size() const { return size_; }
  const std::string& sha256() const { return sha256_; }
  const std::string& ca() const { return ca_; }
  // Request paths served so far, one a line.
  std::string requests() const {
    std::ifstream in(work_ / "requests.log");
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  void release_stalls() const { std::ofstream(work_ / "release") << "go"; }
  void arm_stalls() const { std::filesystem::remove(work_ / "release"); }

 private:
  std::filesystem::path work_;
  pid_t pid_ = -1;
  int port_ = 0;
  std::uint64_t size_ = 0;
  std::string sha256_, ca_;
};

}  // namespace vexlo::teleprompter::testing

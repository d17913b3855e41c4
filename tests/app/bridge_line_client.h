#pragma once
// One line-protocol connection to the running program's agent bridge, the
// way a local agent talks to the editor; shared by the editor page test and
// the preview seek bench.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

namespace vexlo::test {

class BridgeLineClient {
 public:
  using json = nlohmann::json;

  BridgeLineClient() = default;
  BridgeLineClient(const BridgeLineClient&) = delete;
  BridgeLineClient& operator=(const BridgeLineClient&) = delete;
  ~BridgeLineClient() {
    if (fd_ >= 0) ::close(fd_);
  }

  // Connects on loopback and says hello; true once the bridge accepts.
  bool connect_to(int port, const std::string& token) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return false;
    send_line(json{{"type", "hello"}, {"token", token}, {"protocol", 1}}.dump());
    return line().find("\"ok\":true") != std::string::npos;
  }

  // The reply to one request; null when the connection ended first.
  // `timeout_ms`, when above 0, is how long the editor may take instead of
  // the bridge's own limit.
  json ask(const std::string& method, const json& params, long timeout_ms = 0) {
    const int id = ++next_;
    json request{{"id", id}, {"method", method}, {"params", params}};
    if (timeout_ms > 0) request["timeoutMs"] = timeout_ms;
    send_line(request.dump());
    for (;;) {
      const std::string l = line();
      if (l.empty()) return json();
      json reply = json::parse(l, nullptr, false);
      if (reply.is_object() && reply.value("id", json()) == id) return reply;
    }
  }

  void send_line(const std::string& text) {
    const std::string l = text + "\n";
    (void)::send(fd_, l.data(), l.size(), MSG_NOSIGNAL);
  }

  // The next line the bridge sent; empty when the connection ended.
  std::string line() {
    for (;;) {
      const auto nl = buffer_.find('\n');
      if (nl != std::string::npos) {
        std::string out = buffer_.substr(0, nl);
        buffer_.erase(0, nl + 1);
        return out;
      }
      char chunk[65536];
      const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
      if (n <= 0) return "";
      buffer_.append(chunk, static_cast<std::size_t>(n));
    }
  }

 private:
  int fd_ = -1;
  int next_ = 0;
  std::string buffer_;
};

}  // namespace vexlo::test

/*
 * Serves agents over loopback TCP. The accept thread registers each socket in the connection table
 * and gives it a thread, which checks the hello and then turns each request line into a thread of
 * its own. Replies return through a writer shared by the connection's requests, in the order they
 * finish, so an agent matches them by id. ServerShared holds the counters, the table and the stop
 * flag, and is kept alive by the threads' shared pointers. Stopping sets the flag, joins the
 * accept thread and only then empties the table.
 */
#include "vexlo/agent_bridge/bridge_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "vexlo/agent_bridge/line_protocol.h"
#include "vexlo/core/io_error.h"
#include "vexlo/platform/process_info.h"

namespace vexlo::agent_bridge {
namespace {

using Clock = std::chrono::steady_clock;

// Reads errno, so it must be called before anything else can overwrite it.
Error socket_error(const char* what) {
  return make_error("IO", std::string(what) + ": " + std::strerror(errno));
}

void set_send_timeout(int fd, std::chrono::seconds limit, bool* ok = nullptr) {
  timeval tv{};
  tv.tv_sec = static_cast<time_t>(limit.count());
  const bool set = ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv) == 0;
  if (ok) *ok = set;
}

// Whole buffer or failure; a write to an agent that went away must not raise
// SIGPIPE in the program.
bool send_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // send may take only part of the buffer: if 100 of 300 bytes went out, the next round starts
    // at byte 100.
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

std::string line_of(const json::Value& value) {
  std::string text;
  text.reserve(128);
  text = json::to_compact(value);
  text.push_back('\n');
  return text;
}

// Raises `counter` by one unless it is at `limit` already.
bool raise_below(std::atomic<std::uint32_t>& counter, std::uint32_t limit) {
  // A failed exchange reloads `now`, so the limit is checked again against the current value. With
  // limit 4 and counter 3, two racing threads cannot both succeed: one stores 4, the other then
  // reads 4 and gets false.
  std::uint32_t now = counter.load();
  while (now < limit)
    if (counter.compare_exchange_weak(now, now + 1)) return true;
  return false;
}

// The writer of one connection: a second handle of its socket, shared with
// its request threads; whole lines go out under the mutex.
struct BridgeWriter {
  std::mutex mutex;
  fs::UniqueFd fd;

  bool write_line(const json::Value& value) {
    // The text is built before the lock is taken, so a large reply does not hold up other writers
    // while it is serialised.
    const std::string text = line_of(value);
    std::lock_guard lock(mutex);
    return send_all(fd.get(), text);
  }
  void shut_down() {
    std::lock_guard lock(mutex);
    (void)::shutdown(fd.get(), SHUT_RDWR);
  }
};

struct ConnectionTable {
  std::mutex mutex;
  std::unordered_map<std::uint64_t, fs::UniqueFd> entries;

  void forget(std::uint64_t id) {
    // Declared before the lock, so it is destroyed after it: the descriptor is closed once the
    // mutex is free again.
    fs::UniqueFd gone;
    std::lock_guard lock(mutex);
    auto it = entries.find(id);
    if (it == entries.end()) return;
    gone = std::move(it->second);
    entries.erase(it);
  }
};

// What the accept thread, the connections and the requests of one server share.
struct ServerShared {
  ServerShared(std::string t, std::string v, std::shared_ptr<const RequestHandler> h, BridgeLimits l, BridgeThreads th)
      : token(std::move(t)), app_version(std::move(v)), handler(std::move(h)), limits(std::move(l)), threads(th) {}

  std::string token;
  std::string app_version;
  std::shared_ptr<const RequestHandler> handler;
  BridgeLimits limits;
  BridgeThreads threads;
  std::atomic<bool> stop{false};
  std::atomic<std::uint32_t> open_connections{0};
  std::atomic<std::uint32_t> server_in_flight{0};
  ConnectionTable connections;
};

// One request's place in both counters. It is copied freely and has no destructor that gives the
// place back, so release must run exactly once per admitted request; a second call would wrap an
// unsigned counter at zero. The raw server pointer stays valid because the request's thread also
// holds the shared pointer.
struct Permit {
  std::shared_ptr<std::atomic<std::uint32_t>> connection;
  ServerShared* server;
  void release() {
    connection->fetch_sub(1);
    server->server_in_flight.fetch_sub(1);
  }
};

void run_bridge_request(const std::shared_ptr<ServerShared>& shared, BridgeRequest request, Permit permit,
                        const std::shared_ptr<BridgeWriter>& writer) {
  platform::set_current_thread_name("bridge-request");
  Result<json::Value> outcome = agent_bridge_error("INTERNAL", "Bridge request handler panicked");
  // Whatever the handler throws becomes an INTERNAL outcome, so the permit is still released and
  // the agent still gets a reply.
  try {
    outcome = (*shared->handler)(request.method, std::move(request.params), request.timeout_ms);
  } catch (...) {
    outcome = agent_bridge_error("INTERNAL", "Bridge request handler panicked");
  }
  // Released before the reply, so an agent that has read it may send its
  // next request without meeting this one's place in the limits.
  permit.release();
  (void)writer->write_line(bridge_response(request.id, outcome));
}

// One admitted request line: its own thread, or the reason it has none.
bool serve_request_line(const std::shared_ptr<ServerShared>& shared, std::string_view line,
                        const std::shared_ptr<std::atomic<std::uint32_t>>& in_flight,
                        const std::shared_ptr<BridgeWriter>& writer) {
  // The result says whether the connection can go on, not whether the request was accepted: a
  // refusal that was delivered returns true, and false means a reply could not be written.
  auto parsed = parse_bridge_request(line);
  if (!parsed.ok()) return writer->write_line(bridge_response(refused_request_id(parsed.error()), parsed.error()));
  BridgeRequest request = std::move(parsed).value();
  if (!raise_below(*in_flight, kMaxConnectionInFlight))
    return writer->write_line(
        bridge_response(request.id, bad_request_error("Too many in-flight requests on this connection")));
  if (!raise_below(shared->server_in_flight, shared->limits.max_server_in_flight)) {
    // The connection's place was already taken and must be given back. With 5 requests here and 64
    // on the server, the count goes to 6, then back to 5.
    in_flight->fetch_sub(1);
    return writer->write_line(bridge_response(request.id, bad_request_error("Too many in-flight requests")));
  }
  Permit permit{in_flight, shared.get()};
  // Copied before the request is moved into the job, since the reply for a failed start still
  // needs it.
  const json::Value id = request.id;
  auto job = std::make_shared<BridgeRequest>(std::move(request));
  Status started = shared->threads.requests.start(
      [shared, job, permit, writer] { run_bridge_request(shared, std::move(*job), permit, writer); },
      shared->limits.request_starter);
  if (started.ok()) return true;
  // An agent whose request cannot run hears so instead of waiting for ever.
  permit.release();
  return writer->write_line(bridge_response(id, agent_bridge_error("INTERNAL", "Bridge request could not be started")));
}

void serve_requests(const std::shared_ptr<ServerShared>& shared, BridgeLineReader& reader,
                    const std::shared_ptr<BridgeWriter>& writer) {
  // Shared rather than local, because request threads may still lower it after this loop has
  // returned.
  auto in_flight = std::make_shared<std::atomic<std::uint32_t>>(0);
  while (true) {
    BridgeLineReader::Read read = reader.read_line(kRequestLineLimit);
    if (read.status == BridgeLineReader::Status::End || read.status == BridgeLineReader::Status::Failed) return;
    // The line was never parsed, so the reply carries a null id, and the connection ends with it.
    if (read.status == BridgeLineReader::Status::TooLong) {
      (void)writer->write_line(bridge_response(nullptr, bad_request_error("Request line exceeds 8 MiB")));
      return;
    }
    if (read.line.find_first_not_of(" \t\n\f\r") == std::string::npos) continue;
    if (!serve_request_line(shared, read.line, in_flight, writer)) return;
  }
}

void run_bridge_connection(const std::shared_ptr<ServerShared>& shared, fs::UniqueFd socket) {
  const int one = 1;
  (void)::setsockopt(socket.get(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  bool timeout_set = false;
  // Bounds how long a send can block on an agent that stops reading, which would otherwise hold
  // the writer's mutex and every reply waiting behind it.
  set_send_timeout(socket.get(), std::chrono::seconds(30), &timeout_set);
  if (!timeout_set) return;
  auto writer = std::make_shared<BridgeWriter>();
  // A duplicate has its own lifetime: request threads can still use it after this function has
  // closed `socket`, without hitting a reused descriptor number.
  writer->fd = fs::UniqueFd(::fcntl(socket.get(), F_DUPFD_CLOEXEC, 0));
  if (!writer->fd.valid()) return;

  BridgeLineReader reader(socket.get());
  reader.set_deadline(Clock::now() + shared->limits.hello_time);
  BridgeLineReader::Read hello = reader.read_line(kHelloLineLimit);
  if (hello.status == BridgeLineReader::Status::End || hello.status == BridgeLineReader::Status::Failed) {
    writer->shut_down();
    return;
  }
  std::optional<Error> refused;
  if (hello.status == BridgeLineReader::Status::TooLong) refused = bad_request_error("Hello line exceeds 4 KiB");
  else refused = check_bridge_hello(hello.line, shared->token);
  if (refused) {
    (void)writer->write_line(hello_failure_line(*refused));
    writer->shut_down();
    return;
  }
  if (!writer->write_line(hello_acceptance_line(shared->app_version))) return;
  reader.set_deadline(std::nullopt);
  // A zero timeval means no receive timeout, so an agent may stay idle between requests for as
  // long as it likes after its hello.
  timeval none{};
  if (::setsockopt(socket.get(), SOL_SOCKET, SO_RCVTIMEO, &none, sizeof none) != 0) return;
  serve_requests(shared, reader, writer);
  // Closing `socket` alone would not end the connection while running requests still hold the
  // writer's duplicate; shutdown acts on the socket behind all of them.
  writer->shut_down();
}

void refuse_busy(int fd) {
  // This runs on the accept thread, so the short limit keeps a slow agent from delaying new
  // connections for long.
  set_send_timeout(fd, std::chrono::seconds(1));
  (void)send_all(fd, line_of(hello_failure_line(bad_request_error("Too many bridge connections"))));
}

// Registers and starts one accepted connection; false when the loop must end.
bool admit_connection(const std::shared_ptr<ServerShared>& shared, fs::UniqueFd socket, std::uint64_t& next_id) {
  if (!raise_below(shared->open_connections, kMaxBridgeConnections)) {
    refuse_busy(socket.get());
    return true;
  }
  std::uint64_t id = 0;
  {
    std::lock_guard lock(shared->connections.mutex);
    // A stop may have begun since the accept loop looked at the flag, so it is read again before
    // the connection is registered.
    if (shared->stop.load()) {
      (void)::shutdown(socket.get(), SHUT_RDWR);
      shared->open_connections.fetch_sub(1);
      return false;
    }
    id = ++next_id;
    // The table keeps its own duplicate, through which stop_bridge_server can shut the socket down
    // while the connection's thread is blocked reading it.
    fs::UniqueFd registered(::fcntl(socket.get(), F_DUPFD_CLOEXEC, 0));
    if (!registered.valid()) {
      shared->open_connections.fetch_sub(1);
      return true;
    }
    shared->connections.entries[id] = std::move(registered);
  }
  auto owned = std::make_shared<fs::UniqueFd>(std::move(socket));
  Status started = shared->threads.connections.start([shared, owned, id] {
    platform::set_current_thread_name("bridge-conn");
    run_bridge_connection(shared, std::move(*owned));
    owned->reset();
    shared->connections.forget(id);
    // Lowered last, so a connection counts towards the limit until its socket is closed and its
    // table entry is gone.
    shared->open_connections.fetch_sub(1);
  });
  if (!started.ok()) {
    shared->connections.forget(id);
    shared->open_connections.fetch_sub(1);
  }
  return true;
}

void bridge_accept_loop(const std::shared_ptr<ServerShared>& shared, int listener) {
  platform::set_current_thread_name("bridge-accept");
  std::uint64_t next_id = 0;
  while (true) {
    fs::UniqueFd socket(::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC));
    // Looked at before the socket's validity, because stopping makes accept fail and that failure
    // must end the loop, not be retried.
    if (shared->stop.load()) return;
    if (!socket.valid()) {
      // Out of descriptors or memory: give the system a moment instead of spinning.
      if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM || errno == EINVAL)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      continue;
    }
    if (!admit_connection(shared, std::move(socket), next_id)) return;
  }
}

}  // namespace

struct BridgeServer {
  std::shared_ptr<ServerShared> shared;
  fs::UniqueFd listener;
  std::thread accept_thread;
  std::uint16_t port = 0;

  // Destroying a joinable std::thread terminates the program, so a server dropped without a stop
  // is stopped here. After a normal stop, or when the thread never started, there is nothing to
  // join.
  ~BridgeServer() {
    if (accept_thread.joinable()) stop_bridge_server(*this);
  }
};

Result<fs::UniqueFd> bind_loopback_listener() {
  fs::UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd.valid()) return socket_error("socket");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the system choose; listener_port reads the chosen number back.
  address.sin_port = 0;
  if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) return socket_error("bind");
  if (::listen(fd.get(), 128) != 0) return socket_error("listen");
  return fd;
}

Result<std::uint16_t> listener_port(int listener) {
  sockaddr_in address{};
  socklen_t length = sizeof address;
  if (::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) return socket_error("getsockname");
  return static_cast<std::uint16_t>(ntohs(address.sin_port));
}

Result<std::shared_ptr<BridgeServer>> start_bridge_server(fs::UniqueFd listener, std::string token,
                                                          std::string app_version,
                                                          std::shared_ptr<const RequestHandler> handler,
                                                          BridgeLimits limits, BridgeThreads threads) {
  VX_ASSIGN_OR_RETURN(std::uint16_t port, listener_port(listener.get()));
  auto shared = std::make_shared<ServerShared>(std::move(token), std::move(app_version), std::move(handler),
                                               std::move(limits), threads);
  auto server = std::make_shared<BridgeServer>();
  server->shared = shared;
  server->port = port;
  server->listener = std::move(listener);
  // The accept thread gets the bare number, which stays valid because the listener is closed only
  // after that thread is joined.
  const int fd = server->listener.get();
  try {
    server->accept_thread = std::thread([shared, fd] { bridge_accept_loop(shared, fd); });
  } catch (const std::system_error& e) {
    return make_error("IO", std::string("failed to spawn thread: ") + e.what());
  }
  return server;
}

std::uint16_t bridge_server_port(const BridgeServer& server) { return server.port; }

void stop_bridge_server(BridgeServer& server) {
  ServerShared& shared = *server.shared;
  shared.stop.store(true);
  // A blocked accept returns once its listener is shut down.
  (void)::shutdown(server.listener.get(), SHUT_RDWR);
  // Joined before the table is emptied, so no connection can be registered after the swap and miss
  // its shutdown.
  if (server.accept_thread.joinable()) server.accept_thread.join();
  server.listener.reset();
  std::unordered_map<std::uint64_t, fs::UniqueFd> open;
  {
    std::lock_guard lock(shared.connections.mutex);
    // Taking the entries out keeps the shutdowns outside the mutex. Connection threads that end
    // later find no entry in forget and go on; the duplicates close when `open` goes out of scope.
    open.swap(shared.connections.entries);
  }
  for (auto& [id, fd] : open) (void)::shutdown(fd.get(), SHUT_RDWR);
}

}  // namespace vexlo::agent_bridge

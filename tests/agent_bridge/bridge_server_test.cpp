// The server and its line protocol on a real loopback socket, driven by a
// scripted agent in a child process: hellos good and hostile, the line
// limits, the connection and in-flight limits, and the return of threads
// and descriptors to where they were.
#include <algorithm>
#include <atomic>

#include "bridge_fixture.h"
#include "vexlo/agent_bridge/line_protocol.h"

namespace vexlo::agent_bridge {
namespace {

using json::Value;
using namespace testing;

// Runs a real server on a loopback port for each test while run_agent plays a JSON plan of
// connections and steps against it, then compares the reply lines in its report with exact
// strings. Admitted requests reach handle(), whose method name picks an echo, an error, an
// exception or a wait that lasts until release(). The blocking state is shared between handler
// threads and the test thread under mutex_. Teardown must unblock handlers before it waits for
// threads, and threads must be gone before descriptors are compared with the count taken before
// the first start.
const std::string kToken(64, 'a');
// Compared byte for byte, so the sorted keys and missing spaces matter; the version has to match
// the one start() hands to the server.
const std::string kAccepted = R"({"app":{"name":"Vexlo","version":"9.8.7"},"ok":true,"protocol":1,"type":"hello"})";
// One reply stands for a missing token, a wrong one, a short one, an empty line and a full-size
// line of filler.
const std::string kUnauthorized =
    R"({"error":{"code":"UNAUTHORIZED","message":"Invalid bridge hello or token"},"ok":false,"type":"hello"})";
const std::string kBusy =
    R"({"error":{"code":"BAD_REQUEST","message":"Too many bridge connections"},"ok":false,"type":"hello"})";

class BridgeServerTest : public ::testing::Test {
 protected:
  // The count is taken before the listener is bound, so the listener's own descriptor also has to
  // be returned. A failed ASSERT in start() leaves only start(); gtest then skips the test body
  // but still runs TearDown, possibly with no server.
  void SetUp() override {
    baseline_fds_ = open_descriptors();
    start();
  }
  // The order matters: a handler still waiting in test.block would keep requests_.running() above
  // zero, so it is released before the server is stopped and the threads are awaited.
  void TearDown() override {
    release();
    // Empty when a test has already stopped and dropped its server, or when start() failed.
    if (server_) stop_bridge_server(*server_);
    server_.reset();
    EXPECT_TRUE(eventually([&] { return connections_.running() == 0 && requests_.running() == 0; }));
    connections_.close();
    requests_.close();
    // Polled rather than checked once, because descriptors may be closed a moment after the stop
    // returns.
    EXPECT_TRUE(eventually([&] { return open_descriptors() == baseline_fds_; }));
  }

  // May be called again inside a test: the server from SetUp is stopped first, and server_ and
  // port_ then describe the new one. The thread groups and the descriptor baseline stay the same.
  void start(ThreadGroup::Starter starter = {}) {
    if (server_) stop_bridge_server(*server_);
    auto listener = bind_loopback_listener();
    ASSERT_TRUE(listener.ok());
    // The lambda captures the fixture by raw pointer, so no handler may outlive it; TearDown's
    // wait for both groups to reach zero keeps that rule.
    auto handler = std::make_shared<const RequestHandler>(
        [this](const std::string& method, Value params, std::optional<std::uint64_t> timeout) -> Result<Value> {
          return handle(method, std::move(params), timeout);
        });
    BridgeLimits limits;
    // The silent, half-sent and trickled hellos end only through this limit, so its length sets
    // how long those cases run. It must still leave a normal agent time to send its hello.
    limits.hello_time = std::chrono::milliseconds(700);
    limits.request_starter = std::move(starter);
    auto server = start_bridge_server(std::move(*listener), kToken, "9.8.7", handler, limits,
                                      BridgeThreads{connections_, requests_});
    ASSERT_TRUE(server.ok());
    server_ = *server;
    // The port is read back from the running server, so no test depends on a fixed number.
    port_ = bridge_server_port(*server_);
  }

  // Names with no branch of their own, such as test.echo, fall through to the last return, which
  // shows what the server passed on after parsing.
  Result<Value> handle(const std::string& method, Value params, std::optional<std::uint64_t> timeout) {
    // Leaves by exception, not by an error Result, to reach the server's own catch; the agent
    // should see INTERNAL with the request's id.
    if (method == "test.panic") throw std::runtime_error("boom");
    if (method == "test.release") {
      release();
      return Value("released");
    }
    if (method == "test.block") {
      std::unique_lock lock(mutex_);
      ++blocked_;
      changed_.notify_all();
      // The wait gives up the mutex, so many handlers can block here at once and release() can
      // still lock it. A handler arriving after the release finds the flag set and returns
      // immediately.
      changed_.wait(lock, [&] { return released_; });
      return Value("unblocked");
    }
    if (method == "test.fail") return agent_bridge_error("NOPE", "refused");
    // A missing timeout is echoed as null, which keeps it apart from a timeout of 0.
    return Value{{"method", method}, {"params", params}, {"timeoutMs", timeout ? Value(*timeout) : Value()}};
  }
  // The flag changes under the mutex so that a handler between its check and its sleep cannot miss
  // the wake-up. Nothing sets it back, so a second call, as from TearDown, changes nothing.
  void release() {
    std::lock_guard lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }

  // Both groups are declared before server_ and so are destroyed after it.
  ThreadGroup connections_{"test-bridge-connection"};
  ThreadGroup requests_{"test-bridge-request"};
  std::shared_ptr<BridgeServer> server_;
  std::uint16_t port_ = 0;
  std::size_t baseline_fds_ = 0;
  // Guards blocked_ and released_, which handler threads and the test thread both touch.
  std::mutex mutex_;
  std::condition_variable changed_;
  int blocked_ = 0;
  bool released_ = false;
};

// Takes one connection's entry, not the whole report, and keeps the order in which the lines were
// listed.
std::vector<std::string> lines_of(const Value& report) {
  std::vector<std::string> out;
  for (const Value& line : report["lines"]) out.push_back(line.get<std::string>());
  return out;
}

// One send carries a hello ended by CRLF, three requests and a line of only blanks. Four lines are
// read, the acceptance and three replies, so the blank line must produce none.
TEST_F(BridgeServerTest, HelloAndRequestsInOnePacketAreAnswered) {
  const std::string hello_text =
      json::to_compact(Value{{"type", "hello"}, {"token", kToken}, {"protocol", 1}}) + "\r\n";
  Value report = run_agent(port_, Value::array({Value{
      {"steps", Value::array({send(hello_text + R"({"id":7,"method":"test.echo","params":{"b":1,"a":2}})" + "\n" +
                                   R"({"id":7.5,"method":"test.echo","timeoutMs":1.9})" + "\n" + "  \t\r\n" +
                                   R"({"id":"s","method":"test.fail","params":null})" + "\n"),
                              read(4)})}}}));
  // The acceptance comes first; replies come as their handlers finish.
  auto lines = lines_of(report["connections"][0]);
  // Must stop the test on a short report: sorting from begin() + 1 is invalid on an empty vector.
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], kAccepted);
  // Only the replies are sorted, which leaves the acceptance checked in first place. In byte order
  // "error" precedes "id", and the id 7 precedes 7.5 because a comma sorts before a dot.
  std::sort(lines.begin() + 1, lines.end());
  EXPECT_EQ(lines, (std::vector<std::string>{
                       kAccepted, R"({"error":{"code":"NOPE","message":"refused"},"id":"s","ok":false})",
                       R"({"id":7,"ok":true,"result":{"method":"test.echo","params":{"a":2,"b":1},"timeoutMs":null}})",
                       R"({"id":7.5,"ok":true,"result":{"method":"test.echo","params":{},"timeoutMs":1}})"}));
}

TEST_F(BridgeServerTest, HostileHellosAreRefusedAndClosed) {
  struct Case {
    std::string name;
    Value steps;
    std::vector<std::string> lines;
  };
  // 63 characters, a true suffix of the token, so a comparison that ignored length could be
  // caught.
  const std::string short_token = kToken.substr(1);
  // The sizes sit on both sides of the limit: 4097 bytes before the newline are too long, while
  // 4095 plus the carriage return make 4096, which is read and then fails as a hello. The protocol
  // 1.0 case carries the right token, so only the number's form can refuse it. The last three
  // cases send no newline and expect closure without a reply.
  const std::vector<Case> cases = {
      {"no token", Value::array({send(R"({"type":"hello","protocol":1})" "\n"), read_all()}), {kUnauthorized}},
      {"wrong token", Value::array({hello(std::string(64, 'b')), read_all()}), {kUnauthorized}},
      {"one character short", Value::array({hello(short_token), read_all()}), {kUnauthorized}},
      {"empty line", Value::array({send("\n"), read_all()}), {kUnauthorized}},
      {"protocol 1.0",
       Value::array({send(R"({"type":"hello","protocol":1.0,"token":")" + kToken + "\"}\n"), read_all()}),
       {R"({"error":{"code":"BAD_REQUEST","message":"Unsupported bridge protocol"},"ok":false,"type":"hello"})"}},
      {"4097 bytes",
       Value::array({Value{{"send_big", 4097}, {"suffix", "\n"}}, read_all()}),
       {R"({"error":{"code":"BAD_REQUEST","message":"Hello line exceeds 4 KiB"},"ok":false,"type":"hello"})"}},
      {"4096 bytes are read", Value::array({Value{{"send_big", 4095}, {"suffix", "\r\n"}}, read_all()}), {kUnauthorized}},
      {"silence", Value::array({read_all()}), {}},
      {"half a hello", Value::array({send(R"({"type":"hel)"), read_all()}), {}},
      {"slowloris", Value::array({Value{{"trickle", R"({"type":"hello","protocol":1})"}, {"interval", 0.25}}, read_all()}), {}},
  };
  for (const Case& c : cases) {
    Value report = run_agent(port_, Value::array({Value{{"steps", c.steps}}}));
    const Value& connection = report["connections"][0];
    EXPECT_EQ(lines_of(connection), c.lines) << c.name;
    // A server that closes with unread bytes can show up as a connection reset instead of end of
    // stream, so either one counts as closed.
    EXPECT_TRUE(connection["eof"].get<bool>() || !connection["error"].is_null()) << c.name;
  }
}

// Filler of 8388608 bytes, exactly 8 * 1024 * 1024, is taken as a line and fails only as JSON,
// after which id 1 is served. One more byte ends the connection. The third connection collects
// four refusals in a row and stays open; its duplicate id is answered as 2, so the last one
// counts.
TEST_F(BridgeServerTest, RequestLineLimitsAndValidation) {
  Value report = run_agent(
      port_, Value::array({
                 Value{{"steps", Value::array({hello(kToken), read(1), Value{{"send_big", 8388608}, {"suffix", "\n"}},
                                               read(1), request(1, "test.echo"), read(1)})}},
                 Value{{"steps", Value::array({hello(kToken), read(1), Value{{"send_big", 8388609}, {"suffix", "\n"}},
                                               read_all()})}},
                 Value{{"steps", Value::array({hello(kToken), read(1), request(true, "media.import"), read(1),
                                               send(R"({"id":1,"id":2,"method":"media"})" "\n"), read(1),
                                               request(3, "media.import", Value::array()), read(1),
                                               send(R"({"id":4,"method":"a.b","timeoutMs":-1})" "\n"), read(1)})}},
             }));
  EXPECT_EQ(lines_of(report["connections"][0]),
            (std::vector<std::string>{
                kAccepted, R"({"error":{"code":"BAD_REQUEST","message":"Request is not valid JSON"},"id":null,"ok":false})",
                R"({"id":1,"ok":true,"result":{"method":"test.echo","params":{},"timeoutMs":null}})"}));
  EXPECT_EQ(lines_of(report["connections"][1]),
            (std::vector<std::string>{
                kAccepted,
                R"({"error":{"code":"BAD_REQUEST","message":"Request line exceeds 8 MiB"},"id":null,"ok":false})"}));
  EXPECT_TRUE(report["connections"][1]["eof"].get<bool>() || !report["connections"][1]["error"].is_null());
  EXPECT_EQ(lines_of(report["connections"][2]),
            (std::vector<std::string>{
                kAccepted,
                R"({"error":{"code":"BAD_REQUEST","message":"Request id must be a string or number"},"id":null,"ok":false})",
                R"({"error":{"code":"BAD_REQUEST","message":"Invalid method name"},"id":2,"ok":false})",
                R"({"error":{"code":"BAD_REQUEST","message":"Request params must be an object"},"id":3,"ok":false})",
                R"({"error":{"code":"BAD_REQUEST","message":"timeoutMs must be a non-negative number"},"id":4,"ok":false})"}));
}

TEST_F(BridgeServerTest, AFifthConnectionIsRefusedAndAFreedSlotServesAgain) {
  Value steps = Value::array({hello(kToken), read(1)});
  // Four connections hold the slots during the burst; closing connection 0 then frees one. Entries
  // with "on" continue an earlier connection by its index and add none to the report, so the
  // attempts begin at index 4.
  Value plan = Value::array({Value{{"steps", steps}}, Value{{"steps", steps}}, Value{{"steps", steps}},
                             Value{{"steps", steps}}, Value{{"burst", 100}},
                             Value{{"on", 0}, {"steps", Value::array({Value{{"close", true}}})}},
                             Value{{"on", 1}, {"steps", Value::array({Value{{"sleep", 0.2}}})}}});
  // The connection after the close may meet the slot still taken for a
  // moment; the agent retries by opening more until one is admitted.
  for (int i = 0; i < 20; ++i)
    plan.push_back(Value{{"steps", Value::array({hello(kToken), request("after", "test.echo"), read(2)})}});
  Value report = run_agent(port_, plan);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(lines_of(report["connections"][i]), std::vector<std::string>{kAccepted});
  ASSERT_EQ(report["burst"].size(), 100u);
  for (const Value& refused : report["burst"]) EXPECT_EQ(lines_of(refused), std::vector<std::string>{kBusy});
  bool served = false;
  for (std::size_t i = 4; i < report["connections"].size(); ++i) {
    auto lines = lines_of(report["connections"][i]);
    // Both outcomes are allowed for each attempt, since an admitted one takes up the freed slot
    // again. A refused attempt has one line although it asked for two.
    if (lines.size() == 2 && lines[0] == kAccepted) served = true;
    else EXPECT_EQ(lines, std::vector<std::string>{kBusy});
  }
  EXPECT_TRUE(served);
}

TEST_F(BridgeServerTest, InFlightLimitsRefuseWithTheRequestsOwnIdAndKeepServing) {
  // 32 blocked requests on each of two connections fill the server; a 33rd
  // on either is refused for its connection, and a third connection's
  // request for the server.
  Value first = Value::array({hello(kToken), read(1)});
  // Ids 1 to 32 stay blocked, so the only reply the following read can get is the refusal of 33.
  for (int i = 1; i <= 33; ++i) first.push_back(request(i, "test.block"));
  first.push_back(read(1));
  Value second = Value::array({hello(kToken), read(1)});
  // Ids 101 to 132 fill this connection; "mark" is then its 33rd and is refused though its method
  // would not block.
  for (int i = 1; i <= 32; ++i) second.push_back(request(100 + i, "test.block"));
  second.push_back(request("mark", "test.echo"));
  second.push_back(read(1));
  const std::filesystem::path reached =
      std::filesystem::temp_directory_path() / ("agent-reached-" + std::to_string(::getpid()));
  // A file left by an earlier process with the same id would make the wait below succeed too
  // early.
  std::filesystem::remove(reached);
  // The third connection touches the file only after its refusal, when 64 requests are blocked.
  // The reads of 32 replies follow the release, so slots are free again when "after" is sent.
  Value plan = Value::array(
      {Value{{"steps", first}}, Value{{"steps", second}},
       Value{{"steps", Value::array({hello(kToken), read(1), request("over", "test.echo"), read(1),
                                     Value{{"touch", reached.string()}}})}},
       Value{{"on", 0}, {"steps", Value::array({read(32)})}}, Value{{"on", 1}, {"steps", Value::array({read(32)})}},
       Value{{"on", 2}, {"steps", Value::array({request("after", "test.echo"), read(1)})}}});
  Value report;
  std::thread agent([&] { report = run_agent(port_, plan); });
  // Kept in a variable instead of asserted here: returning while the agent thread is joinable
  // would end the process. The release comes even on failure, so blocked requests can finish and
  // the join can return.
  const bool got_there = eventually([&] { return std::filesystem::exists(reached); });
  release();
  agent.join();
  std::filesystem::remove(reached);
  ASSERT_TRUE(got_there);
  auto first_lines = lines_of(report["connections"][0]);
  // The acceptance, one refusal and 32 unblocked replies; the last group may come in any order, so
  // each is only searched for its result.
  ASSERT_EQ(first_lines.size(), 34u);
  EXPECT_EQ(first_lines[1],
            R"({"error":{"code":"BAD_REQUEST","message":"Too many in-flight requests on this connection"},"id":33,"ok":false})");
  for (std::size_t i = 2; i < first_lines.size(); ++i) EXPECT_NE(first_lines[i].find(R"("result":"unblocked")"), std::string::npos);
  EXPECT_EQ(lines_of(report["connections"][1])[1],
            R"({"error":{"code":"BAD_REQUEST","message":"Too many in-flight requests on this connection"},"id":"mark","ok":false})");
  EXPECT_EQ(lines_of(report["connections"][2]),
            (std::vector<std::string>{
                kAccepted, R"({"error":{"code":"BAD_REQUEST","message":"Too many in-flight requests"},"id":"over","ok":false})",
                R"({"id":"after","ok":true,"result":{"method":"test.echo","params":{},"timeoutMs":null}})"}));
}

TEST_F(BridgeServerTest, AFailingHandlerIsInternalAndTheConnectionGoesOn) {
  Value report = run_agent(port_, Value::array({Value{{"steps", Value::array({hello(kToken), read(1),
                                                                              request(1, "test.panic"), read(1),
                                                                              request(2, "test.echo"), read(1)})}}}));
  EXPECT_EQ(lines_of(report["connections"][0]),
            (std::vector<std::string>{
                kAccepted,
                R"({"error":{"code":"INTERNAL","message":"Bridge request handler panicked"},"id":1,"ok":false})",
                R"({"id":2,"ok":true,"result":{"method":"test.echo","params":{},"timeoutMs":null}})"}));
}

TEST_F(BridgeServerTest, ARequestWhoseThreadCannotStartIsAnswered) {
  // Throws what std::thread itself throws when the system has no thread to give. The server from
  // SetUp is replaced, so run_agent must use the new port_.
  start([](std::function<void()>) -> std::thread {
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
  });
  Value report = run_agent(port_, Value::array({Value{{"steps", Value::array({hello(kToken), read(1),
                                                                              request("x", "test.echo"), read(1)})}}}));
  EXPECT_EQ(lines_of(report["connections"][0]),
            (std::vector<std::string>{
                kAccepted,
                R"({"error":{"code":"INTERNAL","message":"Bridge request could not be started"},"id":"x","ok":false})"}));
}

TEST_F(BridgeServerTest, AStopEndsOpenConnections) {
  Value report;
  const std::filesystem::path reached =
      std::filesystem::temp_directory_path() / ("agent-open-" + std::to_string(::getpid()));
  std::filesystem::remove(reached);
  std::thread agent([&] {
    report = run_agent(port_, Value::array({Value{{"steps", Value::array({hello(kToken), read(1),
                                                                          Value{{"touch", reached.string()}},
                                                                          read_all()})}}}));
  });
  ASSERT_TRUE(eventually([&] { return std::filesystem::exists(reached); }));
  stop_bridge_server(*server_);
  // Dropping the pointer also keeps TearDown from stopping the same server twice.
  server_.reset();
  agent.join();
  std::filesystem::remove(reached);
  EXPECT_EQ(lines_of(report["connections"][0]), std::vector<std::string>{kAccepted});
  // Only an orderly end of stream passes here, not a reset, and the acceptance stays the sole
  // line: a stop sends no farewell.
  EXPECT_TRUE(report["connections"][0]["eof"].get<bool>());
}

}  // namespace
}  // namespace vexlo::agent_bridge

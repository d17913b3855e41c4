// The relay to the editor page: ids, deadlines, the page's replies good and
// malformed, detaches, and the page's three commands.
#include "page_fixture.h"
#include "vexlo/agent_bridge/bridge_commands.h"
#include "vexlo/commands/dispatcher.h"
#include "vexlo/commands/table.h"
#include "vexlo/commands/task_runtime.h"
#include "../commands/call_and_wait.h"

namespace vexlo::agent_bridge {
namespace {

using json::Value;
using testing::PageFixture;

class Relay : public PageFixture {};

// An absent timeout becomes 30000 ms, while a given one is clamped to 1000 through 600000: 999
// rises to 1000, 1001 stays, and 600001 falls to 600000. The 0 shows that a given zero is clamped
// and not taken as absent, and UINT64_MAX that the largest input does not wrap.
TEST(RelayTimeout, EffectiveBounds) {
  const std::pair<std::optional<std::uint64_t>, std::uint64_t> cases[] = {
      {std::nullopt, 30000}, {0, 1000}, {500, 1000}, {999, 1000}, {1000, 1000}, {1001, 1001}, {600000, 600000},
      {600001, 600000},      {UINT64_MAX, 600000}};
  for (const auto& [given, want] : cases) EXPECT_EQ(effective_relay_timeout(given), want);
}

// The fixture marks the bridge as running but attaches no host, so the relay has to refuse before
// it emits anything.
TEST_F(Relay, NoHostFailsAtOnceWithoutSpendingAnId) {
  auto outcome = relay_to_editor(app, *bridge, "editor.state", Value::object(), std::nullopt);
  ASSERT_FALSE(outcome.ok());
  EXPECT_EQ(outcome.error(), make_error("EDITOR_NOT_READY", "The editor host is not attached"));
  // A refused request must leave the counter alone, or the ids that reach the page would have
  // gaps.
  EXPECT_EQ(bridge->next_request_number.load(), 0u);
  // Attaching now removes the first cause of refusal, so the error below can only come from the
  // closed window. The code is the same and the message tells the two apart.
  editor->window_open = false;
  attach();
  EXPECT_EQ(relay_to_open_editor(app, *bridge, "editor.state", Value::object(), std::nullopt).error(),
            make_error("EDITOR_NOT_READY", "The NLE editor window is not open"));
}

TEST_F(Relay, RepliesGoodAndMalformed) {
  attach();
  struct Case {
    Value reply;
    Result<Value> want;
  };
  // The relay gives this one error for any reply whose shape it cannot use, whatever the page
  // meant by it.
  const Error malformed = make_error("INTERNAL", "Malformed editor host response");
  // A success without a result yields null, and a success ignores a stray error member. A failure
  // needs a non-empty error code, but a message that is not a string merely becomes empty. The
  // string "true" does not count as a boolean, and an array is no reply at all.
  const std::vector<Case> cases = {
      {Value{{"ok", true}}, Value(nullptr)},
      {Value{{"ok", true}, {"result", 5}, {"error", {{"code", "X"}}}}, Value(5)},
      {Value{{"ok", false}, {"error", {{"code", "PAGE_CODE"}, {"message", 12}}}}, make_error("PAGE_CODE", "")},
      {Value{{"ok", false}, {"error", {{"code", "PAGE_CODE"}, {"message", "why"}}}}, make_error("PAGE_CODE", "why")},
      {Value{{"ok", false}, {"error", {{"code", ""}}}}, malformed},
      {Value{{"ok", false}}, malformed},
      {Value{{"ok", "true"}}, malformed},
      {Value::array({1}), malformed},
  };
  for (const Case& c : cases) {
    // The page thread calls this while relay_to_editor below is still waiting, so the reference to
    // c holds. The script is replaced only between requests, when the page thread has finished
    // with the old one.
    script = [&](const std::string&, const Value&) { return c.reply; };
    auto outcome = relay_to_editor(app, *bridge, "editor.state", Value::object(), std::nullopt);
    ASSERT_EQ(outcome.ok(), c.want.ok()) << c.reply.dump();
    if (outcome.ok()) EXPECT_EQ(*outcome, *c.want);
    else EXPECT_EQ(outcome.error(), c.want.error());
  }
  // Malformed replies spend an id too: eight cases leave the counter at 8.
  EXPECT_EQ(bridge->next_request_number.load(), cases.size());
  // The counter starts at 0 and the first id is agent-1. Being the first event at all, it also
  // shows that attaching emits nothing to the page.
  EXPECT_EQ(host.events.front().second["requestId"], "agent-1");
}

TEST_F(Relay, DeadlineAndLateReplies) {
  attach();
  // A null value tells the page thread to leave the request unanswered, so the deadline is what
  // ends the wait.
  script = [](const std::string&, const Value&) { return Value(); };
  // The requested 0 is raised to the minimum, so this call really waits a second and the message
  // names 1000 ms, not 0.
  auto outcome = relay_to_editor(app, *bridge, "editor.state", Value::object(), 0);
  EXPECT_EQ(outcome.error(), make_error("TIMEOUT", "The editor did not reply within 1000 ms"));
  // The late reply finds nothing waiting.
  deliver_editor_reply(*bridge, "agent-1", Value{{"ok", true}});
  // The timeout took its entry out of the map, and the late reply neither failed nor put one back.
  EXPECT_TRUE(bridge->pending_requests.empty());
}

TEST_F(Relay, DetachFailsEveryPendingRequest) {
  attach();
  script = [](const std::string&, const Value&) { return Value(); };
  // Both start out as successes, so the error checks below hold only if each thread stored a
  // failure of its own.
  Result<Value> first = Value(), second = Value();
  // The longest allowed deadline keeps a timeout from ending the wait before the detach does.
  std::thread a([&] { first = relay_to_editor(app, *bridge, "a.b", Value::object(), 600000); });
  std::thread b([&] { second = relay_to_editor(app, *bridge, "a.c", Value::object(), 600000); });
  // Both requests must be registered before the detach, since one that came after it would find no
  // host and fail with EDITOR_NOT_READY. The lock is released on every turn so that the relays can
  // get in to register.
  while (true) {
    std::lock_guard lock(bridge->pending_lock);
    if (bridge->pending_requests.size() == 2) break;
  }
  detach_editor_host(*bridge);
  a.join();
  b.join();
  const Error detached = make_error("EDITOR_DETACHED", "The editor detached while the request was pending");
  EXPECT_EQ(first.error(), detached);
  EXPECT_EQ(second.error(), detached);
  EXPECT_EQ(bridge->host.detach_count, 1u);
  // With no host left, a second detach changes nothing, and the count stays at 1.
  detach_editor_host(*bridge);
  EXPECT_EQ(bridge->host.detach_count, 1u);
}

TEST_F(Relay, AdmissionRefusalsKeepOnlyPlainWords) {
  // A refusal reaches the agent only when it is short and free of path characters; a slash, a
  // backslash or a length of 201 cuts it down to the bare sentence. Spaces, colons and parentheses
  // are allowed, as the second case shows.
  const std::pair<std::string, std::string> cases[] = {
      {"MEDIA_GRANT_REQUIRED", "Media admission failed: MEDIA_GRANT_REQUIRED"},
      {"NLE_UPDATE_PACKAGE_ADMISSION: busy (x)", "Media admission failed: NLE_UPDATE_PACKAGE_ADMISSION: busy (x)"},
      {"cannot open /home/u/a.mp4", "Media admission failed"},
      {"a\\b", "Media admission failed"},
      {std::string(201, 'A'), "Media admission failed"},
  };
  for (const auto& [refusal, message] : cases) {
    // The fake editor reports this under the code X, so the check below also shows that the agent
    // gets UNAVAILABLE in place of the editor's own code.
    editor->admission_refusal = refusal;
    auto admitted = admit_agent_media(*bridge, {"/a.mp4"});
    ASSERT_FALSE(admitted.ok());
    EXPECT_EQ(admitted.error(), make_error("UNAVAILABLE", message)) << refusal;
  }
}

TEST_F(Relay, PageCommandsAnswerOnlyTheEditorWindow) {
  commands::CommandTable table;
  // The commands find the bridge through the same states object the fixture filled, so their
  // effects can be read from bridge directly.
  register_agent_bridge_commands(table, states);
  commands::TaskRuntime tasks(1, 1);
  commands::Dispatcher dispatcher(table, app, tasks);
  using commands::testing::call_and_wait;
  // One set of arguments holds the members of all three commands, so that the window label "main"
  // is what gets refused and not a missing argument.
  for (const char* command : {"agent_bridge_ready", "agent_bridge_detach", "agent_bridge_reply"})
    EXPECT_EQ(call_and_wait(dispatcher, command, R"({"info":{},"requestId":"x","response":{}})", "main"),
              "ERR AGENT_BRIDGE_WINDOW_FORBIDDEN")
        << command;
  // The info must be an object; an array and an explicit null are both turned down, and neither
  // attaches a host.
  EXPECT_EQ(call_and_wait(dispatcher, "agent_bridge_ready", R"({"info":[1]})", "nle-editor"),
            "ERR AGENT_BRIDGE_INVALID_INFO");
  EXPECT_EQ(call_and_wait(dispatcher, "agent_bridge_ready", R"({"info":null})", "nle-editor"),
            "ERR AGENT_BRIDGE_INVALID_INFO");
  EXPECT_EQ(call_and_wait(dispatcher, "agent_bridge_ready", R"({"info":{"v":1}})", "nle-editor"), R"({"enabled":true})");
  EXPECT_EQ(editor_host_info(*bridge), (Value{{"v", 1}}));
  // An id that nobody waits for is answered like any other, even with a response that is not an
  // object, so a page replying after the deadline sees no error.
  EXPECT_EQ(call_and_wait(dispatcher, "agent_bridge_reply", R"({"requestId":"agent-99","response":5})", "nle-editor"),
            "null");
  EXPECT_EQ(call_and_wait(dispatcher, "agent_bridge_detach", "{}", "nle-editor"), "null");
  EXPECT_FALSE(editor_host_info(*bridge));
  // With the bridge off the page still gets a proper answer, but enabled is false and no host is
  // recorded.
  bridge->running = false;
  EXPECT_EQ(call_and_wait(dispatcher, "agent_bridge_ready", R"({"info":{}})", "nle-editor"), R"({"enabled":false})");
  EXPECT_FALSE(editor_host_info(*bridge));
  tasks.shutdown();
}

}  // namespace
}  // namespace vexlo::agent_bridge

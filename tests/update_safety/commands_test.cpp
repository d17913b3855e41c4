// The preparation commands through the command table: argument decoding and
// its texts, the injected window, and replies.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "protocol_harness.h"
#include "vexlo/commands/dispatcher.h"
#include "vexlo/update_safety/install_ready.h"
#include "vexlo/update_safety/preparation_commands.h"
#include "vexlo/update_safety/preparation_texts.h"
#include "vexlo/update_safety/register_commands.h"
#include "vexlo/app/program_states.h"

namespace vexlo::update_safety {
namespace {

using commands::Call;
using commands::Payload;
using commands::Reply;
using commands::ReplyChannel;
using commands::Window;

// The application as the dispatcher needs it, without real windows. Only events sent to a named
// window are kept.
class Host : public commands::AppHost {
 public:
  void emit(std::string_view, const json::Value&) override {}
  void emit_to(std::string_view label, std::string_view event, const json::Value& payload) override {
    // Stored as window, event and compact payload with spaces between, so an event can be compared
    // as one string.
    emitted.push_back(std::string(label) + " " + std::string(event) + " " + json::to_compact(payload));
  }
  Status eval_script(std::string_view, std::string) override { return {}; }
  platform::MainLoop& main_loop() override { return loop_; }
  platform::InlineMainLoop loop_;
  std::vector<std::string> window_labels() const override { return {"main"}; }
  std::vector<std::string> emitted;
};

// Sends calls by name and JSON text through the real table and dispatcher, so decoding, caller
// checks and reply format are tested along with the command bodies.
class PreparationCommandTable : public ::testing::Test {
 protected:
  // The commands are registered before the states are filled in. That works because they look the
  // states up when called, which also lets tests set install_ready later.
  PreparationCommandTable() : app(host), runtime(1, 1), dispatcher(table, app, runtime) {
    register_update_safety_commands(table, states);
    states.preparation_commands = h.commands;
  }

  // Makes the asynchronous reply look synchronous. The reply may come from a runtime thread, so it
  // is passed over under a mutex and awaited for at most ten seconds.
  Reply call(const std::string& name, const std::string& json_args, std::optional<Window> window = Window{"main"}) {
    std::mutex m;
    std::condition_variable cv;
    std::optional<Reply> got;
    auto parsed = json::parse_value(json_args);
    EXPECT_TRUE(parsed.ok());
    const bool found = dispatcher.handle_command_call(Call{name, Payload(*parsed), std::move(window),
                                                           ReplyChannel([&](Reply r) {
                                                             // Held through the notify, so the waiting call
                                                             // cannot wake and return, ending the life of the
                                                             // mutex and condition variable, before notify_all is
                                                             // done.
                                                             std::lock_guard l(m);
                                                             got = std::move(r);
                                                             cv.notify_all();
                                                           })});
    EXPECT_TRUE(found) << name;
    std::unique_lock l(m);
    cv.wait_for(l, std::chrono::seconds(10), [&] { return got.has_value(); });
    // Without a reply this gives "ERR no reply", so the comparison in the test fails instead of
    // the run hanging.
    return got.value_or(Reply::reject("no reply"));
  }

  // The order of these members matters: the application refers to the host, and the dispatcher to
  // the table, application and runtime. Destruction runs in reverse, so the dispatcher goes before
  // what it uses.
  testing::ProtocolHarness h;
  Host host;
  vexlo::app::ProgramStates states;
  commands::App app;
  commands::CommandTable table;
  commands::TaskRuntime runtime;
  commands::Dispatcher dispatcher;
};

// Puts both outcomes in one string: data alone for success, with "ERR " in front for a refusal.
std::string show(const Reply& r) { return (r.ok() ? "" : "ERR ") + r.data; }

// Bad arguments are refused while decoding, with the key and command named in the text.
TEST_F(PreparationCommandTable, ArgumentErrorsNameTheKey) {
  const std::string ack = "update_preparation_ack";
  struct Case {
    const char* name;
    const char* args;
    const char* reply;
  };
  // The wording depends on what is wrong. The number -1 is an integer outside the u64 range and
  // gives "invalid value"; the string "1" and the number 1.5 are of the wrong kind and give
  // "invalid type".
  const Case cases[] = {
      {"update_preparation_ack", R"({"operationId":"1","participantId":"3","revision":-1,"success":true})",
       "ERR invalid args `revision` for command `update_preparation_ack`: invalid value: integer `-1`, expected u64"},
      {"update_preparation_ack", R"({"operationId":"1","participantId":"3","revision":"1","success":true})",
       "ERR invalid args `revision` for command `update_preparation_ack`: invalid type: string \"1\", expected u64"},
      {"update_preparation_ack", R"({"operationId":"1","participantId":"3","revision":1,"success":1})",
       "ERR invalid args `success` for command `update_preparation_ack`: invalid type: integer `1`, expected a boolean"},
      // Keys are taken in order: the first missing one is named.
      {"update_preparation_ack", R"({"revision":-1})",
       "ERR invalid args `operationId` for command `update_preparation_ack`: command update_preparation_ack missing "
       "required key operationId"},
      {"update_preparation_cancel", R"({"operationId":7})",
       "ERR invalid args `operationId` for command `update_preparation_cancel`: invalid type: integer `7`, expected a "
       "string"},
      {"sticker_database_update_ack", R"({"operationId":"1","windowGeneration":"1"})",
       "ERR invalid args `challenge` for command `sticker_database_update_ack`: command sticker_database_update_ack "
       "missing required key challenge"},
      {"nle_renderer_update_ack", R"({"operationId":"1","participantId":"3","revision":1.5,"closeOperationId":"c"})",
       "ERR invalid args `revision` for command `nle_renderer_update_ack`: invalid type: floating point `1.5`, "
       "expected u64"},
  };
  for (const Case& c : cases) EXPECT_EQ(show(call(c.name, c.args)), c.reply) << c.args;
  EXPECT_EQ(h.safety.snapshot_update_phase()->name, UpdatePhase::Name::Idle);  // no body ran
}

// Once the arguments decode, the command's own answers come through: a refusal as a record, an
// operation as a JSON string, and an empty success as null.
TEST_F(PreparationCommandTable, BodiesAnswerThroughTheTable) {
  EXPECT_EQ(show(call("update_preparation_begin", "{}", Window{"nle-editor"})),
            R"(ERR {"code":"UPDATE_PREPARATION_WRONG_CALLER","message":"UPDATE_PREPARATION_WRONG_CALLER",)"
            R"("preparation":{"kind":"other"}})");
  // The refused begin above used up no number, so the first accepted operation is 1. The quotes
  // belong to the reply, since operations travel as strings.
  EXPECT_EQ(show(call("update_preparation_begin", "{}")), "\"1\"");
  // An extra key is accepted.
  EXPECT_EQ(show(call("update_preparation_cancel", R"({"operationId":"1","extra":true})")), "null");
  // The cancel also reaches the editor window as an event carrying the same operation.
  EXPECT_EQ(h.events.back(), "nle-editor vexlo:nle-update-cancel {\"operationId\":\"1\"}");
  const std::string status = show(call("update_preparation_status", "{}"));
  // Only the start is compared, so fields after the phase and operation can vary without failing
  // the test.
  EXPECT_EQ(status.find("{\"phase\":\"aborted\",\"operationId\":\"1\""), 0u) << status;
}

// A refusal of the preparation reaches the page as a record: the code and
// text it always had, and beside them what kind of refusal it was.
TEST_F(PreparationCommandTable, PreparationRefusalsReachThePageAsRecords) {
  ASSERT_EQ(show(call("update_preparation_begin", "{}")), "\"1\"");
  // Taken from the harness because the participant's number appears both in the arguments and in
  // the expected code.
  const std::string nle_id = std::to_string(h.nle.id);
  // The code itself contains quotes, which JSON escapes. For participant 3 the plain code is
  // UPDATE_PREPARATION_Core(Aborted(SaveFailed("3"))), and the reply shows each inner quote with a
  // backslash before it.
  const std::string code = "UPDATE_PREPARATION_Core(Aborted(SaveFailed(\\\"" + nle_id + "\\\")))";
  // An acknowledgement with success false aborts the preparation, and the reply to that same call
  // already says so.
  const Reply failed = call("update_preparation_ack",
                            R"({"operationId":"1","participantId":")" + nle_id + R"(","revision":1,"success":false})",
                            Window{"nle-editor"});
  EXPECT_TRUE(failed.record);
  EXPECT_EQ(show(failed), "ERR {\"code\":\"" + code + "\",\"message\":\"" + code +
                              "\",\"preparation\":{\"kind\":\"aborted\",\"reason\":\"save-failed\"}}");
  // Operation 9 was never begun, so this is refused as a stale owner. That is no abort, hence the
  // kind "other" without a reason.
  const Reply stale = call("update_preparation_cancel", R"({"operationId":"9"})");
  EXPECT_EQ(show(stale), R"(ERR {"code":"UPDATE_PREPARATION_StaleOwner","message":"UPDATE_PREPARATION_StaleOwner",)"
                         R"("preparation":{"kind":"other"}})");
}

// The updater's install operation as the command sees it: records what it
// was asked, answers a set text, or fails as a panicking worker would.
class StandInInstall final : public InstallReadyOperation {
 public:
  // Records the request before deciding the outcome, so a call that throws is listed too. The
  // panic comes first, then the refusal, then the plain answer; an empty answer means success.
  Result<void> confirm_update_install_ready(commands::App&, std::string_view operation_id) override {
    asked.emplace_back(operation_id);
    if (panic) throw std::runtime_error("worker panicked");
    if (refusal) return *refusal;
    if (answer.empty()) return {};
    return code_only(answer);
  }
  std::vector<std::string> asked;
  std::optional<Error> refusal;  // answered instead of `answer` when set
  std::string answer = "UPDATE_DOWNLOAD_NOT_READY";
  bool panic = false;
};

// The calls are ordered to show which check wins when several would fail.
TEST_F(PreparationCommandTable, InstallReadyChecksItsCallerAndItsRuntime) {
  const std::string ready = "official_update_install_ready";
  // No install operation is set yet, so both the caller and the runtime are wrong here; the caller
  // is the one reported.
  EXPECT_EQ(show(call(ready, R"({"operationId":"5"})", Window{"quick-overlay"})), "ERR UPDATE_DOWNLOAD_FORBIDDEN");
  EXPECT_EQ(show(call(ready, R"({"operationId":"5"})")), "ERR UPDATE_DOWNLOAD_NOT_CONFIGURED");
  // The operation is still not set, yet the argument error is reported, so decoding comes before
  // the runtime check.
  EXPECT_EQ(show(call(ready, R"({"operationId":5})")),
            "ERR invalid args `operationId` for command `official_update_install_ready`: invalid type: integer `5`, "
            "expected a string");

  auto install = std::make_shared<StandInInstall>();
  states.install_ready = install;
  EXPECT_EQ(show(call(ready, R"({"operationId":"5"})", Window{"nle-editor"})), "ERR UPDATE_DOWNLOAD_FORBIDDEN");
  // A forbidden window is turned away before the operation is asked anything.
  EXPECT_TRUE(install->asked.empty());
  // The leading zero is passed on as it stands: the list at the end has "05" and "5" as separate
  // entries, so the command does not normalise the number.
  EXPECT_EQ(show(call(ready, R"({"operationId":"05"})")), "ERR UPDATE_DOWNLOAD_NOT_READY");
  install->answer.clear();
  EXPECT_EQ(show(call(ready, R"({"operationId":"5"})")), "null");
  install->panic = true;
  // The exception thrown by the operation becomes an ordinary refusal with a fixed text; its own
  // message does not reach the page.
  EXPECT_EQ(show(call(ready, R"({"operationId":"6"})")), "ERR UPDATE_GUARDIAN_WORKER_FAILED");
  // Three entries for the three calls that got through, including the one that threw.
  EXPECT_EQ(install->asked, (std::vector<std::string>{"05", "5", "6"}));
}

// The preparation's deadline passed before the hand-off: the page is told
// so beside the code, as the preparation commands tell it.
TEST_F(PreparationCommandTable, InstallReadyRefusalsOfThePreparationAreRecords) {
  auto install = std::make_shared<StandInInstall>();
  states.install_ready = install;
  install->refusal =
      preparation_error(core_error(PreparationError::aborted(AbortReason::simple(AbortReason::Kind::TimedOut))));
  // The delimiter j is needed because the text contains a closing parenthesis followed by a quote,
  // which would end a plain raw string early.
  EXPECT_EQ(show(call("official_update_install_ready", R"({"operationId":"5"})")),
            R"j(ERR {"code":"UPDATE_PREPARATION_Core(Aborted(TimedOut))",)j"
            R"j("message":"UPDATE_PREPARATION_Core(Aborted(TimedOut))",)j"
            R"j("preparation":{"kind":"aborted","reason":"timed-out"}})j");
  // The open owners changed after the preparation was saved: the page
  // reads the code, the text keeps the step it failed at.
  install->refusal = make_error("UPDATE_EXIT_OWNER_SNAPSHOT_CHANGED", "All-owner snapshot: Core(StaleOperation)");
  EXPECT_EQ(show(call("official_update_install_ready", R"({"operationId":"5"})")),
            R"j(ERR {"code":"UPDATE_EXIT_OWNER_SNAPSHOT_CHANGED","message":"All-owner snapshot: Core(StaleOperation)"})j");
  // A code with no separate message and no preparation details stays plain text, so the page gets
  // a record only when there is more to tell than the code.
  install->refusal = code_only("UPDATE_PREFLIGHT_StaleOwner");
  const Reply other = call("official_update_install_ready", R"({"operationId":"5"})");
  EXPECT_FALSE(other.record);
  EXPECT_EQ(show(other), "ERR UPDATE_PREFLIGHT_StaleOwner");
}

}  // namespace
}  // namespace vexlo::update_safety

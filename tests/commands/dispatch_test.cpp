// The command table end to end: lookup, parameter taking with its failure
// texts, the three modes, raw bodies, replies and failures of bodies.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "vexlo/commands/dispatcher.h"
#include "vexlo/core/io_error.h"
#include "vexlo/core/json.h"
#include "vexlo/core/refusal_reasons.h"
#include "vexlo/settings/settings_service.h"

namespace vexlo::capture {
// Stays an incomplete type here, which is enough to name it as a command's state and to take a
// reference to it.
class CaptureState;
}

namespace vexlo::commands {
namespace {

using json::Value;

struct Selection {
  std::uint32_t x = 0, y = 0, width = 0, height = 0;
};
// This overload is what lets a command take a Selection as a parameter. The name given to the
// reader appears in refusals ("expected struct Selection"), and a field left out is reported by
// its key ("missing field `height`").
Status read_json(const json::Node& node, Selection& s) {
  return json::RecordReader("Selection")
      .required("x", s.x)
      .required("y", s.y)
      .required("width", s.width)
      .required("height", s.height)
      .read(node);
}

// A state the test builds, and one it never builds (declared only), in the
// record a feature would hand its registration.
using BuiltState = settings::SettingsState;
using UnbuiltState = capture::CaptureState;
// The fixture fills `settings` and leaves `capture` empty, so commands that ask for one or the
// other show both outcomes of a state lookup.
struct TestStates {
  VEXLO_PROGRAM_STATE(TestStates, BuiltState, settings)
  VEXLO_PROGRAM_STATE(TestStates, UnbuiltState, capture)
};

// Keeps the names of the events sent with `emit` and drops their payloads; window events and
// scripts are accepted and ignored.
class NullHost : public AppHost {
 public:
  // Events can come from a task's thread while the test reads the list, so both sides take
  // `mutex`, which is public for that reason.
  void emit(std::string_view event, const Value&) override {
    std::lock_guard lock(mutex);
    events.emplace_back(event);
  }
  void emit_to(std::string_view, std::string_view, const Value&) override {}
  Status eval_script(std::string_view, std::string) override { return {}; }
  platform::MainLoop& main_loop() override { return loop_; }
  platform::InlineMainLoop loop_;
  std::vector<std::string> window_labels() const override { return {"main"}; }
  std::mutex mutex;
  std::vector<std::string> events;
};

// Collects every reply a call gets, so a test can check there is exactly one.
class Replies {
 public:
  // The channel holds a pointer to this object, so a Replies must stay in place and alive until
  // its call has been answered.
  ReplyChannel channel() {
    return ReplyChannel([this](Reply reply) {
      std::lock_guard lock(mutex_);
      replies_.push_back(std::move(reply));
      changed_.notify_all();
    });
  }
  // Waits (bounded, so a lost reply fails instead of hanging) for n replies.
  std::vector<Reply> wait_for(std::size_t n) {
    // On a timeout it returns what has arrived, perhaps nothing, so callers check the size or use
    // `at(0)`. The result is a copy, which they can read without the lock.
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, std::chrono::seconds(20), [&] { return replies_.size() >= n; });
    return replies_;
  }
  std::size_t count() {
    std::lock_guard lock(mutex_);
    return replies_.size();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Reply> replies_;
};

// The dispatcher is built from the table, the app and the runtime, and the members are declared in
// that order: construction follows the declarations, and destruction runs backwards, so the
// dispatcher goes before what it was given.
class DispatchTest : public ::testing::Test {
 protected:
  DispatchTest() : app(host), runtime(2, 4), dispatcher(table, app, runtime) {
    states.settings = std::make_shared<BuiltState>();
    register_rows();
  }

  // One row for each kind of handler. Parameters such as App, a state, Window or Request are
  // supplied by the dispatcher and have no name in `args`; the others are matched to the names in
  // order. In "complete_selection", for instance, the app and the window are supplied and the one
  // name, "selection", goes to the third parameter.
  void register_rows() {
    auto rows = table.with(states);
    rows.add("clear_group", Mode::Main, [](App&) {});
    rows.add("set_video_recording_paused", Mode::Main, args("paused"), [](BuiltState&, bool paused) { return paused; });
    // The type sets the range, so 256 is refused before the body runs. The cast makes the reply a
    // plain number instead of leaving a character type to be converted.
    rows.add("preview_quick_overlay_opacity", Mode::Main, args("opacity"),
              [](App&, std::uint8_t opacity) { return static_cast<int>(opacity); });
    rows.add("crop_screenshot_group_canvas", Mode::Blocking, args("x", "y", "width", "height"),
              [](App&, std::uint32_t x, std::uint32_t y, std::uint32_t w, std::uint32_t h) {
                return Value{{"x", x}, {"y", y}, {"width", w}, {"height", h}};
              });
    rows.add("set_screenshot_group_item_index", Mode::Blocking, args("id", "index"),
              [](App&, std::uint64_t id, std::uint64_t index) { return Value::array({id, index}); });
    // The handler returns its number unchanged, which shows how a whole number is taken and
    // written back: 7 comes out as 7.0.
    rows.add("rotate_screenshot_group_item", Mode::Blocking, args("id", "degrees"),
              [](App&, std::uint64_t, double degrees) { return degrees; });
    // An optional parameter is empty both for a missing key and for null; a value of the wrong
    // type is still refused.
    rows.add("nle_generate_captions", Mode::Async, args("prompt"), [](App&, std::optional<std::string> prompt) {
      return prompt ? Value(*prompt) : Value("no prompt");
    });
    // Declared as a JSON value, the parameter takes whatever the page sends, null included, next
    // to a supplied state.
    rows.add("set_settings_clipboard", Mode::Main, args("value"),
              [](App&, BuiltState&, const Value& value) { return Value{{"stored", value}}; });
    rows.add("open_screenshot_group_item_in_editor", Mode::Main, args("id"), [](App&, std::uint64_t id) { return id; });
    rows.add("complete_selection", Mode::Blocking, args("selection"), [](App&, const Window& window, Selection s) {
      return Value{{"label", window.label}, {"area", s.width * s.height}}; });
    // A handler that takes the request reads the body itself, so no parameter reading stands
    // before it. `raw()` is null for a JSON payload and must be checked before the headers are
    // used.
    rows.add("recording_webcam_write", Mode::Async, [](const Request& request) -> Result<Value> {
      const RawBody* raw = request.raw();
      if (!raw) return rejection("Webcam requires raw bytes");
      // The two lookups are spelled in different cases, and the test sends each header in the
      // opposite spelling, so both succeed just if names are compared without regard to case.
      const std::string* session = raw->header("x-vexlo-webcam-session");
      const std::string* position = raw->header("X-Vexlo-Webcam-Position");
      return Value{{"session", session ? *session : ""}, {"position", position ? *position : ""},
                   {"bytes", raw->bytes.size()}};
    });
    // 0xff cannot occur in UTF-8 text, so this reply comes through unchanged just if it is carried
    // as bytes.
    rows.add("get_overlay_frame", Mode::Blocking, [](const Window&, BuiltState&) { return Reply::bytes(std::string("\x01\x02\xff", 3)); });
    rows.add("agent_bridge_ready", Mode::Main, [](App&, UnbuiltState&) {});
    // Returning a Status lets the body refuse by itself: the refusal's text goes to the page as it
    // is, and success becomes null.
    rows.add("only_main_may_call", Mode::Main, [](const Window& window) -> Status {
      if (window.label != "main") return rejection("only the settings window may call this");
      return {};
    });
    // With an empty message, the code is the text the page gets.
    rows.add("failing_with_code", Mode::Main, []() -> Status { return make_error("CAPTURE_BUSY", ""); });
    rows.add("failing_on_a_file", Mode::Main, args("errnum"), [](int errnum) -> Status { return io::from_errno(errnum, "open clip.mp4"); });
    rows.add("refusing_with_reasons", Mode::Main, []() -> Status {
      return make_error("NLE_EXPORT", "Not eligible. D3D11: a layer", RefusalReasons{{{"text", "D3D11: a layer"}}});
    });
    // The prefix goes before the text made from a thrown exception. The flag lets a test run the
    // same row through a failure and then through a normal call.
    rows.add("nle_save_project", Mode::Blocking, args("fail"), [](App&, bool fail) -> Status {
      if (fail) throw std::runtime_error("disk \"gone\"");
      return {};
    }).join_prefix("NLE_WORKER: ");
    // An int is no std::exception and has no message to quote. The row's failure code replaces the
    // whole text, so none is needed.
    rows.add("official_update_download_check", Mode::Blocking, []() -> Status { throw 42; })
        .join_failure_code("UPDATE_DOWNLOAD_WORKER_FAILED");
    // The hook gets the failure's text and can tell the other windows, in addition to the
    // rejection the caller receives.
    rows.add("nle_open_workspace", Mode::Blocking, []() -> Status { throw std::logic_error("no workspace"); })
        .on_join_failure([](App& app, const std::string& text) { app.emit("nle-workspace-open-failed", text); });
    rows.add("main_body_throws", Mode::Main, []() -> Status { throw std::runtime_error("main broke"); });
    rows.add("async_body_throws", Mode::Async, []() -> Status { throw std::runtime_error("async broke"); });
  }

  // Sends one call through the dispatcher and returns its reply, checking that the name was found
  // and that exactly one reply came. Passing `std::nullopt` as the window stands for a call from
  // no page. If no reply arrives in time, a marker rejection is returned so that the test fails on
  // its comparison and not on an empty list.
  Reply call(std::string name, Payload payload, std::optional<Window> window = Window{"main"}) {
    Replies replies;
    bool found = dispatcher.handle_command_call(Call{std::move(name), std::move(payload), std::move(window), replies.channel()});
    EXPECT_TRUE(found);
    auto got = replies.wait_for(1);
    EXPECT_EQ(got.size(), 1u);
    // A late second reply would show up here.
    runtime_settle();
    EXPECT_EQ(replies.count(), 1u);
    return got.empty() ? Reply::reject("<no reply>") : got.front();
  }
  void runtime_settle() { std::this_thread::yield(); }

  NullHost host;
  TestStates states;
  App app;
  CommandTable table;
  TaskRuntime runtime;
  Dispatcher dispatcher;
};

TEST_F(DispatchTest, NamesMatchExactlyAndUnknownNamesStayUnanswered) {
  EXPECT_NE(table.find("clear_group"), nullptr);
  // Near misses in letter case, in spaces on either side and by one lost letter, then the empty
  // name. The dispatcher returns false and leaves the channel unused, so making the "not found"
  // answer is left to its caller.
  for (std::string name : {"Clear_group", "clear_group ", " clear_group", "clear_grou", "", "no_such_command"}) {
    Replies replies;
    EXPECT_FALSE(dispatcher.handle_command_call(Call{name, Value::object(), Window{"main"}, replies.channel()})) << name;
    EXPECT_EQ(replies.count(), 0u) << name;
  }
  EXPECT_EQ(command_not_found_text("no_such_command"), "Command no_such_command not found");
  Reply reply = call("clear_group", Value::object());
  EXPECT_EQ(reply.kind, Reply::Kind::Json);
  // A body that returns nothing is still answered, with JSON null.
  EXPECT_EQ(reply.data, "null");
}

TEST_F(DispatchTest, ArgumentFailureTexts) {
  struct Case {
    const char* command;
    Value payload;
    const char* rejection;
  };
  // The text has three parts: the parameter, the command, and what was wrong with the value. The
  // cases sit at the edges: 256 is one above the largest u8, -1 one below the smallest u32, and
  // 1.5 is no integer at all. A key that is absent is told apart from one that is null, except for
  // optional parameters.
  const std::vector<Case> cases = {
      {"set_video_recording_paused", Value::object(),
       "invalid args `paused` for command `set_video_recording_paused`: command set_video_recording_paused missing "
       "required key paused"},
      {"set_video_recording_paused", Value{{"paused", nullptr}},
       "invalid args `paused` for command `set_video_recording_paused`: invalid type: null, expected a boolean"},
      {"preview_quick_overlay_opacity", Value{{"opacity", 256}},
       "invalid args `opacity` for command `preview_quick_overlay_opacity`: invalid value: integer `256`, expected u8"},
      {"crop_screenshot_group_canvas", Value{{"x", -1}, {"y", 0}, {"width", 1}, {"height", 1}},
       "invalid args `x` for command `crop_screenshot_group_canvas`: invalid value: integer `-1`, expected u32"},
      {"set_screenshot_group_item_index", Value{{"id", 1}, {"index", 1.5}},
       "invalid args `index` for command `set_screenshot_group_item_index`: invalid type: floating point `1.5`, "
       "expected u64"},
      {"nle_generate_captions", Value{{"prompt", 5}},
       "invalid args `prompt` for command `nle_generate_captions`: invalid type: integer `5`, expected a string"},
      {"complete_selection", Value{{"selection", "area"}},
       "invalid args `selection` for command `complete_selection`: invalid type: string \"area\", expected struct "
       "Selection"},
      {"complete_selection", Value{{"selection", {{"x", 1}, {"y", 2}, {"width", 3}}}},
       "invalid args `selection` for command `complete_selection`: missing field `height`"},
  };
  for (const Case& c : cases) {
    Reply reply = call(c.command, c.payload);
    EXPECT_EQ(reply.kind, Reply::Kind::Rejection) << c.command;
    EXPECT_EQ(reply.data, c.rejection) << c.command;
  }
}

TEST_F(DispatchTest, FirstFailingParameterEndsTheCallBeforeTheBody) {
  // Both x and width are wrong; only x is reported.
  Reply reply = call("crop_screenshot_group_canvas", Value{{"x", "a"}, {"y", 0}, {"height", 1}});
  // Parameters are read in the order of the row's `args`, not in the order of the payload, so the
  // missing `width` is not reached.
  EXPECT_EQ(reply.data, "invalid args `x` for command `crop_screenshot_group_canvas`: invalid type: string \"a\", expected u32");
}

TEST_F(DispatchTest, ArgumentsThatAreTaken) {
  EXPECT_EQ(call("rotate_screenshot_group_item", Value{{"id", 1}, {"degrees", 7}}).data, "7.0");
  // 255 is the largest value the type holds, and a key the row does not name is ignored.
  EXPECT_EQ(call("preview_quick_overlay_opacity", Value{{"opacity", 255}, {"unrelated", "x"}}).data, "255");
  EXPECT_EQ(call("nle_generate_captions", Value::object()).data, "\"no prompt\"");
  EXPECT_EQ(call("nle_generate_captions", Value{{"prompt", nullptr}}).data, "\"no prompt\"");
  EXPECT_EQ(call("nle_generate_captions", Value{{"prompt", "names"}}).data, "\"names\"");
  // Each kind of JSON value, null and nested ones too, must come back exactly as it was sent.
  for (const Value& v : {Value(nullptr), Value(3), Value("s"), Value::array({1, "a"}), Value{{"k", true}}})
    EXPECT_EQ(call("set_settings_clipboard", Value{{"value", v}}).data, json::to_compact(Value{{"stored", v}}));
  // Area is 3 * 4 = 12, and the label is that of the calling window. The reply's keys come out
  // sorted, "area" before "label", although the handler wrote them the other way round.
  EXPECT_EQ(call("complete_selection", Value{{"selection", {{"x", 1}, {"y", 2}, {"width", 3}, {"height", 4}}}},
                 Window{"overlay-1"}).data,
            R"({"area":12,"label":"overlay-1"})");
}

TEST_F(DispatchTest, BytesPayloadForAJsonArgument) {
  // A raw body has no keys to look up, so a named parameter is refused with a text of its own and
  // not as a missing key.
  Reply reply = call("open_screenshot_group_item_in_editor", RawBody{"abc", {}});
  EXPECT_EQ(reply.data,
            "invalid args `id` for command `open_screenshot_group_item_in_editor`: command "
            "open_screenshot_group_item_in_editor expected a value for key id but the IPC call used a bytes payload");
}

TEST_F(DispatchTest, RawBodiesAndRawByteReplies) {
  Reply written = call("recording_webcam_write",
                       RawBody{std::string(5, 'x'), {{"X-Vexlo-Webcam-Session", "s1"}, {"x-vexlo-webcam-position", "40"}}});
  EXPECT_EQ(written.data, R"({"bytes":5,"position":"40","session":"s1"})");
  // A JSON payload with a key called "bytes" is still JSON: it does not turn into a raw body.
  Reply refused = call("recording_webcam_write", Value{{"bytes", "abc"}});
  EXPECT_EQ(refused.kind, Reply::Kind::Rejection);
  EXPECT_EQ(refused.data, "Webcam requires raw bytes");
  Reply frame = call("get_overlay_frame", Value::object(), Window{"overlay-0"});
  EXPECT_EQ(frame.kind, Reply::Kind::Bytes);
  EXPECT_EQ(frame.data, std::string("\x01\x02\xff", 3));
}

// A refusal that names its reasons reaches the page as the record it makes,
// its text untouched; every other stays a line of text.
TEST_F(DispatchTest, ARefusalWithReasonsIsARecord) {
  Reply named = call("refusing_with_reasons", Value::object());
  EXPECT_EQ(named.kind, Reply::Kind::Rejection);
  EXPECT_TRUE(named.record);
  EXPECT_EQ(named.data,
            R"({"code":"NLE_EXPORT","message":"Not eligible. D3D11: a layer","reasons":[{"code":"text","text":"D3D11: a layer"}]})");
  // `data` is already JSON when `record` is set, and `rejection_json` hands it on unchanged.
  // Without the flag `data` is bare text and gets quoted, as in the plain case below.
  EXPECT_EQ(named.rejection_json(), named.data);
  Reply plain = call("failing_with_code", Value::object());
  EXPECT_FALSE(plain.record);
  EXPECT_EQ(plain.rejection_json(), "\"CAPTURE_BUSY\"");
}

// A failed file call the person can act on names its cause beside its text,
// so that a page need not read the system's words; any other stays text.
TEST_F(DispatchTest, AFileRefusalNamesItsCause) {
  struct Case {
    int errnum;
    const char* code;
    const char* cause;
  };
  // Two causes of a full disk, no space left and an exhausted quota, share one code and one cause,
  // so a page handles them alike.
  for (const Case& c : {Case{ENOENT, "IO_NOT_FOUND", "missing"}, Case{EACCES, "IO_PERMISSION_DENIED", "permission"},
                        Case{ENOSPC, "IO_NO_SPACE", "diskFull"}, Case{EDQUOT, "IO_NO_SPACE", "diskFull"}}) {
    Reply refused = call("failing_on_a_file", Value{{"errnum", c.errnum}});
    ASSERT_EQ(refused.kind, Reply::Kind::Rejection);
    ASSERT_TRUE(refused.record) << refused.data;
    // Parsed before it is compared, so the order of the keys does not matter. The assertion on
    // `record` above has to come first: a plain text would not parse.
    const Value record = json::parse_value(refused.data).value();
    EXPECT_EQ(record, (Value{{"code", c.code}, {"message", io::from_errno(c.errnum, "open clip.mp4").message}, {"cause", c.cause}}));
  }
  // EBUSY has no cause of this kind, so the refusal stays a line of text with the same message as
  // the error itself.
  Reply other = call("failing_on_a_file", Value{{"errnum", EBUSY}});
  EXPECT_FALSE(other.record);
  EXPECT_EQ(other.data, io::from_errno(EBUSY, "open clip.mp4").message);
}

TEST_F(DispatchTest, InjectedValuesThatCannotBeTaken) {
  // Supplied parameters can fail too, before the body runs: here there is no window to pass.
  EXPECT_EQ(call("get_overlay_frame", Value::object(), std::nullopt).data,
            "command get_overlay_frame was not called from the page of a window");
  // No state of this type was put in the record. The handler's parameter is unnamed, so the word
  // `state` in the text does not come from it.
  EXPECT_EQ(call("agent_bridge_ready", Value::object()).data,
            "state not managed for field `state` on command `agent_bridge_ready`");
  // This refusal comes from the body, which did run, unlike the two above.
  EXPECT_EQ(call("only_main_may_call", Value::object(), Window{"quick-overlay"}).data,
            "only the settings window may call this");
  EXPECT_EQ(call("only_main_may_call", Value::object(), Window{"main"}).data, "null");
  EXPECT_EQ(call("failing_with_code", Value::object()).data, "CAPTURE_BUSY");
}

TEST_F(DispatchTest, PanickingBodiesGiveExactlyOneRejection) {
  Reply saved = call("nle_save_project", Value{{"fail", true}});
  EXPECT_EQ(saved.kind, Reply::Kind::Rejection);
  // Start and end are compared separately because the task's number between them varies. The
  // message is quoted and escaped, so disk "gone" appears with a backslash before each inner
  // quote.
  EXPECT_TRUE(saved.data.starts_with("NLE_WORKER: task ")) << saved.data;
  EXPECT_TRUE(saved.data.ends_with(" panicked with message \"disk \\\"gone\\\"\"")) << saved.data;
  // The next call of the same command runs normally.
  EXPECT_EQ(call("nle_save_project", Value{{"fail", false}}).data, "null");

  // Nothing but the row's code is left: no task number and no quoted message.
  EXPECT_EQ(call("official_update_download_check", Value::object()).data, "UPDATE_DOWNLOAD_WORKER_FAILED");

  Reply workspace = call("nle_open_workspace", Value::object());
  EXPECT_TRUE(workspace.data.ends_with("panicked with message \"no workspace\"")) << workspace.data;
  // The rejection is sent before the failure event, from the task's thread.
  for (int i = 0; i < 500; ++i) {
    {
      std::lock_guard lock(host.mutex);
      if (!host.events.empty()) break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  {
    std::lock_guard lock(host.mutex);
    EXPECT_EQ(host.events, std::vector<std::string>{"nle-workspace-open-failed"});
  }

  // For Main and Async rows the text names the command, where a Blocking row's names a task.
  EXPECT_EQ(call("main_body_throws", Value::object()).data,
            "command main_body_throws panicked with message \"main broke\"");
  EXPECT_EQ(call("async_body_throws", Value::object()).data,
            "command async_body_throws panicked with message \"async broke\"");
}

TEST(DispatchModes, BlockingCallsRunSideBySideAndAreAnsweredSeparately) {
  NullHost host;
  App app(host);
  CommandTable table;
  std::mutex mutex;
  std::condition_variable cv;
  // Counted up and not down again, so the condition stays true once both calls are in, even if one
  // of them wakes late.
  int inside = 0;
  // Each call waits until the other is inside too: with one at a time this
  // would never finish (the wait is bounded so a failure does not hang).
  table.add("get_recent_screenshots", Mode::Blocking, args("tag"), [&](const Window& window, std::string tag) {
    std::unique_lock lock(mutex);
    ++inside;
    cv.notify_all();
    bool both = cv.wait_for(lock, std::chrono::seconds(20), [&] { return inside >= 2; });
    return Value{{"tag", tag}, {"window", window.label}, {"both", both}};
  });
  // The second number is what lets Blocking calls overlap: with 4, both are inside together on a
  // single-threaded first pool, while the shutdown tests below pass 1 so that one held call keeps
  // the next waiting.
  TaskRuntime runtime(1, 4);
  Dispatcher dispatcher(table, app, runtime);
  Replies a, b;
  ASSERT_TRUE(dispatcher.handle_command_call(Call{"get_recent_screenshots", Value{{"tag", "a"}}, Window{"main"}, a.channel()}));
  ASSERT_TRUE(dispatcher.handle_command_call(Call{"get_recent_screenshots", Value{{"tag", "b"}}, Window{"overlay-0"}, b.channel()}));
  // `both` is true in each reply, which neither call could report alone. The tag and the window
  // show that no reply went to the other's channel.
  EXPECT_EQ(a.wait_for(1).at(0).data, R"({"both":true,"tag":"a","window":"main"})");
  EXPECT_EQ(b.wait_for(1).at(0).data, R"({"both":true,"tag":"b","window":"overlay-0"})");
}

// Calls of one queue run one at a time in the order they were dispatched
// (the pool's several threads would take them in any order and side by
// side); their parameters are read there too, so a refused one keeps its
// place. Another queue's calls run beside them.
TEST(DispatchModes, QueuedCallsRunOneAtATimeInTheOrderDispatched) {
  NullHost host;
  App app(host);
  CommandTable table;
  std::mutex mutex;
  std::condition_variable cv;
  std::vector<std::uint64_t> ran;
  // `inside` is the number of camera calls running now, and `most_inside` the highest it has been.
  // One overlap at any moment leaves it at 2 for the final check.
  int inside = 0, most_inside = 0;
  bool other_inside = false, other_seen = false;
  table.add("recording_webcam_write", Mode::Blocking, args("position"), [&](std::uint64_t position) {
    {
      // The lock is released at the end of this block on purpose. Held through the whole body, it
      // would itself keep the calls apart, and the test would pass without a queue.
      std::lock_guard lock(mutex);
      most_inside = std::max(most_inside, ++inside);
    }
    // The first call waits for the other queue's call to be inside: one
    // queue does not hold up another.
    if (position == 0) {
      // Waiting gives the mutex back, which the other handler needs to set `other_inside`. If the
      // queues held each other up, this would time out and leave `other_seen` false.
      std::unique_lock lock(mutex);
      other_seen = cv.wait_for(lock, std::chrono::seconds(20), [&] { return other_inside; });
    }
    // Gives up the processor while counted as inside, so that a second call running beside this
    // one has a chance to show.
    std::this_thread::yield();
    std::lock_guard lock(mutex);
    ran.push_back(position);
    --inside;
    return position;
  }).in_order("camera");
  table.add("write_presentation_export_file", Mode::Blocking, [&] {
    std::lock_guard lock(mutex);
    other_inside = true;
    cv.notify_all();
  }).in_order("presentation-export");
  TaskRuntime runtime(2, 4);
  Dispatcher dispatcher(table, app, runtime);
  constexpr std::uint64_t kCalls = 40;
  // Made at full size at once: a Replies holds a mutex and cannot be moved, and the channels keep
  // its address. Slots 0 to 39 belong to the camera calls and slot 40 to the other queue's call.
  std::vector<Replies> replies(kCalls + 2);
  for (std::uint64_t i = 0; i < kCalls; ++i) {
    // Call 7 carries a word where a number is needed. It is refused in its turn, the body is not
    // entered, and the calls behind it go on.
    Value payload = i == 7 ? Value{{"position", "seven"}} : Value{{"position", i}};
    ASSERT_TRUE(dispatcher.handle_command_call(Call{"recording_webcam_write", payload, Window{"main"}, replies[i].channel()}));
    // Sent directly after the first call, which waits for it, and ahead of the other 39.
    if (i == 0) {
      ASSERT_TRUE(dispatcher.handle_command_call(
          Call{"write_presentation_export_file", Value::object(), Window{"main"}, replies[kCalls].channel()}));
    }
  }
  for (std::uint64_t i = 0; i < kCalls; ++i) {
    auto got = replies[i].wait_for(1);
    ASSERT_EQ(got.size(), 1u) << i;
    if (i == 7) {
      EXPECT_FALSE(got[0].ok()) << got[0].data;
    } else {
      EXPECT_EQ(got[0].data, std::to_string(i));
    }
  }
  EXPECT_EQ(replies[kCalls].wait_for(1).size(), 1u);
  // The replies are all in, but the results were written on other threads under this mutex, so
  // they are read under it as well.
  std::lock_guard lock(mutex);
  std::vector<std::uint64_t> expected;
  for (std::uint64_t i = 0; i < kCalls; ++i)
    if (i != 7) expected.push_back(i);
  // The order is compared exactly: 0 to 6, then 8 to 39, with no gap other than the refused call.
  EXPECT_EQ(ran, expected);
  EXPECT_EQ(most_inside, 1) << "two calls of one queue ran side by side";
  EXPECT_TRUE(other_seen) << "the other queue waited behind this one";
}

// The calls still queued when the runtime stops are each answered once,
// as cancelled, behind the row's prefix.
// A job that holds its worker until the test opens the gate, and tells
// when it has started.
struct Gate {
  std::mutex mutex;
  std::condition_variable cv;
  bool release = false, started = false;
  // Says that it has started before it begins to wait, so `wait_started` returning true means the
  // worker is taken. If the gate is not opened, the hold ends after 20 seconds and the test can
  // still finish.
  void hold() {
    std::unique_lock lock(mutex);
    started = true;
    cv.notify_all();
    cv.wait_for(lock, std::chrono::seconds(20), [&] { return release; });
  }
  bool wait_started() {
    std::unique_lock lock(mutex);
    return cv.wait_for(lock, std::chrono::seconds(20), [&] { return started; });
  }
  // `release` stays true, so a later call that reaches `hold` passes straight through.
  void open() {
    std::lock_guard lock(mutex);
    release = true;
    cv.notify_all();
  }
};

TEST(DispatchModes, ShutdownCancelsQueuedInOrderCallsWithOneReplyEach) {
  NullHost host;
  App app(host);
  CommandTable table;
  Gate gate;
  table.add("save_settings", Mode::Blocking, [&]() { gate.hold(); }).join_prefix("Settings save: ").in_order("settings");
  auto runtime = std::make_unique<TaskRuntime>(1, 1);
  Dispatcher dispatcher(table, app, *runtime);
  Replies first, queued;
  ASSERT_TRUE(dispatcher.handle_command_call(Call{"save_settings", Value::object(), Window{"main"}, first.channel()}));
  // Without this wait the first call might still be queued when the runtime stops, and it would be
  // cancelled instead of being the one that is running.
  ASSERT_TRUE(gate.wait_started());
  ASSERT_TRUE(dispatcher.handle_command_call(Call{"save_settings", Value::object(), Window{"main"}, queued.channel()}));
  // Stopped from a thread of its own, since this one has to look at the queued call's reply and
  // then open the gate. A shutdown that waits for the running job would otherwise keep both from
  // being reached.
  std::thread stopper([&] { runtime->shutdown(); });
  {
    // The reply is read before the gate opens, so the cancelled call does not have to wait for the
    // one that holds the worker. The row's prefix is put before the cancellation just as before an
    // exception's text.
    auto got = queued.wait_for(1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_TRUE(got[0].data.starts_with("Settings save: task ")) << got[0].data;
    EXPECT_TRUE(got[0].data.ends_with(" was cancelled")) << got[0].data;
  }
  gate.open();
  stopper.join();
  // The call that was already running is not broken off: it ends normally and gives its usual
  // null.
  EXPECT_EQ(first.wait_for(1).at(0).data, "null");
  // Once stopped, a new call is cancelled at once rather than starting a queue.
  Replies late;
  // The name is still found, so the dispatcher returns true and the answer comes through the
  // channel as a cancellation, not as an unknown command.
  ASSERT_TRUE(dispatcher.handle_command_call(Call{"save_settings", Value::object(), Window{"main"}, late.channel()}));
  ASSERT_EQ(late.wait_for(1).size(), 1u);
  EXPECT_TRUE(late.wait_for(1)[0].data.ends_with(" was cancelled"));
  // Counted once everything has stopped: neither the shutdown nor the end of the held job may add
  // a second reply.
  EXPECT_EQ(first.count(), 1u);
  EXPECT_EQ(queued.count(), 1u);
}

// The same promise for rows without `in_order`, which wait in the pool itself and not in a queue
// of their own. Two different commands are used, so the prefix in the reply must come from the
// waiting row and not from the running one.
TEST(DispatchModes, ShutdownCancelsQueuedBlockingWorkWithOneReplyEach) {
  NullHost host;
  App app(host);
  CommandTable table;
  Gate gate;
  table.add("nle_consolidate_project", Mode::Blocking, [&]() { gate.hold(); });
  table.add("nle_probe_asset", Mode::Blocking, []() {}).join_prefix("Caption preparation worker: ");
  // Room for a single Blocking job, so the held call leaves the second no thread to start on.
  auto runtime = std::make_unique<TaskRuntime>(1, 1);
  Dispatcher dispatcher(table, app, *runtime);
  Replies first, queued;
  ASSERT_TRUE(dispatcher.handle_command_call(Call{"nle_consolidate_project", Value::object(), Window{"nle-editor"}, first.channel()}));
  ASSERT_TRUE(gate.wait_started());
  ASSERT_TRUE(dispatcher.handle_command_call(Call{"nle_probe_asset", Value::object(), Window{"nle-editor"}, queued.channel()}));
  std::thread stopper([&] { runtime->shutdown(); });
  {
    // The queued job is cancelled while the running one still holds the pool.
    auto got = queued.wait_for(1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_TRUE(got[0].data.starts_with("Caption preparation worker: task ")) << got[0].data;
    EXPECT_TRUE(got[0].data.ends_with(" was cancelled")) << got[0].data;
  }
  gate.open();
  stopper.join();
  // The job that held the pool finishes once the gate is open and is answered as a success,
  // although the shutdown had already begun.
  EXPECT_EQ(first.wait_for(1).at(0).data, "null");
  EXPECT_EQ(first.count(), 1u);
  EXPECT_EQ(queued.count(), 1u);
}

}  // namespace
}  // namespace vexlo::commands

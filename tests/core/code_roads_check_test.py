#!/usr/bin/env python3
"""scripts/check_code_roads.py on trees of its own: each case is a set of
files under src/, the ceilings it runs with, whether the check must refuse
it, and lines its output must hold."""
import pathlib
import sys
import tempfile

from check_tree import run_check, write_tree

CHECK = pathlib.Path(__file__).resolve().parents[2] / "scripts" / "check_code_roads.py"
ROWS = ["detached threads", "main-loop roads", "function members tested for emptiness", "string-error results",
        "states found by type", "states not handed at registration", "copies of the message-else-code rule",
        "hand-written propagations", "named error types beside Error"]
ZERO = [arg for row in ROWS for arg in ("--ceiling", f"{row}=0")]

OWNED = """#include "vexlo/core/thread_group.h"
// A comment may say .detach() and g_idle_add( without counting.
struct Worker {
  std::function<void()> on_end;
  vexlo::ThreadGroup threads{"worker"};
  void start() { (void)threads.start([this] { on_end(); }); }
};
Result<int> parse(const char* text);
const char* kText = "std::thread(f).detach(); Result<int, std::string>";
"""

CASES = [
    # (name, files, ceilings, refused, lines the output holds)
    ("clean tree", {"src/core/worker.h": OWNED}, ZERO, False, [
        "code roads: detached threads: 0 (ceiling 0) ok",
        "code roads: main-loop roads: 0 (ceiling 0) ok",
        "code roads: function members tested for emptiness: 0 (ceiling 0) ok",
        "code roads: string-error results: 0 (ceiling 0) ok",
        "code roads: states found by type: 0 (ceiling 0) ok",
        "code roads: states not handed at registration: 0 (ceiling 0) ok",
        "code roads: copies of the message-else-code rule: 0 (ceiling 0) ok",
        "code roads: hand-written propagations: 0 (ceiling 0) ok",
        "code roads: named error types beside Error: 0 (ceiling 0) ok",
    ]),
    ("a detached thread and a detached pthread", {
        "src/nle/motion/src/folder.cpp": "void f() {\n  std::thread([] {}).detach();\n  pthread_detach(t);\n}",
    }, ZERO, True, [
        "src/nle/motion/src/folder.cpp:2: detached thread: .detach()",
        "src/nle/motion/src/folder.cpp:3: detached thread: pthread_detach(",
        "code roads: detached threads: 2 (ceiling 0) ABOVE ITS CEILING",
        "code roads: main-loop roads: 0 (ceiling 0) ok",
    ]),
    ("the toolkit's idle and invoke functions outside the loop's own file", {
        "src/platform/linux/notify.cpp": "void f() {\n  g_main_context_invoke_full(nullptr, 0, run, data, drop);\n"
                                         "  g_idle_add(run, data);\n}",
        "src/platform/linux/main_loop_gtk.cpp": "void post() { g_idle_add_full(0, drain, this, nullptr); }",
    }, ZERO, True, [
        "src/platform/linux/notify.cpp:2: main-loop road: calls g_main_context_invoke_full",
        "src/platform/linux/notify.cpp:3: main-loop road: calls g_idle_add",
        "code roads: main-loop roads: 2 (ceiling 0) ABOVE ITS CEILING",
    ]),
    ("private wrappers that hand their job on to the loop", {
        "src/app/windows.cpp": """
class Windows {
  template <class F>
  Status on_main(F work) {
    auto result = shell_.app().main_loop().call(std::move(work), kLimit);
    return result.ok() ? Status{} : result.error();
  }
};
Status on_main_loop(std::function<Status()> step) {
  return desktop_main_loop().call(step, kLimit);
}
Status direct() { return desktop_main_loop().call([] { return hide(); }, kLimit); }
Status named() { return desktop_main_loop().call(sync_and_find, kLimit); }
""",
    }, ZERO, True, [
        "src/app/windows.cpp:5: main-loop road: a wrapper hands its job work to call",
        "src/app/windows.cpp:10: main-loop road: a wrapper hands its job step to call",
        "code roads: main-loop roads: 2 (ceiling 0) ABOVE ITS CEILING",
    ]),
    ("function members tested for emptiness, each form once", {
        "src/capture/hooks.h": """
struct Hooks {
  std::function<Status()> begin_freeze;
  std::function<void(int)> on_end;
  std::function<bool()> still_current = nullptr;
  int count = 0;
};
""",
        "src/capture/hooks.cpp": """
void run(const Hooks& hooks, Hooks* other) {
  if (hooks.begin_freeze) (void)hooks.begin_freeze();
  if (!other->on_end) return;
  const bool fresh = hooks.still_current ? hooks.still_current() : true;
  if (hooks.on_end == nullptr || count > 1) return;
  if (fresh && hooks.still_current) hooks.on_end(1);
  hooks.on_end(2);
}
""",
    }, ZERO, True, [
        "src/capture/hooks.cpp:3: function member tested for emptiness: begin_freeze",
        "src/capture/hooks.cpp:4: function member tested for emptiness: on_end",
        "src/capture/hooks.cpp:5: function member tested for emptiness: still_current",
        "src/capture/hooks.cpp:6: function member tested for emptiness: on_end",
        "src/capture/hooks.cpp:7: function member tested for emptiness: still_current",
        "code roads: function members tested for emptiness: 5 (ceiling 0) ABOVE ITS CEILING",
    ]),
    ("a name also declared with another type is not taken for the member", {
        "src/media/child.h": "struct Streams {\n  std::function<void()> video;\n};\nstruct Probe {\n  bool video = false;\n};",
        "src/media/child.cpp": "bool f(const Probe& p) { return !p.video; }",
    }, ZERO, False, ["code roads: function members tested for emptiness: 0 (ceiling 0) ok"]),
    ("members typed by an alias, local copies, and a shared name resolved by the header included", {
        "src/commands/include/vexlo/commands/job.h": """
using JobFn = std::function<void(int)>;
struct Job {
  JobFn cancel;
};
struct Slot {
  std::atomic<bool>& cancel;
};
""",
        "src/commands/job.cpp": """
#include "vexlo/commands/job.h"
void stop(Job& job) {
  if (job.cancel) job.cancel(1);
  JobFn copy;
  copy = job.cancel;
  if (copy) copy(2);
  auto kept = job.cancel;
  return kept ? kept(3) : void();
}
""",
        "src/commands/slot.cpp": "bool stopped(const Slot& slot) { return !slot.cancel; }",
        "src/core/write.cpp": """
using Check = std::function<Status()>;
template <class Check>
Status publish(Check&& check) { return check ? check() : Status{}; }
""",
    }, ZERO, True, [
        "src/commands/job.cpp:4: function member tested for emptiness: cancel",
        "src/commands/job.cpp:7: function member tested for emptiness: copy",
        "src/commands/job.cpp:9: function member tested for emptiness: kept",
        "code roads: function members tested for emptiness: 3 (ceiling 0) ABOVE ITS CEILING",
    ]),
    ("copies declared with their type, by =, braces or parentheses, and a cast to bool", {
        "src/commands/include/vexlo/commands/task.h": """
using TaskFn = std::function<void()>;
struct Task {
  TaskFn run;
  std::function<void(int)> cancel;
};
""",
        "src/commands/task.cpp": """
#include "vexlo/commands/task.h"
void go(Task& task) {
  TaskFn first = task.run;
  if (first) first();
  const TaskFn& second{task.run};
  if (!second) return;
  std::function<void(int)> third(task.cancel);
  if (third != nullptr) third(1);
  std::function<void(int)> kept = std::move(task.cancel);
  const bool ready = static_cast<bool>(task.run) && bool(kept);
  TaskFn called(task.run);
  called();
}
""",
    }, ZERO, True, [
        "src/commands/task.cpp:5: function member tested for emptiness: first",
        "src/commands/task.cpp:7: function member tested for emptiness: second",
        "src/commands/task.cpp:9: function member tested for emptiness: third",
        "src/commands/task.cpp:11: function member tested for emptiness: run",
        "src/commands/task.cpp:11: function member tested for emptiness: kept",
        "code roads: function members tested for emptiness: 5 (ceiling 0) ABOVE ITS CEILING",
    ]),
    ("string-error results, through an alias of the text too", {
        "src/updater/pipe.h": """
using LineResult = Result<GuardianLine, std::string>;
using Text = std::string;
Result<void, std::string> commit();
Result<std::vector<std::pair<int, int>>, Text> pairs();
Result<int> coded();
Result<std::string> text_value();
""",
    }, ZERO, True, [
        "src/updater/pipe.h:2: string-error result: Result<..., std::string>",
        "src/updater/pipe.h:4: string-error result: Result<..., std::string>",
        "src/updater/pipe.h:5: string-error result: Result<..., Text>",
        "code roads: string-error results: 3 (ceiling 0) ABOVE ITS CEILING",
    ]),
    ("states found by type, while named members and other gets pass", {
        "src/capture/src/commands.cpp": """
auto settings = app.states().template get<settings::SettingsState>();
app.states().manage(std::make_shared<CaptureState>());
std::unordered_map<std::type_index, std::shared_ptr<void>> states_;
auto registry = app.states().media_registry;
auto value = holder.get<int>();
// app.states().get<Commented>()
const char* kText = "states().manage(x)";
""",
    }, ZERO, True, [
        "src/capture/src/commands.cpp:2: state found by type: states().get",
        "src/capture/src/commands.cpp:3: state found by type: states().manage",
        "src/capture/src/commands.cpp:4: state found by type: std::type_index",
        "code roads: states found by type: 3 (ceiling 0) ABOVE ITS CEILING",
    ]),
    ("states reached through the app, or a feature type in the command library's headers", {
        "src/capture/src/commands.cpp": """
auto desktop = app.states().capture_desktop;
auto state = capture_states.capture;
auto copy = c.app->states();
// app.states().commented
""",
        "src/app/program_states.cpp": "auto shell = shell_.states().shell;\n",
        "src/commands/include/vexlo/commands/app.h": """
namespace vexlo::capture {
class CaptureState;
}
std::shared_ptr<settings::SettingsState> settings;
platform::MainLoop& main_loop();
""",
        "src/commands/src/table.cpp": "void f(capture::CaptureState&);\n",
        "src/capture/CMakeLists.txt": "",
        "src/settings/CMakeLists.txt": "",
        "src/platform/CMakeLists.txt": "",
    }, ZERO, True, [
        "src/capture/src/commands.cpp:2: state through the application: states()",
        "src/capture/src/commands.cpp:4: state through the application: states()",
        "src/commands/include/vexlo/commands/app.h:2: feature type in the command library: capture",
        "src/commands/include/vexlo/commands/app.h:5: feature type in the command library: settings",
        "code roads: states not handed at registration: 4 (ceiling 0) ABOVE ITS CEILING",
    ]),
    ("copies of the message-else-code rule, each way round, outside its home", {
        "src/core/include/vexlo/core/error_text.h":
            "inline const std::string& text_of_error(const Error& error) {\n"
            "  return error.message.empty() ? error.code : error.message;\n}",
        "src/capture/src/notice.cpp": """
void show(const Result<int>& s, const Error& e) {
  notify(s.error().message.empty() ? s.error().code : s.error().message);
  log(!e.message.empty() ? e.message : e.code);
  log(text_of_error(e));
  log(e.message.empty() ? e.code : other.message);
}""",
    }, ZERO, True, [
        "src/capture/src/notice.cpp:3: message-else-code copy: use text_of_error(s.error())",
        "src/capture/src/notice.cpp:4: message-else-code copy: use text_of_error(e)",
        "code roads: copies of the message-else-code rule: 2 (ceiling 0) ABOVE ITS CEILING",
    ]),
    ("hand-written propagations in every spelling, while the macros and added work pass", {
        "src/core/include/vexlo/core/result.h":
            "#define VX_TRY(expr) do { auto&& r = (expr); if (!r.ok()) return std::move(r).error(); } while (0)",
        "src/media/src/reads.cpp": """
Status a() {
  auto r = f();
  if (!r) return r.error();
  if (!r.ok()) return std::move(r).error();
  if (Status s = g(); !s.ok()) return s.error();
  if (!r) {
    return std::move(r.error());
  }
  if (!r) return other.error();
  if (!r) {
    log(r.error());
    return r.error();
  }
  if (!r) return code_error("X");
  VX_TRY(g());
  VX_ASSIGN_OR_RETURN(auto v, f());
  return {};
}""",
    }, ZERO, True, [
        "src/media/src/reads.cpp:4: hand-written propagation of r: use VX_TRY",
        "src/media/src/reads.cpp:5: hand-written propagation of r: use VX_TRY",
        "src/media/src/reads.cpp:6: hand-written propagation of s: use VX_TRY",
        "src/media/src/reads.cpp:7: hand-written propagation of r: use VX_TRY",
        "code roads: hand-written propagations: 4 (ceiling 0) ABOVE ITS CEILING",
    ]),
    ("error types beside Error, spelled out and through their aliases", {
        "src/updater/fault.h": """
enum class UpdateFault { Io };
template <class T>
using StoreResult = Result<T, UpdateFault>;
using PolicyStatus = Result<void, PolicyFailure>;
using Plain = Result<int>;
using BridgeError = Error;
StoreResult<int> read_store();
PolicyStatus check();
Result<int, int> raw_code();
Result<int, vexlo::Error> spelled();
Result<int, BridgeError> renamed();
Result<void, std::string> worded();
Plain plain();
""",
    }, ["--ceiling", "string-error results=1", "--ceiling", "named error types beside Error=0"], True, [
        "src/updater/fault.h:4: named error type beside Error: Result<..., UpdateFault>",
        "src/updater/fault.h:5: named error type beside Error: Result<..., PolicyFailure>",
        "src/updater/fault.h:8: named error type beside Error: StoreResult (Result<..., UpdateFault>)",
        "src/updater/fault.h:9: named error type beside Error: PolicyStatus (Result<..., PolicyFailure>)",
        "src/updater/fault.h:10: named error type beside Error: Result<..., int>",
        "code roads: named error types beside Error: 5 (ceiling 0) ABOVE ITS CEILING",
        "code roads: string-error results: 1 (ceiling 1) ok",
    ]),
    ("an alias handed on by a using-declaration is not a use of it; the uses after it are", {
        "src/updater/fault.h": """
enum class UpdateFault { Io };
template <class T>
using StoreResult = Result<T, UpdateFault>;
""",
        "src/nle/reels/names.h": """
namespace vexlo::nle::reels {
using vexlo::updater::StoreResult;
StoreResult<int> named();
updater::StoreResult<int> qualified();
}
""",
    }, ["--ceiling", "named error types beside Error=0"], True, [
        "src/nle/reels/names.h:4: named error type beside Error: StoreResult (Result<..., UpdateFault>)",
        "src/nle/reels/names.h:5: named error type beside Error: StoreResult (Result<..., UpdateFault>)",
        "src/updater/fault.h:4: named error type beside Error: Result<..., UpdateFault>",
        "code roads: named error types beside Error: 3 (ceiling 0) ABOVE ITS CEILING",
    ]),
    ("a row at its ceiling passes and only the row above its own fails", {
        "src/updater/pipe.h": "Result<void, std::string> commit();\nvoid f() { t.detach(); }",
    }, ["--ceiling", "string-error results=1"], True, [
        "code roads: detached threads: 1 (ceiling 0) ABOVE ITS CEILING",
        "code roads: string-error results: 1 (ceiling 1) ok",
    ]),
]


def run(files, ceilings):
    with tempfile.TemporaryDirectory() as root:
        write_tree(root, {relative: text + "\n" for relative, text in files.items()})
        done = run_check(CHECK, root, *ceilings)
        return done.returncode == 1, done.stdout


def main():
    wrong = []
    for name, files, ceilings, want, lines in CASES:
        refused, out = run(files, ceilings)
        if refused != want:
            wrong.append(f"{name}: {'refused' if refused else 'passed'}, should be "
                         f"{'refused' if want else 'passed'}\n{out}")
        missing = [line for line in lines if line not in out.splitlines()]
        if missing:
            wrong.append(f"{name}: missing {missing}\n{out}")
    for text in wrong:
        print(text)
    print(f"code roads check cases: {len(CASES) - len(wrong)} of {len(CASES)} as expected" if not wrong else
          f"code roads check cases: {len(wrong)} wrong")
    return 1 if wrong else 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""scripts/check_main_thread_commands.py on trees of its own: each case is
a set of files, whether the check must refuse it, and lines its output must
hold."""
import pathlib
import sys
import tempfile

from check_tree import run_check, write_tree

CHECK = pathlib.Path(__file__).resolve().parents[2] / "scripts" / "check_main_thread_commands.py"

TABLE = "src/commands/main_thread_commands.txt"
TREE = {
    TABLE: "# why each may\nshow_overlay: window call\nget_status: answers from memory\n",
    "src/capture/src/capture_commands.cpp":
        'rows.add("show_overlay", Mode::Main, &show);\n'
        'rows.add("save_capture", commands::Mode::Blocking, args("path"), &save);\n'
        'table.with(a, b).add(\n    "get_status",\n    commands::Mode::Main, &status);\n',
    "src/commands/include/vexlo/commands/table.h": "  Mode mode = Mode::Main;\n",
    "src/commands/src/dispatcher.cpp": "    case Mode::Main:\n",
}

CASES = [
    # (name, files changed from TREE, refused, lines the output holds)
    ("the table and the rows agree", {}, False,
     ["show_overlay: window call", "get_status: answers from memory",
      "main-thread commands: 2, of which 0 still wait on files or children (ceiling 0)"]),
    ("a new main-thread row without a reason", {
        "src/nle/export/src/export_commands.cpp": 'rows.add("nle_start_export", commands::Mode::Main, &start);\n',
    }, True, [
        "nle_start_export: (no reason)",
        "main thread: nle_start_export runs on the main thread (src/nle/export/src/export_commands.cpp) but "
        f"{TABLE} gives no reason: run it Async or Blocking if it waits on files, children or the network, "
        "else add why it may",
    ]),
    ("a row moved off the main thread keeps no line", {
        "src/capture/src/capture_commands.cpp": 'rows.add("show_overlay", Mode::Main, &show);\n'
                                                'rows.add("get_status", Mode::Async, &status);\n',
    }, True, [f"main thread: get_status is in {TABLE} but no main-thread row registers it: take its line out"]),
    ("a main-thread mode the check cannot name", {
        "src/capture/src/quick_commands.cpp": "const auto mode = Mode::Main;\nrows.add(\"x\", mode, &x);\n",
    }, True, ["main thread: src/capture/src/quick_commands.cpp:1: Mode::Main on a row whose name the check cannot "
              "read: register it as .add(\"name\", Mode::Main, ...)"]),
    ("more bodies that still wait than the ceiling", {
        TABLE: "show_overlay: window call\nget_status: answers from memory\n" +
               "".join(f"wait_{i}: still waits on files: writes\n" for i in range(1)),
        "src/capture/src/wait_commands.cpp": "".join(f'rows.add("wait_{i}", Mode::Main, &w);\n' for i in range(1)),
    }, True, ["main-thread commands: 3, of which 1 still wait on files or children (ceiling 0)",
              "main thread: 1 main-thread commands still wait, above the ceiling of 0: "
              "a new body that waits runs Async or Blocking"]),
    ("a line that is not a name and a reason", {
        TABLE: "show_overlay: window call\nget_status: answers from memory\nget status without a colon\n",
    }, True, [f"main thread: {TABLE}:3: not \"name: reason\": get status without a colon"]),
    ("a name twice", {
        TABLE: "show_overlay: window call\nget_status: answers from memory\nget_status: again\n",
    }, True, [f"main thread: get_status: named twice in {TABLE}"]),
]


def main():
    wrong = []
    for name, changed, want, lines in CASES:
        with tempfile.TemporaryDirectory() as root:
            write_tree(root, {**TREE, **changed})
            done = run_check(CHECK, root)
        refused = done.returncode == 1
        if refused != want:
            wrong.append(f"{name}: {'refused' if refused else 'passed'}, should be "
                         f"{'refused' if want else 'passed'}\n{done.stdout}")
        missing = [line for line in lines if line not in done.stdout.splitlines()]
        if missing:
            wrong.append(f"{name}: output lacks {missing}\n{done.stdout}")
    for line in wrong:
        print(line)
    return 1 if wrong else 0


if __name__ == "__main__":
    sys.exit(main())

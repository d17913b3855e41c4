#!/usr/bin/env python3
"""Lists the commands that run on the main thread and fails on one the
table of src/commands/main_thread_commands.txt does not give a reason for.

The main loop draws every window: a command body run there (Mode::Main)
that waits on files, child processes or the network stalls them all. Each
such row is therefore named in the table with why it may run there, and the
table names no row that runs elsewhere. A reason beginning "still waits"
marks a body that does wait and is still to move off the main thread; their
number may fall, never rise above CEILING.

Rows are read from every `.add("name", ... Mode::Main` under src/; a
Mode::Main the check cannot tie to a command's name is refused as well, so
no row slips past it.

  check_main_thread_commands.py [ROOT]   prints each main-thread command
                                         with its reason; exit 0 when the
                                         table and the registrations agree,
                                         1 listing each difference otherwise
"""
import pathlib
import re
import sys

TABLE = pathlib.Path("src/commands/main_thread_commands.txt")
# The main-thread bodies that still wait on files or children.
CEILING = 0
STILL_WAITS = "still waits"
ROW = re.compile(r'\.add\(\s*"([a-z0-9_]+)"\s*,\s*(?:[A-Za-z_]\w*::)*Mode::(\w+)')
MAIN = re.compile(r'\bMode::Main\b')
SKIPPED_PARTS = {"node_modules", "third_party"}
# The mode's own declaration and the table's default field.
OWN_FOLDER = "src/commands/"


def registrations(root):
    """{name: [file, ...]} of the main-thread rows, and the unnamed uses."""
    rows, unnamed = {}, []
    for path in sorted((root / "src").rglob("*.cpp")):
        if SKIPPED_PARTS & set(path.parts):
            continue
        relative = path.relative_to(root).as_posix()
        if relative.startswith(OWN_FOLDER):
            continue
        text = path.read_text(encoding="utf-8", errors="replace")
        named = set()
        for m in ROW.finditer(text):
            if m.group(2) == "Main":
                rows.setdefault(m.group(1), []).append(relative)
                named.add(text.count("\n", 0, m.end()) + 1)
        for m in MAIN.finditer(text):
            line = text.count("\n", 0, m.start()) + 1
            if line not in named:
                unnamed.append(f"{relative}:{line}")
    return rows, unnamed


def read_table(root):
    """[(name, reason)] in the table's order, and its unreadable lines."""
    entries, wrong = [], []
    path = root / TABLE
    if not path.is_file():
        return entries, [f"{TABLE}: missing"]
    for number, line in enumerate(path.read_text(encoding="utf-8").splitlines(), 1):
        if not line.strip() or line.startswith("#"):
            continue
        name, colon, reason = line.partition(":")
        if not colon or not re.fullmatch(r"[a-z0-9_]+", name) or not reason.strip():
            wrong.append(f"{TABLE}:{number}: not \"name: reason\": {line}")
            continue
        entries.append((name, reason.strip()))
    return entries, wrong


def main():
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).resolve().parent.parent)
    rows, unnamed = registrations(root)
    entries, wrong = read_table(root)
    reasons = {}
    for name, reason in entries:
        if name in reasons:
            wrong.append(f"{name}: named twice in {TABLE}")
        reasons[name] = reason
    for name in sorted(rows):
        print(f"{name}: {reasons.get(name, '(no reason)')}")
    for name in sorted(set(rows) - set(reasons)):
        wrong.append(f"{name} runs on the main thread ({', '.join(rows[name])}) but {TABLE} gives no reason: "
                     "run it Async or Blocking if it waits on files, children or the network, else add why it may")
    for name in sorted(set(reasons) - set(rows)):
        wrong.append(f"{name} is in {TABLE} but no main-thread row registers it: take its line out")
    for place in unnamed:
        wrong.append(f"{place}: Mode::Main on a row whose name the check cannot read: "
                     "register it as .add(\"name\", Mode::Main, ...)")
    waiting = sorted(name for name, reason in reasons.items() if reason.startswith(STILL_WAITS) and name in rows)
    print(f"main-thread commands: {len(rows)}, of which {len(waiting)} still wait on files or children "
          f"(ceiling {CEILING})")
    if len(waiting) > CEILING:
        wrong.append(f"{len(waiting)} main-thread commands still wait, above the ceiling of {CEILING}: "
                     "a new body that waits runs Async or Blocking")
    for line in wrong:
        print("main thread: " + line)
    return 1 if wrong else 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""scripts/check_code_size.py on trees of its own: each case is a set of files,
whether the check must refuse it, and lines its output must hold."""
import pathlib
import sys
import tempfile

from check_tree import run_check, write_tree

CHECK = pathlib.Path(__file__).resolve().parents[2] / "scripts" / "check_code_size.py"


def lines(count, text="int x = 0;"):
    return "".join(f"{text}\n" for _ in range(count))


def body(count, first=""):
    """A body whose braces span `count` lines: the brace lines, `first`, then
    plain lines up to the count."""
    return "{\n" + first + "  step();\n" * (count - 2 - first.count("\n")) + "}\n"


TRICKY_INSIDE = "".join([
    '  const char* close = "}} \\" }";\n',
    "  char brace = '}';\n",
    "  char quote = '\\'';\n",
    '  auto raw = R"js(function() { return ")}"; }})js";\n',
    "  // a stray } in a comment\n",
    "  /* and { in a block\n",
    "     comment } } */\n",
    "  int million = 1'000'000; char after = '}';\n",
])

CASES = [
    # (name, files, refused, lines the output holds)
    ("a file of 600 lines passes, and is listed", {
        "src/core/src/text.cpp": lines(600),
    }, False, ["  src/core/src/text.cpp 600"]),
    ("a file of 601 lines is refused", {
        "src/core/src/text.cpp": lines(601),
    }, True, ["code size: file over 600 lines: src/core/src/text.cpp 601"]),
    ("headers, CMake files and the speech worker count; data and dependencies do not", {
        "src/core/include/vexlo/core/text.h": lines(601, "#define A 1"),
        "src/core/CMakeLists.txt": lines(700, "# note"),
        "speech-worker/src/recognize.cpp": lines(650),
        "src/fonts/builtin_fonts.json": lines(900, "{}"),
        "src/core/node_modules/x/big.cpp": lines(900),
        "src/core/third_party/big.h": lines(900),
    }, True, [
        "code size: file over 600 lines: src/core/CMakeLists.txt 700",
        "code size: file over 600 lines: speech-worker/src/recognize.cpp 650",
        "code size: file over 600 lines: src/core/include/vexlo/core/text.h 601",
    ]),
    ("a page's TypeScript and style sheets count; its dependencies and generated table do not", {
        "pages/src/nle/workspace.ts": lines(601, "const x = 0;"),
        "pages/src/nle/nle.css": lines(602, ".a { color: red; }"),
        "pages/src/nle/panel.ts": lines(600, "const x = 0;"),
        "pages/src/bridge/commands.ts": lines(900, "  a: { args: {}; reply: null };"),
        "pages/node_modules/x/big.ts": lines(900, "const x = 0;"),
        "pages/src/node_modules/x/big.ts": lines(900, "const x = 0;"),
        "pages/tests/big.test.ts": lines(900, "const x = 0;"),
    }, True, [
        "code size: file over 600 lines: pages/src/nle/workspace.ts 601",
        "code size: file over 600 lines: pages/src/nle/nle.css 602",
        "  pages/src/nle/panel.ts 600",
    ]),
    ("a page file of 600 lines passes", {
        "pages/src/nle/workspace.ts": lines(600, "const x = 0;"),
    }, False, ["  pages/src/nle/workspace.ts 600"]),
    ("a function of 100 lines passes, from its opening brace to its closing one", {
        "src/core/src/text.cpp": "namespace vexlo::core {\n\nvoid render(int a,\n            int b)\n"
                                 + body(100) + "\n}  // namespace vexlo::core\n",
    }, False, ["  src/core/src/text.cpp:3 core::render 100"]),
    ("a function of 101 lines is refused", {
        "src/core/src/text.cpp": "namespace vexlo::core {\nvoid render() " + body(101) + "}\n",
    }, True, ["code size: function over 100 lines: src/core/src/text.cpp:2 core::render 101"]),
    ("braces in strings, characters, raw strings and comments are not code", {
        "src/core/src/text.cpp": "void render(int a,\n            int b)\n" + body(40, TRICKY_INSIDE)
                                 + "void after() " + body(3),
    }, False, ["  src/core/src/text.cpp:1 render 40", "  src/core/src/text.cpp:43 after 3"]),
    ("a member initialiser's braces come before the body", {
        "src/core/src/view.cpp": "struct View { View(); int a_; int b_; };\n"
                                 "View::View()\n    : a_{1},\n      b_{2} " + body(101),
    }, True, ["code size: function over 100 lines: src/core/src/view.cpp:2 View::View 101"]),
    ("a lambda's body counts toward the function holding it", {
        "src/core/src/text.cpp": "void render() {\n  auto each = [&](int i) -> int " + body(99)
                                 + "  each(1);\n}\n",
    }, True, ["code size: function over 100 lines: src/core/src/text.cpp:1 render 102"]),
    ("a member defined in its class in a header", {
        "src/core/include/vexlo/core/view.h": "#pragma once\nclass View {\n public:\n"
                                              "  int size() const " + body(101) + "};\n",
    }, True, ["code size: function over 100 lines: src/core/include/vexlo/core/view.h:4 View::size 101"]),
    ("a page function of 100 lines passes, from its opening brace to its closing one", {
        "pages/src/nle/panel.ts": "export function mount(a: number,\n  b: number): void " + body(100),
    }, False, ["  pages/src/nle/panel.ts:1 mount 100"]),
    ("a page function of 101 lines is refused", {
        "pages/src/nle/panel.ts": "// A panel.\nexport function mount(): void " + body(101),
    }, True, ["code size: function over 100 lines: pages/src/nle/panel.ts:2 mount 101"]),
    ("a page class's method, constructor and accessor count, by their class", {
        "pages/src/nle/panel.ts": "export class Panel {\n  constructor() " + body(101)
                                  + "  draw(): void " + body(102) + "  get size(): number " + body(103) + "}\n",
    }, True, ["code size: function over 100 lines: pages/src/nle/panel.ts:2 Panel.constructor 101",
              "code size: function over 100 lines: pages/src/nle/panel.ts:103 Panel.draw 102",
              "code size: function over 100 lines: pages/src/nle/panel.ts:205 Panel.size 103"]),
    ("a page arrow function given a name counts, a field's and an object member's too", {
        "pages/src/nle/panel.ts": "const draw = (a: number) => " + body(101) + "class P {\n  run = () => " + body(101) + "}\n"
                                  + "const o = {\n  go: function () " + body(101) + "};\n",
    }, True, ["code size: function over 100 lines: pages/src/nle/panel.ts:1 draw 101",
              "code size: function over 100 lines: pages/src/nle/panel.ts:103 P.run 101",
              "code size: function over 100 lines: pages/src/nle/panel.ts:206 go 101"]),
    ("a callback passed in place counts toward the page function holding it", {
        "pages/src/nle/panel.ts": "export function wire(): void {\n  on('click', () => " + body(99) + "  );\n}\n",
    }, True, ["code size: function over 100 lines: pages/src/nle/panel.ts:1 wire 102"]),
    ("ten longest functions listed, the eleventh left out", {
        "src/core/src/text.cpp": "".join(f"void step{n}() " + body(n + 2) for n in range(11)),
    }, False, ["longest functions (limit 100 lines):"]),
]


def run(files):
    with tempfile.TemporaryDirectory() as root:
        write_tree(root, files)
        done = run_check(CHECK, root)
        return done.returncode == 1, done.stdout


def listed_functions(out):
    """The rows printed under the longest functions' heading."""
    rows = out.split("longest functions (limit 100 lines):\n", 1)[-1].splitlines()
    return [row for row in rows if row.startswith("  ")]


def main():
    wrong = []
    for name, files, want, expected in CASES:
        refused, out = run(files)
        if refused != want:
            wrong.append(f"{name}: {'refused' if refused else 'passed'}, should be "
                         f"{'refused' if want else 'passed'}\n{out}")
        missing = [line for line in expected if line not in out.splitlines()]
        if missing:
            wrong.append(f"{name}: output lacks {missing}\n{out}")
        if "__anon" in out:
            wrong.append(f"{name}: a lambda listed as a function of its own\n{out}")
        if not want and "code size:" in out:
            wrong.append(f"{name}: a refusal listed in a clean tree\n{out}")
    pages = next(files for name, files, _, _ in CASES if name.startswith("a page's TypeScript"))
    _, out = run(pages)
    counted = [row for row in out.splitlines() if "commands.ts" in row or "node_modules" in row or "tests/" in row]
    if counted:
        wrong.append(f"a page's dependencies, tests or generated table counted: {counted}\n{out}")
    _, out = run(CASES[-1][1])
    shown = [row.split()[1] for row in listed_functions(out)]
    if shown != [f"step{n}" for n in range(10, 0, -1)]:
        wrong.append(f"ten longest: listed {shown}\n{out}")
    for line in wrong:
        print(line)
    return 1 if wrong else 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""scripts/check_number_text.py on a tree of its own: each case is one source
file, and whether the check must refuse it."""
import pathlib
import sys
import tempfile

from check_tree import run_check, write_tree

CHECK = pathlib.Path(__file__).resolve().parents[2] / "scripts" / "check_number_text.py"

CASES = [
    # (file under the tree, its text, refused)
    ("src/a/fixed.cpp", 'std::snprintf(b, sizeof b, "%.3f", v);', True),
    ("src/a/width.cpp", 'snprintf(b, n, "%-8.2lf|", v);', True),
    ("src/a/general.cpp", 'std::printf("%g\\n", v);', True),
    ("src/a/upper.cpp", 'fprintf(stderr, "%E", v);', True),
    ("src/a/hex.cpp", 'printf("%a", v);', True),
    ("src/a/star.cpp", 'snprintf(b, n, "%.*f", digits, v);', True),
    ("src/a/wrapped.cpp", 'std::snprintf(line, sizeof line,\n  "frames=%llu "\n  "fps=%.2f", n, f);', True),
    ("src/a/glib.cpp", 'g_strdup_printf("%f", v);', True),
    ("src/a/scan.cpp", 'std::sscanf(t, "%lf", &v);', True),
    ("src/a/atof.cpp", "double v = std::atof(s);", True),
    ("src/a/strtod.cpp", "double v = strtod(s, &end);", True),
    ("src/a/stod.cpp", "double v = std::stod(s);", True),
    ("src/a/strtof.cpp", "float v = std::strtof(s, nullptr);", True),
    ("tools/t/main.cpp", 'printf("%5.1f ms", ms);', True),
    ("speech-worker/src/w.cpp", 'snprintf(b, n, "%e", v);', True),
    ("src/a/header.h", 'inline void f(double v) { std::printf("%f", v); }', True),
    ("src/a/ints.cpp", 'std::snprintf(b, n, "%d %llu %zu %s %x %c %%", 1, 2ull, z, s, 3, c);', False),
    ("src/a/percent.cpp", 'std::printf("100%% full\\n");', False),
    ("src/a/percent_f.cpp", 'std::printf("%%f is a format\\n");', False),
    ("src/a/scan_ints.cpp", 'std::sscanf(t, " %c %d %*u %llu", &c, &d, &u);', False),
    ("src/a/comment.cpp", "// strtod and \"%.3f\" would follow the locale\nint x;", False),
    ("src/a/block.cpp", "/* atof(s); printf(\"%f\", v); */ int y;", False),
    ("src/a/from_chars.cpp", "std::from_chars(a, b, v); std::to_chars(a, b, v, std::chars_format::fixed, 3);", False),
    ("src/a/word.cpp", "double my_strtod_like(const char*); int n = stod_count;", False),
    ("src/a/date.cpp", 'const char* f = "%Y-%m-%d %e";', False),
    ("src/core/src/decimal_text.cpp", 'std::snprintf(b, n, "%.3f", v); std::strtod(s, nullptr);', False),
    ("bench/b/bench.cpp", 'std::printf("%.2f s\\n", s);', False),
    ("tests/t/t.cpp", "double v = std::stod(s);", False),
    ("src/a/notes.md", "snprintf(\"%f\")", False),
]


def refused(relative, text):
    with tempfile.TemporaryDirectory() as root:
        write_tree(root, {relative: text})
        run = run_check(CHECK, root)
        return run.returncode == 1, run.stdout


def main():
    wrong = []
    for relative, text, want in CASES:
        got, out = refused(relative, text)
        if got != want:
            wrong.append(f"{relative}: {'refused' if got else 'passed'}, should be {'refused' if want else 'passed'}\n{out}")
    with tempfile.TemporaryDirectory() as root:
        write_tree(root, {relative: text for relative, text, _ in CASES})
        run = run_check(CHECK, root)
        expected = sum(1 for c in CASES if c[2])
        listed = [l for l in run.stdout.splitlines() if ": " in l and not l.startswith("number text:")]
        if len(listed) != expected:
            wrong.append(f"whole tree: {len(listed)} findings listed, {expected} expected\n{run.stdout}")
    for line in wrong:
        print(line)
    return 1 if wrong else 0


if __name__ == "__main__":
    sys.exit(main())

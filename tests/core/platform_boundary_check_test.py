#!/usr/bin/env python3
"""scripts/check_platform_boundary.py on a tree of its own: each case is one
file, and the kind the check must list it under (None: it must pass)."""
import pathlib
import sys
import tempfile

from check_tree import run_check, write_tree

CHECK = pathlib.Path(__file__).resolve().parents[2] / "scripts" / "check_platform_boundary.py"

CASES = [
    # (file under the tree, its text, kind listed or None)
    ("src/a/codec.cpp", "#include <libavcodec/avcodec.h>", "libav"),
    ("src/a/scale.cpp", "#include <libswscale/swscale.h>", "libav"),
    ("src/a/spaced.cpp", "  #  include <libavformat/avformat.h>", "libav"),
    ("src/a/glib.cpp", "#include <glib.h>", "glib/gtk"),
    ("src/a/gio.cpp", "#include <gio/gio.h>", "glib/gtk"),
    ("src/a/gtk.h", "#include <gtk/gtk.h>", "glib/gtk"),
    ("src/a/gdk.cpp", "#include <gdk/gdkx.h>", "glib/gtk"),
    ("src/a/xlib.cpp", "#include <X11/Xlib.h>", "x11"),
    ("src/a/xcb.cpp", '#include "xcb/xcb.h"', "x11"),
    ("src/a/pulse.cpp", "#include <pulse/simple.h>", "pulse"),
    ("src/a/sodium.cpp", "#include <sodium.h>", "sodium"),
    ("src/a/maps.cpp", 'std::ifstream maps("/proc/self/maps");', "linux calls"),
    ("src/a/exe.cpp", 'auto link = "/proc/" + std::to_string(pid) + "/exe";', "linux calls"),
    ("src/a/name.cpp", '::prctl(PR_SET_NAME, "vexlo-x", 0, 0, 0);', "linux calls"),
    ("src/a/prctl_header.cpp", "#include <sys/prctl.h>", "linux calls"),
    ("src/a/setname.cpp", 'pthread_setname_np(pthread_self(), "vexlo-x");', "linux calls"),
    ("src/a/gettid.cpp", "auto tid = ::syscall(SYS_gettid);", "linux calls"),
    ("src/a/spawn.cpp", "posix_spawn(&pid, path, &actions, nullptr, argv, envp);", "linux calls"),
    ("src/a/actions.cpp", "posix_spawn_file_actions_init(&actions);", "linux calls"),
    ("src/platform/include/vexlo/platform/leak.h", "#include <X11/Xlib.h>", "x11"),
    ("src/a/CMakeLists.txt", "target_link_libraries(a PRIVATE PkgConfig::LIBAV)", "libav"),
    ("src/b/CMakeLists.txt", "target_link_libraries(b PRIVATE vexlo_core PkgConfig::GTK3)", "glib/gtk"),
    ("src/c/CMakeLists.txt", "target_link_libraries(c PUBLIC PkgConfig::SODIUM)", "sodium"),
    ("src/d/CMakeLists.txt", "target_link_libraries(d PRIVATE PkgConfig::X11)", "x11"),
    ("src/e/CMakeLists.txt", "target_link_libraries(e PRIVATE PkgConfig::XCB_CAPTURE)", "x11"),
    ("src/f/CMakeLists.txt", "target_link_libraries(f PRIVATE PkgConfig::PULSE_SIMPLE)", "pulse"),
    ("src/g/CMakeLists.txt", "pkg_check_modules(OWN_GTK REQUIRED IMPORTED_TARGET gtk+-3.0)", "glib/gtk"),
    ("src/h/deps.cmake", "pkg_check_modules(AV REQUIRED IMPORTED_TARGET libavcodec)", "libav"),
    # Comments explain; they do not use.
    ("src/a/comment.cpp", "// the path is /proc/self/fd/N, as prctl and syscall( would say\nint x;", None),
    ("src/a/block.cpp", "/* posix_spawn(); pthread_setname_np();\n#include <glib.h> */ int y;", None),
    ("src/a/commented_include.cpp", "// #include <sodium.h>\nint z;", None),
    ("src/i/CMakeLists.txt", "# no PkgConfig::GTK3 here any more\nadd_library(i STATIC i.cpp)", None),
    # Names that only look alike.
    ("src/a/platform_header.cpp", '#include "vexlo/platform/process.h"', None),
    ("src/a/words.cpp", "int syscall_count = 0; count_syscall(); my_prctl_like(); spawn_posix();", None),
    ("src/a/paths.cpp", 'const char* p = "/processes/list"; const char* q = "a/proc_b";', None),
    ("src/a/glibc.cpp", "#include <gnu/libc-version.h>\n#include <sys/stat.h>", None),
    ("src/j/CMakeLists.txt", "target_link_libraries(j PRIVATE PkgConfig::ICU_UC PkgConfig::BROTLI)", None),
    # The layer itself, and everything outside src/.
    ("src/platform/linux/process_linux.cpp", '#include <sys/prctl.h>\n::syscall(SYS_gettid); "/proc/self/exe";', None),
    ("src/platform/CMakeLists.txt", "vexlo_platform_capability(x SOURCES x.cpp LIBS PkgConfig::GTK3)", None),
    ("tests/t/t.cpp", '#include <glib.h>\nstd::ifstream("/proc/self/maps");', None),
    ("src/a/notes.md", "reads /proc/self/maps through prctl", None),
]


def listed(run):
    return [l for l in run.stdout.splitlines() if not l.startswith("platform boundary:")]


def one_case(relative, text):
    with tempfile.TemporaryDirectory() as root:
        write_tree(root, {relative: text})
        run = run_check(CHECK, root)
        return run.returncode == 1, listed(run), run.stdout


def main():
    wrong = []
    for relative, text, kind in CASES:
        refused, lines, out = one_case(relative, text)
        if refused != (kind is not None):
            wrong.append(f"{relative}: {'refused' if refused else 'passed'}, should be "
                         f"{'refused as ' + kind if kind else 'passed'}\n{out}")
        elif kind and not all(l.startswith(f"{relative}:1: {kind}: ") for l in lines):
            wrong.append(f"{relative}: listed other than as {relative}:1: {kind}\n{out}")
    with tempfile.TemporaryDirectory() as root:
        write_tree(root, {relative: text for relative, text, _ in CASES})
        # A finding further down a file is listed at its own line.
        (pathlib.Path(root) / "src/a/later.cpp").write_text("#include <string>\n\n// why\nint t = ::syscall(1);\n")
        run = run_check(CHECK, root)
        if "src/a/later.cpp:4: linux calls: names syscall" not in run.stdout:
            wrong.append(f"whole tree: the finding of later.cpp is not at its line 4\n{run.stdout}")
        expected = {}
        for _, _, kind in CASES:
            if kind:
                expected[kind] = expected.get(kind, 0) + 1
        expected["linux calls"] += 1
        for kind in ("libav", "glib/gtk", "x11", "pulse", "sodium", "linux calls"):
            line = f"platform boundary: {kind}: {expected.get(kind, 0)}"
            if line not in run.stdout.splitlines():
                wrong.append(f"whole tree: no count line \"{line}\"\n{run.stdout}")
    with tempfile.TemporaryDirectory() as root:
        write_tree(root, {"src/a/clean.cpp": '#include "vexlo/platform/files.h"\n'})
        run = run_check(CHECK, root)
        if run.returncode != 0 or "platform boundary: linux calls: 0" not in run.stdout:
            wrong.append(f"clean tree: exit {run.returncode}, should pass with zero counts\n{run.stdout}")
    for line in wrong:
        print(line)
    return 1 if wrong else 0


if __name__ == "__main__":
    sys.exit(main())

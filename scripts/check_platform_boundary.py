#!/usr/bin/env python3
"""Fails when code above the platform layer talks to the operating system's
own libraries or calls.

Everything Linux-specific lives in src/platform/linux; the rest of src/ goes
through the headers of src/platform/include. This lists, as file:line, each
place in src/ outside src/platform/linux that

  - includes a header of FFmpeg (libav*, libsw*), GLib, GIO, GTK, GDK,
    WebKitGTK, X11, XCB, PulseAudio or libsodium,
  - names /proc, prctl, pthread_setname_np, syscall( or posix_spawn in code,
  - or, in a CMakeLists.txt or .cmake file outside src/platform, links or
    looks up one of those libraries (PkgConfig::LIBAV, GTK3, SODIUM, X11,
    XCB..., PULSE..., or their pkg-config modules),

then the count of each kind. Comments are left out: a comment that names
/proc or a library to explain the code is no use of it. String literals
count, as a path in one is one the program opens or hands on.

  check_platform_boundary.py [ROOT]      exit 0 when none is found, 1 otherwise
"""
import pathlib
import re
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
from check_number_text import strip_comments  # noqa: E402

SOURCE_SUFFIXES = {".c", ".cc", ".cpp", ".h", ".hpp"}
PLATFORM_CODE = "src/platform/linux/"
PLATFORM_BUILD = "src/platform/"
SKIPPED_PARTS = {"node_modules", "third_party"}

# (kind, pattern of the header's name inside <> or "")
HEADERS = [
    ("libav", re.compile(r"^(libav\w*|libsw\w*|libpostproc)/")),
    ("glib/gtk", re.compile(r"^(glib\.h|glib-object\.h|glib/|gio/|gtk/|gdk/|gdk-pixbuf/|webkit2/|JavaScriptCore/)")),
    ("x11", re.compile(r"^(X11/|xcb/)")),
    ("pulse", re.compile(r"^pulse/")),
    ("sodium", re.compile(r"^sodium(\.h|/)")),
]
INCLUDE = re.compile(r'^[ \t]*#[ \t]*include[ \t]*[<"]([^>"\n]+)[>"]', re.MULTILINE)
LINUX_CALLS = re.compile(r"(?<![\w.])/proc(?![\w-])|\bprctl\b|\bpthread_setname_np\b|\bsyscall\s*\(|\bposix_spawn\w*")

# (kind, imported target name, pkg-config module name)
LIBRARIES = [
    ("libav", re.compile(r"^LIBAV\w*$|^SWSCALE\w*$"), re.compile(r"^(libav\w*|libsw\w*)$")),
    ("glib/gtk", re.compile(r"^(GTK|GLIB|GIO|GDK|WEBKIT)\w*$"),
     re.compile(r"^(gtk\+-\S+|glib-\S+|gio-\S+|gdk-\S+|webkit2gtk\S*)$")),
    ("x11", re.compile(r"^(X11|XCB|XRANDR|XI)(_\w*)?$"), re.compile(r"^(x11|xcb\S*|xrandr|xi|xext|xtst|xfixes)$")),
    ("pulse", re.compile(r"^PULSE\w*$"), re.compile(r"^libpulse\S*$")),
    ("sodium", re.compile(r"^SODIUM\w*$"), re.compile(r"^libsodium$")),
]
IMPORTED = re.compile(r"\bPkgConfig::(\w+)")
PKG_LOOKUP = re.compile(r"\bpkg_check_modules\s*\(([^)]*)\)", re.IGNORECASE)
KINDS = [kind for kind, _ in HEADERS] + ["linux calls"]


def strip_cmake_comments(text):
    """The text with each # comment blanked out (lines kept); quoted text kept."""
    out = []
    for line in text.split("\n"):
        quoted, cut = False, len(line)
        for i, c in enumerate(line):
            if c == '"':
                quoted = not quoted
            elif c == "#" and not quoted:
                cut = i
                break
        out.append(line[:cut])
    return "\n".join(out)


def source_findings(text, relative):
    code = strip_comments(text)
    line_of = lambda at: code.count("\n", 0, at) + 1
    for m in INCLUDE.finditer(code):
        for kind, pattern in HEADERS:
            if pattern.search(m.group(1)):
                yield kind, f"{relative}:{line_of(m.start(1))}: {kind}: includes <{m.group(1)}>"
    for m in LINUX_CALLS.finditer(code):
        yield "linux calls", f"{relative}:{line_of(m.start())}: linux calls: names {m.group(0).rstrip('( ')}"


def build_findings(text, relative):
    code = strip_cmake_comments(text)
    line_of = lambda at: code.count("\n", 0, at) + 1
    for m in IMPORTED.finditer(code):
        for kind, target, _ in LIBRARIES:
            if target.search(m.group(1)):
                yield kind, f"{relative}:{line_of(m.start())}: {kind}: links PkgConfig::{m.group(1)}"
    for m in PKG_LOOKUP.finditer(code):
        for module in m.group(1).split()[1:]:
            for kind, _, name in LIBRARIES:
                if name.search(module):
                    yield kind, f"{relative}:{line_of(m.start())}: {kind}: looks up {module}"


def findings(root):
    for path in sorted((root / "src").rglob("*")):
        relative = path.relative_to(root).as_posix()
        if not path.is_file() or SKIPPED_PARTS & set(path.parts):
            continue
        if path.suffix in SOURCE_SUFFIXES and not relative.startswith(PLATFORM_CODE):
            yield from source_findings(path.read_text(encoding="utf-8", errors="replace"), relative)
        elif (path.name == "CMakeLists.txt" or path.suffix == ".cmake") and not relative.startswith(PLATFORM_BUILD):
            yield from build_findings(path.read_text(encoding="utf-8", errors="replace"), relative)


def main():
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).resolve().parent.parent)
    counts = {kind: 0 for kind in KINDS}
    for kind, line in findings(root):
        counts[kind] += 1
        print(line)
    for kind in KINDS:
        print(f"platform boundary: {kind}: {counts[kind]}")
    if any(counts.values()):
        print("platform boundary: this belongs behind a header of src/platform/include, "
              "implemented in src/platform/linux")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())

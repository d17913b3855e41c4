#!/usr/bin/env python3
"""scripts/check_include_graph.py on trees of its own: each case is a set of
files under src/, whether the check must refuse it, and lines its output must
hold."""
import pathlib
import sys
import tempfile

from check_tree import run_check, write_tree

CHECK = pathlib.Path(__file__).resolve().parents[2] / "scripts" / "check_include_graph.py"

LIBRARIES = {
    "src/core/CMakeLists.txt": "add_library(vexlo_core STATIC src/text.cpp)",
    "src/core/include/vexlo/core/text.h": "#pragma once",
    "src/core/src/text.cpp": '#include "vexlo/core/text.h"',
    "src/nle/CMakeLists.txt": "vexlo_add_children(${CMAKE_CURRENT_SOURCE_DIR})",
    "src/nle/reels/CMakeLists.txt": "add_library(vexlo_nle_reels STATIC src/reel.cpp)",
    "src/nle/reels/include/vexlo/nle/reels/reel.h": "#pragma once\n#include <vexlo/core/text.h>\n#include <vector>",
    "src/nle/reels/src/reel_internal.h": "#pragma once",
    "src/nle/reels/src/reel.cpp": '#include "reel_internal.h"\n#include "vexlo/nle/reels/reel.h"',
    "src/viewer/CMakeLists.txt": "add_library(vexlo_viewer STATIC src/view.cpp)",
    "src/viewer/src/view.cpp": '#include <vexlo/nle/reels/reel.h>\n#include "gtk/gtk.h"',
}

CASES = [
    # (name, files added to LIBRARIES, refused, lines the output holds)
    ("clean tree", {}, False,
     ["core ->", "nle/reels -> core", "viewer -> nle/reels",
      "core =>", "nle/reels => core", "viewer => nle/reels",
      "core =>>", "nle =>> core", "viewer =>> nle"]),
    ("two folders include each other", {
        "src/core/src/text.cpp": '#include "vexlo/core/text.h"\n#include <vexlo/nle/reels/reel.h>',
    }, True, [
        "include graph: a circle among core, nle/reels",
        "  circle: core -> nle/reels -> core",
        "    core -> nle/reels: core/src/text.cpp includes vexlo/nle/reels/reel.h",
        "    nle/reels -> core: nle/reels/include/vexlo/nle/reels/reel.h includes vexlo/core/text.h",
    ]),
    ("a circle through three folders, from a header", {
        "src/core/include/vexlo/core/text.h": "#pragma once\n  #  include \"vexlo/viewer/view.h\"",
        "src/viewer/include/vexlo/viewer/view.h": "#pragma once",
    }, True, [
        "include graph: a circle among core, nle/reels, viewer",
        "  circle: core -> viewer -> nle/reels -> core",
    ]),
    ("a nested commands folder is a folder of its own", {
        "src/core/commands/CMakeLists.txt": "add_library(vexlo_core_commands STATIC core_commands.cpp)",
        "src/core/commands/core_commands.cpp": "#include <vexlo/viewer/view.h>",
        "src/viewer/include/vexlo/viewer/view.h": "#pragma once\n#include \"core_commands.h\"",
        "src/core/commands/core_commands.h": "#pragma once",
    }, True, [
        "core/commands -> viewer",
        "include graph: a circle among core/commands, viewer",
    ]),
    # Each folder alone is free of circles: nle/reels/commands stands above
    # nle/sound, which stands on nle/reels. As rooms, nle/reels and nle/sound
    # include each other.
    ("a nested folder above a room that includes its parent is a circle of rooms", {
        "src/nle/reels/commands/CMakeLists.txt": "add_library(vexlo_nle_reels_commands STATIC src/reel_commands.cpp)",
        "src/nle/reels/commands/src/reel_commands.cpp": "#include <vexlo/nle/sound/mix.h>",
        "src/nle/sound/CMakeLists.txt": "add_library(vexlo_nle_sound STATIC src/mix.cpp)",
        "src/nle/sound/include/vexlo/nle/sound/mix.h": "#pragma once\n#include <vexlo/nle/reels/reel.h>",
        "src/nle/sound/src/mix.cpp": '#include "vexlo/nle/sound/mix.h"',
    }, True, [
        "nle/reels/commands -> nle/sound",
        "nle/sound -> nle/reels",
        "nle/reels => core nle/sound",
        "nle/sound => nle/reels",
        "include graph: a circle among nle/reels, nle/sound",
        "  circle: nle/reels -> nle/sound -> nle/reels",
        "    nle/reels -> nle/sound: nle/reels/commands/src/reel_commands.cpp includes vexlo/nle/sound/mix.h",
        "include graph: 1 circles between rooms; move the file to the room of its subject, "
        "or the shared part into a room beneath every room that uses it",
    ]),
    # Every folder and every room is free of circles: viewer stands on
    # nle/reels, and nle/sound on viewer. As folders of src/, nle and viewer
    # include each other.
    ("two rooms of the editor on either side of another folder are a circle of top folders", {
        "src/nle/sound/CMakeLists.txt": "add_library(vexlo_nle_sound STATIC src/mix.cpp)",
        "src/nle/sound/src/mix.cpp": "#include <vexlo/viewer/view.h>",
        "src/viewer/include/vexlo/viewer/view.h": "#pragma once",
    }, True, [
        "nle/sound => viewer",
        "viewer => nle/reels",
        "nle =>> core viewer",
        "viewer =>> nle",
        "include graph: a circle among nle, viewer",
        "  circle: nle -> viewer -> nle",
        "    nle -> viewer: nle/sound/src/mix.cpp includes vexlo/viewer/view.h",
        "    viewer -> nle: viewer/src/view.cpp includes vexlo/nle/reels/reel.h",
        "include graph: 1 circles between top folders; cut the include that closes the circle: move the "
        "shared part into a folder beneath both, or let the higher one hand it in through an interface wired in app/",
    ]),
    ("folders under one room of src/ are that room, and a room's own folders draw no arrow", {
        "src/core/commands/CMakeLists.txt": "add_library(vexlo_core_commands STATIC core_commands.cpp)",
        "src/core/commands/core_commands.cpp": "#include <vexlo/core/text.h>",
        "src/viewer/src/view.cpp": "#include <vexlo/nle/reels/reel.h>\n#include \"core_commands.h\"",
        "src/core/commands/core_commands.h": "#pragma once",
    }, False, ["core/commands -> core", "core =>", "viewer => core nle/reels"]),
    ("a header of the same name beside the includer wins", {
        "src/viewer/src/reel_internal.h": "#pragma once",
        "src/viewer/src/view.cpp": '#include "reel_internal.h"',
        "src/core/src/text.cpp": '#include "reel_internal_other.h"',
    }, False, ["viewer ->"]),
    ("commented-out and unknown includes are left out", {
        "src/core/src/text.cpp": '// #include <vexlo/nle/reels/reel.h>\n#include <vexlo/missing/thing.h>',
    }, False, ["core ->"]),
]


def run(files):
    with tempfile.TemporaryDirectory() as root:
        write_tree(root, {relative: text + "\n" for relative, text in files.items()})
        done = run_check(CHECK, root)
        return done.returncode == 1, done.stdout


def main():
    wrong = []
    for name, added, want, lines in CASES:
        refused, out = run({**LIBRARIES, **added})
        if refused != want:
            wrong.append(f"{name}: {'refused' if refused else 'passed'}, should be "
                         f"{'refused' if want else 'passed'}\n{out}")
        missing = [line for line in lines if line not in out.splitlines()]
        if missing:
            wrong.append(f"{name}: output lacks {missing}\n{out}")
        if not want and "include graph:" in out:
            wrong.append(f"{name}: a circle listed in a clean tree\n{out}")
    for line in wrong:
        print(line)
    return 1 if wrong else 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""scripts/check_readme_map.py on trees of its own: each case is a set of
files, whether the check must refuse it, and lines its output must hold."""
import pathlib
import sys
import tempfile

from check_tree import run_check, write_tree

CHECK = pathlib.Path(__file__).resolve().parents[2] / "scripts" / "check_readme_map.py"

ROOMS = {
    "src/core/CMakeLists.txt": "",
    "src/nle/CMakeLists.txt": "",
    "src/nle/export/CMakeLists.txt": "",
    "src/nle/export/plan/CMakeLists.txt": "",
    "src/nle/jobs/CMakeLists.txt": "",
    "src/nle/jobs/commands/CMakeLists.txt": "",
    "src/nle/jobs/proxy/CMakeLists.txt": "",
}
FULL_MAP = ("# Tool\n\n## Where the code is\n\n- `core/`: results.\n- `nle/`: the editor:\n"
            "  - `export/`: the export; `export/plan/` its plan;\n"
            "  - `jobs/`: jobs; `jobs/proxy/` the proxy job.\n")

CASES = [
    # (name, files, refused, lines the output holds)
    ("every folder and room named passes; commands/ sits with its room",
     {**ROOMS, "README.md": FULL_MAP}, False, ["readme map: 6 of 6 folders named"]),
    ("a sub-room left out is refused by its path",
     {**ROOMS, "README.md": FULL_MAP.replace("; `export/plan/` its plan", "")}, True,
     ["readme map: not in the map: export/plan/"]),
    ("a room named only in another section is refused",
     {**ROOMS, "README.md": FULL_MAP.replace("- `core/`: results.\n", "") + "\n## Tests\n\n`core/`\n"}, True,
     ["readme map: not in the map: core/"]),
    ("a folder without a CMakeLists.txt is not a room",
     {**ROOMS, "src/nle/jobs/src/x.cpp": "", "README.md": FULL_MAP}, False, ["readme map: 6 of 6 folders named"]),
    ("a README without the section is refused",
     {**ROOMS, "README.md": "# Tool\n"}, True, ['readme map: README.md has no "## Where the code is" section']),
]


def main():
    failures = 0
    for name, files, refused, expected in CASES:
        with tempfile.TemporaryDirectory() as root:
            write_tree(root, files)
            done = run_check(CHECK, root)
            out = done.stdout
            wrong = (done.returncode == 1) != refused or any(line not in out.splitlines() for line in expected)
            if wrong:
                failures += 1
                print(f"FAIL {name}\n{out}")
            else:
                print(f"ok   {name}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""The README's map of the code names every folder of src/ and every room of
src/nle/ (a folder with a CMakeLists.txt), so a newcomer finds each one.

  check_readme_map.py ROOT

Prints the folders the map names and any it misses; exits 1 when one is
missing or the README has no "## Where the code is" section."""
import pathlib
import re
import sys

SECTION = "## Where the code is"


def map_text(readme):
    """The section's text, up to the next section of the same level."""
    start = readme.find("\n" + SECTION)
    if start < 0:
        return None
    end = readme.find("\n## ", start + 1)
    return readme[start:end if end >= 0 else len(readme)]


def folders(root):
    """Every src/ folder, and every room under src/nle/ as its path there."""
    src = root / "src"
    found = [f"{p.name}/" for p in sorted(src.iterdir()) if (p / "CMakeLists.txt").is_file()]
    nle = src / "nle"
    for cmake in sorted(nle.rglob("CMakeLists.txt")):
        room = cmake.parent.relative_to(nle)
        # A room's commands/ library sits with the room it serves.
        if str(room) != "." and room.name != "commands":
            found.append(f"{room.as_posix()}/")
    return found


def named(text, folder):
    """The folder in backticks, alone or after its parent room's name."""
    return re.search(r"`(?:[a-z_]+/)*" + re.escape(folder) + "`", text) is not None


def main(argv):
    if len(argv) != 2:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    root = pathlib.Path(argv[1])
    readme = (root / "README.md").read_text(encoding="utf-8") if (root / "README.md").is_file() else ""
    text = map_text(readme)
    if text is None:
        print(f'readme map: README.md has no "{SECTION}" section')
        return 1
    every = folders(root)
    missing = [f for f in every if not named(text, f)]
    print(f"readme map: {len(every) - len(missing)} of {len(every)} folders named")
    for folder in missing:
        print(f"readme map: not in the map: {folder}")
    return 1 if missing else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))

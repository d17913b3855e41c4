#!/usr/bin/env python3
"""Prints which library folder includes which, and fails on a circle.

A folder is a directory under src/ with a CMakeLists.txt of its own (capture,
image_editor, nle/captions, update_safety/commands); each file belongs to the
deepest such folder holding it. Every #include in src/ is resolved to the
folder that holds the header: first beside the including file, then under an
include/, src/ or other folder of the including file's own folder, then
anywhere in src/ (so vexlo/capture/image_codec.h resolves to the folder whose
include/ holds vexlo/capture/image_codec.h). Headers found in no folder
(the standard library, system packages, generated files) are left out.

Target-level splits (a folder's base library below its *_commands library)
keep CMake free of cycles even where two folders include each other; this
check holds the folders themselves to a graph without circles, so a service
sits in a folder beneath every folder that uses it.

The same graph is then read at room grain, the grain a newcomer sees: every
folder under src/nle/<x> counts as the room nle/<x>, every other folder under
src/<x> as the room <x>. A nested folder (a commands/ library, a job of its
own) that stands above a room which includes its parent back hides a knot
the folder grain cannot see; at room grain it is a circle too.

Last the graph is read at top grain, the first one a newcomer meets in src/:
every folder under src/<x> counts as <x>, the editor's rooms all as nle. Two
rooms may each stand clear of circles while the editor as a whole sits in a
circle with two other folders; at top grain that is a circle as well.

  check_include_graph.py [ROOT]    prints "folder -> folders it includes", one
                                   line per folder, then "room => rooms it
                                   includes", one line per room, then "top
                                   =>> tops it includes", one line per top
                                   folder; exit 0 with no circle at any
                                   grain, 1 listing each circle otherwise
"""
import pathlib
import re
import sys

SUFFIXES = {".c", ".cc", ".cpp", ".h", ".hpp", ".inc"}
HEADER_SUFFIXES = {".h", ".hpp", ".inc"}
SKIPPED_PARTS = {"node_modules", "third_party"}
INCLUDE = re.compile(r'^[ \t]*#[ \t]*include[ \t]*([<"])([^>"\n]+)[>"]', re.MULTILINE)


def library_folders(src):
    """Each folder under src/ with a CMakeLists.txt, as a path relative to src."""
    return sorted(p.parent.relative_to(src).as_posix() for p in src.rglob("CMakeLists.txt")
                  if p.parent != src and not SKIPPED_PARTS & set(p.parts))


def owner(relative, folders):
    """The deepest folder holding the file at `relative` (relative to src)."""
    best = None
    for folder in folders:
        if relative.startswith(folder + "/") and (best is None or len(folder) > len(best)):
            best = folder
    return best


def source_files(src):
    for path in sorted(src.rglob("*")):
        if path.is_file() and path.suffix in SUFFIXES and not SKIPPED_PARTS & set(path.parts):
            yield path


class Resolver:
    """Finds the file an include names among the headers under src/."""

    def __init__(self, src, folders):
        self.src = src
        self.folders = folders
        self.by_tail = {}
        for path in source_files(src):
            if path.suffix not in HEADER_SUFFIXES:
                continue
            relative = path.relative_to(src).as_posix()
            parts = relative.split("/")
            for cut in range(1, len(parts)):
                self.by_tail.setdefault("/".join(parts[cut:]), []).append(relative)

    def resolve(self, including, name):
        """The header `name` included from `including` (both relative to src), or None."""
        beside = (self.src / including).parent / name
        if beside.is_file():
            try:
                return beside.resolve().relative_to(self.src.resolve()).as_posix()
            except ValueError:
                return None
        candidates = self.by_tail.get(name.lstrip("./"), [])
        if not candidates:
            return None
        own = owner(including, self.folders)
        mine = [c for c in candidates if owner(c, self.folders) == own]
        pool = mine or candidates
        rooted = [c for c in pool if c[:-len(name)].rstrip("/").rsplit("/", 1)[-1] in ("include", "src")]
        return sorted(rooted or pool)[0]


def include_graph(src):
    """{folder: {included folder: [(file, header), ...]}} for every folder."""
    folders = library_folders(src)
    resolver = Resolver(src, folders)
    graph = {}
    for path in source_files(src):
        relative = path.relative_to(src).as_posix()
        here = owner(relative, folders)
        if here is None:
            continue
        edges = graph.setdefault(here, {})
        text = path.read_text(encoding="utf-8", errors="replace")
        for m in INCLUDE.finditer(text):
            header = resolver.resolve(relative, m.group(2).strip())
            there = owner(header, folders) if header else None
            if there and there != here:
                edges.setdefault(there, []).append((relative, m.group(2).strip()))
    return graph


def room(folder):
    """The room a folder belongs to: nle/<x> under src/nle, else its first part."""
    parts = folder.split("/")
    return "/".join(parts[:2]) if parts[0] == "nle" and len(parts) > 1 else parts[0]


def top(folder):
    """The folder of src/ a folder lies in: its first part."""
    return folder.split("/")[0]


def grain_graph(graph, grain):
    """The folder graph with every folder counted as grain(folder)."""
    coarse = {}
    for folder, edges in graph.items():
        mine = coarse.setdefault(grain(folder), {})
        for there, uses in edges.items():
            if grain(there) != grain(folder):
                mine.setdefault(grain(there), []).extend(uses)
    return coarse


def room_graph(graph):
    """The folder graph with every folder counted as its room."""
    return grain_graph(graph, room)


def circles(graph):
    """The strongly connected groups of more than one folder (Tarjan's)."""
    index, low, on_stack, stack, groups = {}, {}, set(), [], []
    counter = [0]

    def visit(start):
        work = [(start, iter(sorted(graph.get(start, {}))))]
        index[start] = low[start] = counter[0]
        counter[0] += 1
        stack.append(start)
        on_stack.add(start)
        while work:
            node, children = work[-1]
            advanced = False
            for child in children:
                if child not in index:
                    index[child] = low[child] = counter[0]
                    counter[0] += 1
                    stack.append(child)
                    on_stack.add(child)
                    work.append((child, iter(sorted(graph.get(child, {})))))
                    advanced = True
                    break
                if child in on_stack:
                    low[node] = min(low[node], index[child])
            if advanced:
                continue
            work.pop()
            if work:
                low[work[-1][0]] = min(low[work[-1][0]], low[node])
            if low[node] == index[node]:
                group = []
                while True:
                    member = stack.pop()
                    on_stack.discard(member)
                    group.append(member)
                    if member == node:
                        break
                if len(group) > 1:
                    groups.append(sorted(group))

    for node in sorted(graph):
        if node not in index:
            visit(node)
    return sorted(groups)


def shortest_path(graph, start, goal, allowed):
    """The shortest folder path start -> ... -> goal inside `allowed`."""
    previous, frontier = {start: None}, [start]
    while frontier:
        following = []
        for node in frontier:
            for child in sorted(graph.get(node, {})):
                if child in allowed and child not in previous:
                    previous[child] = node
                    following.append(child)
        if goal in previous:
            break
        frontier = following
    path, node = [], goal
    while node is not None:
        path.append(node)
        node = previous[node]
    return path[::-1]


def circle_lines(graph, group):
    """Each edge inside the group closed into its shortest circle, once each."""
    members, seen, lines = set(group), set(), []
    for a in group:
        for b in sorted(graph.get(a, {})):
            if b not in members:
                continue
            loop = [a] + shortest_path(graph, b, a, members)
            turn = loop.index(min(loop[:-1]))
            key = tuple(loop[turn:-1] + loop[:turn])
            if key in seen:
                continue
            seen.add(key)
            lines.append("  circle: " + " -> ".join(list(key) + [key[0]]))
            for x, y in zip(key, key[1:] + (key[0],)):
                file, header = graph[x][y][0]
                lines.append(f"    {x} -> {y}: {file} includes {header}")
    return lines


def report(graph, arrow, grain, mend):
    """Prints the graph's lines and its circles; the number of circles."""
    for node in sorted(graph):
        print(f"{node} {arrow} {' '.join(sorted(graph[node]))}".rstrip())
    groups = circles(graph)
    for group in groups:
        print(f"include graph: a circle among {', '.join(group)}")
        for line in circle_lines(graph, group):
            print(line)
    if groups:
        print(f"include graph: {len(groups)} circles between {grain}; {mend}")
    return len(groups)


def main():
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).resolve().parent.parent)
    graph = include_graph(root / "src")
    folder_circles = report(graph, "->", "folders",
                            "move the shared header into a folder beneath every folder that uses it")
    room_circles = report(room_graph(graph), "=>", "rooms",
                          "move the file to the room of its subject, or the shared part into a room "
                          "beneath every room that uses it")
    top_circles = report(grain_graph(graph, top), "=>>", "top folders",
                         "cut the include that closes the circle: move the shared part into a folder "
                         "beneath both, or let the higher one hand it in through an interface wired in app/")
    return 1 if folder_circles or room_circles or top_circles else 0


if __name__ == "__main__":
    sys.exit(main())

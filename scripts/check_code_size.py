#!/usr/bin/env python3
"""Prints the longest files and functions of our own source, and fails on any
above its limit.

A file is a source file under src/ or speech-worker/ (C and C++ sources and
headers, CMake files, Python), or a page's source under pages/src/ (TypeScript
and style sheets); its length is its number of lines. Data files (fonts
tables, sounds) are not source and are left out, and so are the pages' command
table and effect tables, which are generated from the native ones.

A function is a C++ function definition with a body, as universal-ctags finds
it (free functions, members defined in or out of their class, constructors,
operators). Its length runs from the line of its body's opening brace to the
line of its closing brace, both counted; a lambda's body is part of the
function that holds it. A page's function is a named function of its
TypeScript (declarations, methods, constructors, accessors, and arrow
functions or function expressions given a name), as the TypeScript compiler
finds it through page_functions.mjs beside this script; it is measured the same
way, and a callback passed in place is part of the function holding it. For C++,
ctags tells where a function begins and ends; the
opening brace is found on our side by matching braces in the text with its
comments, string and character literals (raw strings too) blanked, so a
member initialiser's braces or a brace in a string do not count.

  check_code_size.py [ROOT]    prints the ten longest files and the ten longest
                               functions ("file:line name length"); exit 0
                               when all are within the limits, 1 listing
                               every one above them otherwise
"""
import json
import pathlib
import shutil
import re
import subprocess
import sys

FILE_LIMIT = 600
FUNCTION_LIMIT = 100
SHOWN = 10
ROOTS = ("src", "speech-worker")
PAGE_ROOT = "pages/src"
CPP_SUFFIXES = {".c", ".cc", ".cpp", ".h", ".hpp", ".inc"}
OTHER_SUFFIXES = {".cmake", ".py"}
PAGE_SUFFIXES = {".ts", ".css"}
GENERATED = {"pages/src/bridge/commands.ts", "pages/src/nle/effects/effect-tables.ts"}
SKIPPED_PARTS = {"node_modules", "third_party", "build"}
PAGE_FUNCTIONS = pathlib.Path(__file__).resolve().parent / "page_functions.mjs"
RAW_START = re.compile(r'(?:u8|[uUL])?R"([^()\\ \t\n]{0,16})\(')


def source_files(root):
    for top in ROOTS:
        base = root / top
        if not base.is_dir():
            continue
        for path in sorted(base.rglob("*")):
            if not path.is_file() or SKIPPED_PARTS & set(path.relative_to(root).parts):
                continue
            if path.suffix in CPP_SUFFIXES | OTHER_SUFFIXES or path.name == "CMakeLists.txt":
                yield path
    pages = root / PAGE_ROOT
    if pages.is_dir():
        for path in sorted(pages.rglob("*")):
            relative = path.relative_to(root)
            if not path.is_file() or SKIPPED_PARTS & set(relative.parts) or relative.as_posix() in GENERATED:
                continue
            if path.suffix in PAGE_SUFFIXES:
                yield path


def line_count(text):
    return text.count("\n") + (0 if text.endswith("\n") or not text else 1)


def blank_literal(out, text, start, end):
    """Copies text[start:end] into out with everything but newlines blanked."""
    out.extend("\n" if c == "\n" else " " for c in text[start:end])


def code_only(text):
    """The text with comments and string and character literals blanked, so
    that only the braces of the code itself are left; lines stay where they are."""
    out = []
    i, n = 0, len(text)
    while i < n:
        c = text[i]
        if text.startswith("//", i):
            end = text.find("\n", i)
            end = n if end < 0 else end
        elif text.startswith("/*", i):
            end = text.find("*/", i + 2)
            end = n if end < 0 else end + 2
        elif c in "uUL8R" and (raw := RAW_START.match(text, i)) and not _in_word(text, i):
            close = text.find(")" + raw.group(1) + '"', raw.end())
            end = n if close < 0 else close + len(raw.group(1)) + 2
        elif c == '"' or (c == "'" and not _digit_separator(text, i)):
            end = _quoted_end(text, i, c)
        else:
            out.append(c)
            i += 1
            continue
        blank_literal(out, text, i, end)
        i = end
    return "".join(out)


def _in_word(text, i):
    """Whether text[i] continues an identifier (so R"( there is not a raw string)."""
    return i > 0 and (text[i - 1].isalnum() or text[i - 1] == "_")


def _digit_separator(text, i):
    """A ' between digits (1'000'000) is a digit separator, not a character literal."""
    return i > 0 and text[i - 1].isalnum() and i + 1 < len(text) and text[i + 1].isalnum() \
        and re.search(r"(?<![A-Za-z_])[0-9][0-9A-Za-z']*$", text[max(0, i - 40):i]) is not None


def _quoted_end(text, i, quote):
    """The index just past the literal opened by `quote` at i (a line end closes it)."""
    j = i + 1
    while j < len(text) and text[j] != quote and text[j] != "\n":
        j += 2 if text[j] == "\\" else 1
    return min(j + 1, len(text))


def brace_pairs(code):
    """(opening line, closing line) of each matched pair of braces, by opening offset."""
    pairs, stack, line = {}, [], 1
    for c in code:
        if c == "\n":
            line += 1
        elif c == "{":
            stack.append(line)
            pairs.setdefault(line, [])
        elif c == "}" and stack:
            opened = stack.pop()
            pairs[opened].append(line)
    return pairs


def body_lines(pairs, start, end):
    """The lines of the body's braces for a function ctags places at start..end:
    the first brace at or after start that closes on end."""
    for line in range(start, end + 1):
        if end in pairs.get(line, []):
            return line, end
    return start, end


def ctags_functions(root, files):
    """(relative path, name line, end line, name) of every function definition."""
    if not files:
        return []
    command = ["ctags", "--output-format=json", "--fields=+nesK", "--kinds-C++=f",
               "--language-force=C++", "-f", "-", "-L", "-"]
    listing = "\n".join(str(p.relative_to(root)) for p in files) + "\n"
    done = subprocess.run(command, cwd=root, input=listing, capture_output=True, text=True)
    if done.returncode != 0:
        raise SystemExit(f"ctags failed: {done.stderr.strip()}")
    found = []
    for row in done.stdout.splitlines():
        tag = json.loads(row)
        # ctags names a lambda with a return type as an anonymous function of
        # its own; it is already part of the function holding it.
        if tag.get("_type") == "tag" and tag.get("kind") == "function" and "end" in tag \
                and not tag["name"].startswith("__anon"):
            found.append((tag["path"], tag["line"], tag["end"], qualified(tag)))
    return found


def page_functions(root, files):
    """(relative path, name line, body's first line, body's last line, name) of
    every named function of the pages' TypeScript."""
    if not files:
        return []
    node = shutil.which("node")
    if node is None:
        raise SystemExit("code size: node is needed to measure the pages' functions")
    listing = "\n".join(files) + "\n"
    done = subprocess.run([node, str(PAGE_FUNCTIONS), str(root)], input=listing, capture_output=True, text=True)
    if done.returncode != 0:
        raise SystemExit(f"code size: reading the pages' functions failed: {done.stderr.strip()}")
    rows = [json.loads(row) for row in done.stdout.splitlines() if row]
    return [(r["path"], r["line"], r["start"], r["end"], r["name"]) for r in rows]


def qualified(tag):
    """The function's name with its class or namespace, anonymous scopes left out."""
    scope = [part for part in tag.get("scope", "").split("::") if part and "__anon" not in part]
    return "::".join(scope[-1:] + [tag["name"]])


def measure(root):
    files, functions = [], []
    texts, pages = {}, []
    for path in source_files(root):
        relative = path.relative_to(root).as_posix()
        text = path.read_text(errors="replace")
        files.append((line_count(text), relative))
        if path.suffix in CPP_SUFFIXES:
            texts[relative] = text
        elif path.suffix == ".ts":
            pages.append(relative)
    pairs = {relative: brace_pairs(code_only(text)) for relative, text in texts.items()}
    for relative, start, end, name in ctags_functions(root, [root / r for r in texts]):
        opened, closed = body_lines(pairs[relative], start, end)
        functions.append((closed - opened + 1, f"{relative}:{start}", name))
    for relative, line, opened, closed, name in page_functions(root, pages):
        functions.append((closed - opened + 1, f"{relative}:{line}", name))
    return files, functions


def longest(rows):
    return sorted(rows, key=lambda row: (-row[0], row[1:]))


def main():
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else ".").resolve()
    files, functions = measure(root)
    print(f"longest files (limit {FILE_LIMIT} lines):")
    for length, relative in longest(files)[:SHOWN]:
        print(f"  {relative} {length}")
    print(f"longest functions (limit {FUNCTION_LIMIT} lines):")
    for length, where, name in longest(functions)[:SHOWN]:
        print(f"  {where} {name} {length}")
    long_files = [row for row in longest(files) if row[0] > FILE_LIMIT]
    long_functions = [row for row in longest(functions) if row[0] > FUNCTION_LIMIT]
    for length, relative in long_files:
        print(f"code size: file over {FILE_LIMIT} lines: {relative} {length}")
    for length, where, name in long_functions:
        print(f"code size: function over {FUNCTION_LIMIT} lines: {where} {name} {length}")
    return 1 if long_files or long_functions else 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""Fails when program code turns a fractional number into text, or text into
one, with the C library's locale-following functions.

Under a Russian, Ukrainian or German locale "%.3f" writes "640,000" and
strtod("12.345") reads 12, so every number meant for a file, a command line
or another program goes through vexlo/core/decimal_text.h instead. This
lists each printf- or scanf-family call whose format has a floating-point
conversion (%f, %e, %g, %a in any case, with any flags, width, precision or
length), and each call of atof, strtod, strtof, strtold, stod, stof or stold,
in the program's sources (src/, tools/, speech-worker/) outside that module.

  check_number_text.py [ROOT]      exit 0 when none is found, 1 otherwise
"""
import pathlib
import re
import sys

FOLDERS = ("src", "tools", "speech-worker")
SUFFIXES = {".c", ".cc", ".cpp", ".h", ".hpp"}
NUMBER_MODULE = {"src/core/src/decimal_text.cpp"}
SKIPPED_PARTS = {"node_modules", "third_party"}

FORMATTED = re.compile(
    r"\b(?:std::)?(printf|fprintf|sprintf|snprintf|vprintf|vfprintf|vsprintf|vsnprintf|dprintf|asprintf|"
    r"scanf|sscanf|fscanf|vscanf|vsscanf|vfscanf|"
    r"g_printf|g_fprintf|g_sprintf|g_snprintf|g_strdup_printf|g_string_printf|g_string_append_printf|"
    r"g_print|g_printerr|g_message|g_warning|g_error|g_debug|g_info|g_critical)\s*\(")
PARSERS = re.compile(r"\b(?:std::)?(atof|strtod|strtof|strtold|stod|stof|stold)\s*\(")
CONVERSION = re.compile(r"%(?:%|[-+ #0'*]*[0-9*]*(?:\.[0-9*]*)?(?:hh|h|ll|l|L|j|z|t|q)?([a-zA-Z]))")
FLOAT_CONVERSIONS = set("fFeEgGaA")


def strip_comments(text):
    """The text with comments blanked out (lines kept), strings left whole."""
    out, i, n = [], 0, len(text)
    while i < n:
        c = text[i]
        if text.startswith("//", i):
            j = text.find("\n", i)
            i = n if j < 0 else j
        elif text.startswith("/*", i):
            j = text.find("*/", i + 2)
            j = n if j < 0 else j + 2
            out.append("".join(ch if ch == "\n" else " " for ch in text[i:j]))
            i = j
        elif c == "R" and text.startswith('R"', i) and (i == 0 or not (text[i - 1].isalnum() or text[i - 1] == "_")):
            open_paren = text.find("(", i)
            delimiter = text[i + 2:open_paren]
            j = text.find(")" + delimiter + '"', open_paren)
            j = n if j < 0 else j + len(delimiter) + 2
            out.append(text[i:j])
            i = j
        elif c in "\"'":
            j = i + 1
            while j < n and text[j] != c and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            out.append(text[i:j + 1])
            i = j + 1
        else:
            out.append(c)
            i += 1
    return "".join(out)


def call_arguments(text, start):
    """The text from just after the opening bracket at `start` to its match."""
    depth, i, n = 1, start + 1, len(text)
    while i < n and depth:
        c = text[i]
        if c in "\"'":
            j = i + 1
            while j < n and text[j] != c and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            i = j
        elif c == "(":
            depth += 1
        elif c == ")":
            depth -= 1
        i += 1
    return text[start + 1:i - 1]


def literals(text):
    return "".join(m.group(1) for m in re.finditer(r'"((?:[^"\\\n]|\\.)*)"', text))


def float_conversion(fmt):
    for m in CONVERSION.finditer(fmt):
        if m.group(1) and m.group(1) in FLOAT_CONVERSIONS:
            return m.group(0)
    return None


def findings(path, relative):
    text = strip_comments(path.read_text(encoding="utf-8", errors="replace"))
    line_of = lambda at: text.count("\n", 0, at) + 1
    for m in PARSERS.finditer(text):
        yield f"{relative}:{line_of(m.start())}: {m.group(1)} reads a number by the locale"
    for m in FORMATTED.finditer(text):
        spec = float_conversion(literals(call_arguments(text, m.end() - 1)))
        if spec:
            yield f"{relative}:{line_of(m.start())}: {m.group(1)} with \"{spec}\" follows the locale"


def main():
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).resolve().parent.parent)
    found = []
    for folder in FOLDERS:
        for path in sorted((root / folder).rglob("*")):
            relative = path.relative_to(root).as_posix()
            if path.suffix not in SUFFIXES or relative in NUMBER_MODULE or SKIPPED_PARTS & set(path.parts):
                continue
            found.extend(findings(path, relative))
    for line in found:
        print(line)
    if found:
        print(f"number text: {len(found)} locale-following number conversions; "
              "use fixed_decimal, parse_decimal_text or leading_decimal (vexlo/core/decimal_text.h)")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())

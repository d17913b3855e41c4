#!/usr/bin/env python3
"""File-private names that two sources of one unity-built target both define.

A unity build compiles a target's sources together, so a name that two of its
files each keep private (in an anonymous namespace, or static) is defined
twice in one translation unit: a redefinition the compiler refuses, or an
overload that quietly takes the other file's calls. The compiler finds the
first kind only; this finds both, from a configured build folder:

    scripts/check_unity_batches.py BUILD_DIR [SOURCE_DIR]

It reads the unity sources build.ninja compiles, and prints, for every clash,
a line for VEXLO_UNITY_ALONE in cmake/VexloHelpers.cmake that ends it. Exits
1 when it printed any. A heuristic over the text (no preprocessor): a
declaration it cannot read is missed, never invented.
"""
import collections
import os
import re
import sys

KEYWORDS = {'operator', 'return', 'if', 'for', 'while', 'switch', 'sizeof', 'decltype'}
DECLARATIONS = [re.compile(p) for p in [
    r'^(?:template\s*<[^>]*>\s*)?(?:struct|class|union|enum(?:\s+class)?)\s+(\w+)',
    r'^(?:template\s*<.*>\s*)?(?:static\s+|inline\s+|constexpr\s+|const\s+|\[\[\w+\]\]\s*)*'
    r'[\w:<>,\*&\s]*?[\w>\*&]\s+[\*&]*(\w+)\s*\(',
    r'^(?:static\s+|inline\s+|constexpr\s+|const\s+)*[\w:<>,\*&\s]*?[\w>\*&]\s+[\*&]*(\w+)\s*(?:=|\{|;|\[)',
]]


def blank(match):
    return re.sub(r'[^\n]', ' ', match.group(0))


def without_comments_and_strings(text):
    text = re.sub(r'//[^\n]*', '', text)
    text = re.sub(r'/\*.*?\*/', blank, text, flags=re.S)
    text = re.sub(r'R"(\w*)\(.*?\)\1"', lambda m: '""' + '\n' * m.group(0).count('\n'), text, flags=re.S)
    text = re.sub(r'"(\\.|[^"\\\n])*"', '""', text)
    return re.sub(r"'(\\.|[^'\\\n])*'", "''", text)


def flattened(statement):
    return ' '.join(re.sub(r'^\s*#[^\n]*$', '', statement, flags=re.M).split())


def declared_name(flat):
    if not flat or re.match(r'(using|namespace|typedef|friend|return)\b', flat):
        return None
    for declaration in DECLARATIONS:
        found = declaration.match(flat)
        if found and found.group(1) not in KEYWORDS:
            return found.group(1)
    return None


def using_name(flat):
    """The name and what it stands for, of a using-declaration or an alias."""
    found = re.match(r'using\s+(?:typename\s+)?([\w:]*::(\w+))\s*;$', flat)
    if found:
        # Spelled from the project's namespace or inside it, the same name.
        return found.group(2), 'using ' + re.sub(r'^(::)?(vexlo::)?', '', found.group(1))
    found = re.match(r'using\s+(\w+)\s*=\s*(.*);$', flat)
    if found:
        return found.group(1), 'alias ' + found.group(2)
    return None


def private_names(path):
    """Names declared at the top of an anonymous namespace, or static at file
    scope, each with what it is: the file for a definition, the name it stands
    for for a using-declaration or an alias. A using-declaration in any
    namespace of a file reaches the files after it in a unity batch too; two
    that name the same thing agree, one beside a definition clashes."""
    text = without_comments_and_strings(open(path, errors='replace').read())
    names = {}
    scopes = []  # 'anonymous', 'named' or 'block'
    start = 0
    for token in re.finditer(r'namespace\s*\{|namespace\s+[\w:]+\s*\{|\{|\}|;', text):
        word = token.group(0)
        statement = flattened(text[start:token.start()])
        in_namespaces = all(s != 'block' for s in scopes)
        if word.startswith('namespace'):
            scopes.append('anonymous' if re.fullmatch(r'namespace\s*\{', word) else 'named')
        elif word == '}':
            if scopes:
                scopes.pop()
        else:
            used = using_name(statement + word) if in_namespaces and word == ';' else None
            name = declared_name(statement + ' ' + word) if in_namespaces else None
            private = 'anonymous' in scopes or statement.startswith('static ')
            if used:
                names.setdefault(used[0], used[1])
            elif name and private:
                names[name] = path
            if word == '{':
                scopes.append('block')
        start = token.end()
    return names


def targets_sources(build):
    """Every unity-built target's sources, from the unity files build.ninja compiles."""
    ninja = open(os.path.join(build, 'build.ninja')).read()
    units = sorted(set(re.findall(r'CXX_COMPILER\S* (\S+/Unity/unity_\d+_cxx\.cxx)', ninja)))
    sources = collections.defaultdict(list)
    for unit in units:
        target = unit.split('/CMakeFiles/')[1].split('.dir/')[0]
        sources[target] += re.findall(r'#include "([^"]+)"', open(unit).read())
    return sources


def files_to_leave_out(names_of):
    """Greedily the file with the most clashing names, until none clash."""
    left_out = {}
    while True:
        owners = collections.defaultdict(list)
        meanings = collections.defaultdict(set)
        for path, names in names_of.items():
            if path not in left_out:
                for name, meaning in names.items():
                    owners[name].append(path)
                    meanings[name].add(meaning)
        clashes = {name: paths for name, paths in owners.items() if len(meanings[name]) > 1}
        if not clashes:
            return left_out
        counts = collections.Counter(p for paths in clashes.values() for p in paths[1:])
        path = counts.most_common(1)[0][0]
        left_out[path] = sorted(n for n, paths in clashes.items() if path in paths[1:])


def main(argv):
    if len(argv) not in (2, 3):
        print(__doc__.strip(), file=sys.stderr)
        return 2
    build = argv[1]
    source = argv[2] if len(argv) == 3 else os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    found = 0
    for target, paths in sorted(targets_sources(build).items()):
        names_of = {path: private_names(path) for path in paths}
        for path, names in sorted(files_to_leave_out(names_of).items()):
            print(f'  {target} {os.path.relpath(path, source)} # {", ".join(names)}')
            found += 1
    return 1 if found else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))

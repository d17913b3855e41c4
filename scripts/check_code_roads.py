#!/usr/bin/env python3
"""Counts, over the C++ code of src/, the ways around the program's own
roads, and fails when a count is above its ceiling.

The rows (comments are left out, and so is the text of string literals):

  detached threads      a thread let go instead of owned and joined:
                        `.detach()`, pthread_detach, PTHREAD_CREATE_DETACHED.
  main-loop roads       other roads to the main loop than its one interface
                        (platform/main_loop.h, implemented on the toolkit in
                        src/platform/linux/main_loop_gtk.cpp):
                          - a direct call of the toolkit's idle or invoke
                            functions (g_idle_add, g_idle_add_full,
                            g_main_context_invoke, g_main_context_invoke_full,
                            gdk_threads_add_idle, gdk_threads_add_idle_full,
                            gdk_threads_add_timeout, gdk_threads_add_timeout_full)
                            anywhere else;
                          - a private wrapper over the interface: a function
                            that hands a job it was given (a parameter typed
                            std::function or a template parameter) on to a
                            loop's call, run or post.
  function members tested for emptiness
                        a std::function (or an alias of one) declared as a
                        member of a struct or class, then tested as a value,
                        itself or through a local copy (`auto f = x.f;`,
                        `Fn f{x.f};`, `std::function<...> f(x.f);`):
                        `if (hooks.x)`, `if (!x)`, `x ? ... :`, `x == nullptr`,
                        `x != nullptr`, `static_cast<bool>(x)`, `bool(x)`,
                        or an operand of && or ||.
  string-error results  a spelling of Result<..., std::string>, and each use
                        of an alias declared as one.
  states found by type  a program state looked up by its type instead of
                        read as its named member: `states().get<T>()`,
                        `states().manage(...)`, or a std::type_index key.
  states not handed at registration
                        a feature's state reached through the application
                        handle (a `.states()` call outside src/app, where
                        the program builds every feature's record), or a
                        feature's type named in a header of the command
                        library (src/commands/, the mechanism only): each
                        feature declares its record in its own header and
                        is handed it at registration.
  copies of the message-else-code rule
                        `e.message.empty() ? e.code : e.message` (or its
                        mirror) written out instead of text_of_error(e)
                        (core/error_text.h, its one home).
  named error types beside Error
                        a Result whose error is a type of its own instead of
                        Error (an enum, a struct, int): each spelling of
                        Result<..., E> with E neither Error (or an alias of
                        it) nor a text (the string-error row counts those),
                        and each use of an alias declared as one. A piece's
                        refusals are Errors of its code family, with a typed
                        detail where they carry more (core/result.h).
  hand-written propagations
                        an `if` whose only statement returns the error of
                        the result it tested, unchanged (`if (!r) return
                        r.error();`, `.ok()`, `std::move(r).error()`, with
                        or without braces, with or without an initialiser),
                        instead of VX_TRY or VX_ASSIGN_OR_RETURN
                        (core/result.h, their one home).

  check_code_roads.py [ROOT] [--ceiling ROW=N ...]
      prints each finding of a row above its ceiling as file:line, then one
      line per row with its count and ceiling; exit 0 when no row is above
      its ceiling, 1 otherwise. --ceiling replaces a row's ceiling (ROW as
      printed before the colon).
"""
import pathlib
import re
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
from check_number_text import strip_comments  # noqa: E402

# The one table of ceilings: a row's count may not rise above its ceiling.
CEILINGS = {
    "detached threads": 0,
    "main-loop roads": 0,
    "function members tested for emptiness": 0,
    "string-error results": 0,
    "states found by type": 0,
    "states not handed at registration": 0,
    "copies of the message-else-code rule": 0,
    "hand-written propagations": 0,
    "named error types beside Error": 0,
}

SOURCE_SUFFIXES = {".c", ".cc", ".cpp", ".h", ".hpp", ".inc"}
SKIPPED_PARTS = {"node_modules", "third_party"}
MAIN_LOOP_IMPLEMENTATION = {
    "src/platform/include/vexlo/platform/main_loop.h",
    "src/platform/main_loop.cpp",
    "src/platform/linux/main_loop_gtk.cpp",
}

DETACHED = re.compile(r"\.\s*detach\s*\(\s*\)|\bpthread_detach\s*\(|\bPTHREAD_CREATE_DETACHED\b")
TOOLKIT_ROADS = re.compile(r"\b(g_idle_add(?:_full)?|g_main_context_invoke(?:_full)?|"
                           r"gdk_threads_add_idle(?:_full)?|gdk_threads_add_timeout(?:_full)?)\s*\(")
LOOP_HAND_ON = re.compile(r"(?:main_loop\s*\(\s*\)|\bloop_?)\s*(?:\.|->)\s*(call|run|post)\s*\(\s*"
                          r"(?:std::move\s*\(\s*(\w+)\s*\)|std::forward\s*<[^>]*>\s*\(\s*(\w+)\s*\)|(\w+))\s*[,)]")
STATE_BY_TYPE = re.compile(r"\bstates\s*\(\s*\)\s*\.\s*(?:template\s+)?(get|manage)\s*[<(]|\bstd::(type_index)\b")
STATES_CALL = re.compile(r"(?:\.|->)\s*states\s*\(\s*\)")
# The folders under src/ the command library may name: itself and what it stands on.
COMMANDS_GROUND = {"commands", "core", "platform"}
FUNCTION_MEMBER = re.compile(r"(?:^|[\s;{}])(?:mutable\s+)?std::function\s*<")
FUNCTION_ALIAS = re.compile(r"\busing\s+(\w+)\s*=\s*(?:::)?std::function\s*<|\btypedef\s+(?:::)?std::function\s*<[^;]*>\s*(\w+)\s*;")
IDENTIFIER = re.compile(r"[A-Za-z_]\w*")
ERROR_TEXT_HOME = "src/core/include/vexlo/core/error_text.h"
RESULT_HOME = "src/core/include/vexlo/core/result.h"
MESSAGE_ELSE_CODE = re.compile(r"\b([A-Za-z_]\w*(?:(?:\.|->)\w+(?:\(\))?)*?)\.message\.empty\(\)\s*\?\s*\1\.code\s*:\s*\1\.message\b|"
                               r"!\s*([A-Za-z_]\w*(?:(?:\.|->)\w+(?:\(\))?)*?)\.message\.empty\(\)\s*\?\s*\2\.message\s*:\s*\2\.code\b")
HAND_PROPAGATION = re.compile(r"\bif\s*\((?:[^;()]|\([^;()]*(?:\([^;()]*\)[^;()]*)*\))*?;?\s*!\s*(\w+)(?:\.ok\(\))?\s*\)"
                              r"\s*(\{\s*)?return\s+(?:std::move\(\s*(\w+)\s*\)\.error\(\)|(\w+)\.error\(\)|"
                              r"std::move\(\s*(\w+)\.error\(\)\s*\))\s*;")


def blank_strings(code):
    """The code with the text inside string and character literals blanked."""
    out, i, n = [], 0, len(code)
    while i < n:
        c = code[i]
        if c == "R" and code.startswith('R"', i) and (i == 0 or not (code[i - 1].isalnum() or code[i - 1] == "_")):
            open_paren = code.find("(", i)
            delimiter = code[i + 2:open_paren]
            j = code.find(")" + delimiter + '"', open_paren)
            j = n if j < 0 else j + len(delimiter) + 2
            out.append('""' + "".join("\n" if ch == "\n" else "" for ch in code[i:j]))
            i = j
        elif c in "\"'" and not (c == "'" and i > 0 and code[i - 1].isalnum()):
            j = i + 1
            while j < n and code[j] != c and code[j] != "\n":
                j += 2 if code[j] == "\\" else 1
            out.append(c + " " * max(0, min(j, n) - i - 1) + (c if j < n else ""))
            i = j + 1
        else:
            out.append(c)
            i += 1
    return "".join(out)


def line_of(code, at):
    return code.count("\n", 0, at) + 1


def detached_findings(code, relative):
    for m in DETACHED.finditer(code):
        yield f"{relative}:{line_of(code, m.start())}: detached thread: {m.group(0).strip()}"


def states_handed_findings(files, root):
    """`.states()` outside src/app; a feature's namespace named in a header of src/commands/."""
    features = sorted(p.name for p in (root / "src").iterdir() if p.is_dir() and p.name not in COMMANDS_GROUND)
    named = re.compile(r"\b(?:vexlo::)?(" + "|".join(map(re.escape, features)) + r")::\w") if features else None
    opened = re.compile(r"\bnamespace\s+vexlo::(" + "|".join(map(re.escape, features)) + r")\b") if features else None
    for relative, code in files:
        if not relative.startswith("src/app/"):
            for m in STATES_CALL.finditer(code):
                yield f"{relative}:{line_of(code, m.start())}: state through the application: states()"
        if relative.startswith("src/commands/") and pathlib.PurePosixPath(relative).suffix in {".h", ".hpp", ".inc"}:
            for pattern in (named, opened):
                for m in pattern.finditer(code) if pattern else ():
                    yield f"{relative}:{line_of(code, m.start())}: feature type in the command library: {m.group(1)}"


def state_by_type_findings(code, relative):
    for m in STATE_BY_TYPE.finditer(code):
        what = "std::type_index" if m.group(2) else f"states().{m.group(1)}"
        yield f"{relative}:{line_of(code, m.start())}: state found by type: {what}"


def message_else_code_findings(code, relative):
    if relative == ERROR_TEXT_HOME:
        return
    for m in MESSAGE_ELSE_CODE.finditer(code):
        yield f"{relative}:{line_of(code, m.start())}: message-else-code copy: use text_of_error({m.group(1) or m.group(2)})"


def hand_propagation_findings(code, relative):
    if relative == RESULT_HOME:
        return
    for m in HAND_PROPAGATION.finditer(code):
        returned = m.group(3) or m.group(4) or m.group(5)
        if returned != m.group(1):
            continue
        if m.group(2) and not re.match(r"\s*\}", code[m.end():]):
            continue
        yield f"{relative}:{line_of(code, m.start())}: hand-written propagation of {returned}: use VX_TRY"


def job_is_handed_in(code, at, name):
    """True when `name` is a parameter, typed std::function or by a template
    parameter, of a function whose text opens before `at`."""
    before = code[max(0, at - 4000):at]
    typed = re.compile(r"(?:std::function\s*<[^;{}]*>|\b[A-Z]\w*)\s*(?:const\s*)?&{0,2}\s*\b" + re.escape(name) +
                       r"\s*[,)]")
    return any(True for _ in typed.finditer(before))


def main_loop_findings(code, relative):
    if relative in MAIN_LOOP_IMPLEMENTATION:
        return
    for m in TOOLKIT_ROADS.finditer(code):
        yield f"{relative}:{line_of(code, m.start())}: main-loop road: calls {m.group(1)}"
    for m in LOOP_HAND_ON.finditer(code):
        name = m.group(2) or m.group(3) or m.group(4)
        if name and job_is_handed_in(code, m.start(), name):
            yield f"{relative}:{line_of(code, m.start())}: main-loop road: a wrapper hands its job {name} to {m.group(1)}"


def class_statements(code):
    """Each statement (text between ; { and }) written directly in the body
    of a struct, class or union, with its offset."""
    stack, start = [], 0
    for i, c in enumerate(code):
        if c not in "{};":
            continue
        head = code[start:i]
        if c == "{":
            stack.append(bool(re.search(r"\b(struct|class|union)\b[^()]*$", head)) and "=" not in head)
        elif stack and stack[-1]:
            yield start, head
        if c == "}" and stack:
            stack.pop()
        start = i + 1


def function_aliases(files):
    """The names declared in src/ as aliases of a std::function type."""
    names = set()
    for _, code in files:
        for m in FUNCTION_ALIAS.finditer(code):
            names.add(m.group(1) or m.group(2))
    return names


def function_members(code, aliases=frozenset()):
    """The names of the members this code declares as a std::function, or as
    one of its aliases."""
    alias_type = re.compile(r"(?:^|[\s;{}])(?:mutable\s+)?(?:\w+::)*(" + "|".join(map(re.escape, aliases)) +
                            r")\s+(\w+)\s*(?:[;={]|$)") if aliases else None
    for at, statement in class_statements(code):
        if FUNCTION_MEMBER.search(statement):
            declared = statement.split("=", 1)[0].split("{", 1)[0]
            # The name follows the closing > of std::function<...>.
            close = declared.rfind(">")
            names = IDENTIFIER.findall(declared[close + 1:])
            if names and "(" not in declared[close + 1:]:
                yield names[-1]
        elif alias_type:
            m = alias_type.search(statement.split("=", 1)[0].split("{", 1)[0] + ";")
            if m:
                yield m.group(2)


def other_members(code, names, aliases):
    """The names of `names` this code declares as members of another type."""
    found = set()
    for _, statement in class_statements(code):
        if FUNCTION_MEMBER.search(statement):
            continue
        found |= other_declarations(statement.split("=", 1)[0].split("{", 1)[0] + ";", names, aliases)
    return found


def function_typed_names(code, aliases):
    """Every name this code declares as a std::function or one of its
    aliases: members, parameters and locals alike."""
    found = set()
    for m in re.finditer(r"\bstd::function\s*<", code):
        parsed = template_arguments(code, m.end() - 1)
        if parsed:
            after = re.match(r"\s*(?:const\s*)?[&*]*\s*(\w+)\s*[;=,){]", code[parsed[1]:parsed[1] + 80])
            if after:
                found.add(after.group(1))
    if aliases:
        alias_use = re.compile(r"\b(?:" + "|".join(map(re.escape, aliases)) + r")\s*(?:const\s*)?[&*]*\s*(\w+)\s*[;=,){]")
        found |= {m.group(1) for m in alias_use.finditer(code)}
    return found


LOCAL_COPY = re.compile(r"(?:\bauto\s*&{0,2}\s*|[;{}]\s*)(\w+)\s*=\s*(?:std::move\s*\(\s*)?((?:\w+\s*(?:\.|->)\s*)+)(\w+)\s*\)?\s*;")
# A feature's record of states (`<feature>_states.h`) holds shared pointers,
# never a std::function: a copy of its member is not one.
STATES_RECORD = re.compile(r"(?:_states|\bstates)_?\s*(?:\.|->)\s*$")
# A copy declared with its type written out: std::function<...>, an alias of
# one, or auto, initialised by =, braces or parentheses.
TYPED_COPY = (r"\s*(?:const\s*)?&{0,2}\s*(\w+)\s*(?:=|\{|\()\s*(?:std::move\s*\(\s*)?"
              r"((?:\w+\s*(?:\.|->)\s*)+)(\w+)\s*\)?\s*[;})]")


def local_copies(code, names, aliases=frozenset()):
    """The local variables this code initialises from a function member
    (`auto cancel = job.cancel;`, `cancel = slot.cancel;`,
    `JobFn cancel{job.cancel};`, `std::function<void()> f(hooks.f);`):
    testing the copy tests the member. A member of a feature's states
    record is not one."""
    found = {m.group(1) for m in LOCAL_COPY.finditer(code)
             if m.group(3) in names and not STATES_RECORD.search(m.group(2))}
    types = [r"\bauto", r"\bstd::function\s*<[^;{}]*>"] + [r"\b" + re.escape(a) + r"\b" for a in sorted(aliases)]
    typed = re.compile("(?:" + "|".join(types) + ")" + TYPED_COPY)
    found |= {m.group(1) for m in typed.finditer(code)
              if m.group(3) in names and not STATES_RECORD.search(m.group(2))}
    return found


NOT_TYPES = {"return", "else", "case", "delete", "new", "throw", "co_return", "goto", "typename", "using",
             "struct", "class", "enum", "namespace", "operator", "sizeof", "not", "and", "or", "co_await",
             "co_yield", "const", "constexpr", "static", "inline", "virtual", "explicit", "friend"}
DECLARATION = re.compile(r"([A-Za-z_][\w:]*)\s*(?:<[^;{}()]*>)?\s*(?:[*&]+\s*|\s+)(\w+)\s*(?=[;=,)\[{]|$)",
                         re.MULTILINE)


def other_declarations(code, names, aliases=frozenset()):
    """The names of `names` that this code declares with a type other than
    std::function or one of its aliases: a member, a variable or a parameter
    of that name."""
    template_types = set(re.findall(r"\b(?:class|typename)\s+(\w+)\s*[,>=]", code))
    function_types = {"std::function", "function"} | (set(aliases) - template_types)
    found = set()
    for m in DECLARATION.finditer(code):
        if m.group(2) in names and m.group(1) not in NOT_TYPES and m.group(1).rsplit("::", 1)[-1] not in function_types:
            found.add(m.group(2))
    return found


PATH_BEFORE = re.compile(r"(?:\w+\s*(?:\.|->)\s*)*$")
LOGIC_END = re.compile(r"(?:&&|\|\||\breturn|\(|!)$")


def tested_as_value(code, start, end):
    """True when the name at code[start:end], with the member path before
    it, is read as a truth value or compared with nullptr."""
    after = code[end:end + 40].lstrip()
    window = code[max(0, start - 200):start]
    path = PATH_BEFORE.search(window)
    before = window[:path.start()].rstrip() if path else window.rstrip()
    if re.match(r"[!=]=\s*nullptr\b", after) or re.search(r"\bnullptr\s*[!=]=$", before):
        return True
    if after.startswith(("(", "[", ".", "->", "=", "+", "-", "<", ">", "{", ",", ";", ":", "*", "&&=")):
        return False
    if after.startswith("?"):
        return True
    closes = after.startswith((")", "&&", "||"))
    if before.endswith("!") and not before.endswith("!="):
        return True
    if re.search(r"\b(?:if|while)\s*\($", before) and closes:
        return True
    if re.search(r"(?:\bstatic_cast\s*<\s*bool\s*>|\bbool)\s*\($", before) and after.startswith(")"):
        return True
    if re.search(r"(?:&&|\|\|)$", before) and closes:
        return True
    return after.startswith(("&&", "||")) and LOGIC_END.search(before) is not None


INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.MULTILINE)


def own_function_members(code, headers, declared):
    """The function members declared in this file or in a header of src/ it
    includes directly (`declared`: each file's own, by path)."""
    found = set()
    for name in INCLUDE.findall(code):
        for path in headers.get(name.rsplit("/", 1)[-1], ()):
            if path.endswith(name):
                found |= declared[path]
    return found


def function_member_findings(files, names, aliases=frozenset(), includes=None):
    """A name read through a member path (`job.cancel`) is the function
    member unless some class declares a member of that name with another
    type, and then only where this file or a header it includes declares the
    function member; a bare name is where this file or a header it includes
    declares the member and nothing else of that name (a parameter or a
    local)."""
    if not names:
        return
    ambiguous = set()
    for _, code in files:
        ambiguous |= other_members(code, names, aliases)
    headers, declared = {}, {}
    for relative, code in files:
        headers.setdefault(relative.rsplit("/", 1)[-1], []).append(relative)
        declared[relative] = set(function_members(code, aliases))
    for relative, code in files:
        own = declared[relative] | own_function_members(includes.get(relative, code), headers, declared)
        members = (names - ambiguous) | (ambiguous & own)
        # A parameter or local of the member's name and function type is
        # not the member.
        locals_here = function_typed_names(code, aliases) - declared[relative]
        bare = (names & own) - other_declarations(code, names, aliases) - locals_here
        copies = local_copies(code, names, aliases)
        mention = re.compile(r"\b(" + "|".join(sorted(map(re.escape, names | copies), key=len, reverse=True)) + r")\b")
        seen = set()
        for m in mention.finditer(code):
            through_member = re.search(r"(?:\.|->)\s*$", code[max(0, m.start() - 3):m.start()])
            if m.group(1) not in (members if through_member else bare | copies):
                continue
            if not tested_as_value(code, m.start(), m.end()):
                continue
            where = line_of(code, m.start())
            if (where, m.group(1)) not in seen:
                seen.add((where, m.group(1)))
                yield f"{relative}:{where}: function member tested for emptiness: {m.group(1)}"


def template_arguments(code, open_at):
    """The top-level arguments of the template list opening at `open_at` (a
    '<'), and the offset after its '>'; None when it does not close."""
    depth, args, start = 0, [], open_at + 1
    for i in range(open_at, min(len(code), open_at + 2000)):
        c = code[i]
        if c in "<([{":
            depth += 1
        elif c in ">)]}":
            depth -= 1
            if depth == 0:
                args.append(code[start:i].strip())
                return args, i + 1
        elif c == "," and depth == 1:
            args.append(code[start:i].strip())
            start = i + 1
        elif c == ";":
            return None
    return None


STRING_ALIAS = re.compile(r"\busing\s+(\w+)\s*=\s*(?:::)?std::string\s*;|\btypedef\s+(?:::)?std::string\s+(\w+)\s*;")


def string_error_types(files):
    """std::string and each alias declared for it in src/."""
    names = {"std::string", "::std::string"}
    for _, code in files:
        for m in STRING_ALIAS.finditer(code):
            names.add(m.group(1) or m.group(2))
    return names


def string_result_findings(files):
    errors = string_error_types(files)
    for relative, code in files:
        for m in re.finditer(r"\bResult\s*<", code):
            parsed = template_arguments(code, m.end() - 1)
            if parsed and len(parsed[0]) == 2 and parsed[0][1] in errors:
                yield f"{relative}:{line_of(code, m.start())}: string-error result: Result<..., {parsed[0][1]}>"


ERROR_ALIAS = re.compile(r"\busing\s+(\w+)\s*=\s*(?:(?:::)?vexlo::)?Error\s*;")
RESULT_ALIAS = re.compile(r"\busing\s+(\w+)\s*=\s*(?:(?:::)?vexlo::)?Result\s*<")


def named_error_findings(files):
    """Each Result spelled with an error type other than Error or a text,
    and each use of an alias declared as one."""
    plain = {"Error", "vexlo::Error", "::vexlo::Error"} | string_error_types(files)
    for _, code in files:
        plain |= set(ERROR_ALIAS.findall(code))
    aliases = {}
    for relative, code in files:
        for m in RESULT_ALIAS.finditer(code):
            parsed = template_arguments(code, m.end() - 1)
            if parsed and len(parsed[0]) == 2 and parsed[0][1] not in plain:
                aliases[m.group(1)] = parsed[0][1]
    use = re.compile(r"\b(" + "|".join(map(re.escape, sorted(aliases))) + r")\b(?!\s*=)") if aliases else None
    for relative, code in files:
        if relative == RESULT_HOME:
            continue
        for m in re.finditer(r"\bResult\s*<", code):
            parsed = template_arguments(code, m.end() - 1)
            if parsed and len(parsed[0]) == 2 and parsed[0][1] not in plain:
                yield f"{relative}:{line_of(code, m.start())}: named error type beside Error: Result<..., {parsed[0][1]}>"
        for m in use.finditer(code) if use else ():
            # `using vexlo::nle::saving::CodeResult;` hands a room's alias on
            # to a block of another room: no Result is spelled there.
            if re.search(r"\busing\s+(?:::)?[\w:]*::\s*$", code[code.rfind("\n", 0, m.start()) + 1:m.start()]) and \
                    re.match(r"\s*;", code[m.end():]):
                continue
            yield (f"{relative}:{line_of(code, m.start())}: named error type beside Error: {m.group(1)} "
                   f"(Result<..., {aliases[m.group(1)]}>)")


def source_files(root, with_includes=None):
    """Each file's code without comments and string text; `with_includes`
    also gets the code with its #include lines' names kept."""
    for path in sorted((root / "src").rglob("*")):
        if path.is_file() and path.suffix in SOURCE_SUFFIXES and not SKIPPED_PARTS & set(path.parts):
            relative = path.relative_to(root).as_posix()
            code = strip_comments(path.read_text(encoding="utf-8", errors="replace"))
            if with_includes is not None:
                with_includes[relative] = code
            yield relative, blank_strings(code)


def rows(root):
    includes = {}
    files = list(source_files(root, includes))
    aliases = function_aliases(files)
    names = set()
    for _, code in files:
        names.update(function_members(code, aliases))
    return {
        "detached threads": [f for relative, code in files for f in detached_findings(code, relative)],
        "main-loop roads": [f for relative, code in files for f in main_loop_findings(code, relative)],
        "function members tested for emptiness": list(function_member_findings(files, names, aliases, includes)),
        "string-error results": list(string_result_findings(files)),
        "states found by type": [f for relative, code in files for f in state_by_type_findings(code, relative)],
        "states not handed at registration": list(states_handed_findings(files, root)),
        "copies of the message-else-code rule": [f for relative, code in files
                                                 for f in message_else_code_findings(code, relative)],
        "hand-written propagations": [f for relative, code in files for f in hand_propagation_findings(code, relative)],
        "named error types beside Error": list(named_error_findings(files)),
    }


def parse_arguments(argv):
    root, ceilings, i = None, dict(CEILINGS), 0
    while i < len(argv):
        if argv[i] == "--ceiling" and i + 1 < len(argv):
            row, _, value = argv[i + 1].rpartition("=")
            if row not in ceilings or not value.isdigit():
                raise SystemExit(f"code roads: unknown ceiling {argv[i + 1]!r}; rows: {', '.join(ceilings)}")
            ceilings[row] = int(value)
            i += 2
        else:
            root = pathlib.Path(argv[i])
            i += 1
    return root or pathlib.Path(__file__).resolve().parent.parent, ceilings


def main():
    root, ceilings = parse_arguments(sys.argv[1:])
    found = rows(root)
    over = [row for row in ceilings if len(found[row]) > ceilings[row]]
    for row in over:
        for finding in found[row]:
            print(finding)
    for row, ceiling in ceilings.items():
        verdict = "ABOVE ITS CEILING" if row in over else "ok"
        print(f"code roads: {row}: {len(found[row])} (ceiling {ceiling}) {verdict}")
    return 1 if over else 0


if __name__ == "__main__":
    sys.exit(main())

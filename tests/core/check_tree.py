"""One of scripts/check_*.py run on a tree of files made for a case."""
import pathlib
import subprocess
import sys


def write_tree(root, files):
    """Writes {relative path: text} under root, folders made as needed."""
    for relative, text in files.items():
        path = pathlib.Path(root) / relative
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text(text)


def run_check(check, root, *arguments):
    """The check's run on root (with any further arguments); a crash or a
    usage error stops the test."""
    done = subprocess.run([sys.executable, str(check), str(root), *arguments], capture_output=True, text=True)
    if done.returncode not in (0, 1):
        raise SystemExit(f"the check itself failed\n{done.stdout}{done.stderr}")
    return done

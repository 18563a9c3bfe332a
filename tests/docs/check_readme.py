#!/usr/bin/env python3
"""Checks that the commands and files README.md and ARCHITECTURE.md name exist in the tree.

  check_readme.py [source folder]   (default: two levels up from this file)

- README.md must open with the code block of `scripts/run` and `scripts/test`;
- every command it names (scripts/..., tests/.../run, fuzz/run, bench/run) must be an
  executable file;
- every docs/... file and every local link of both documents must exist;
- every path in backquotes under a source folder (src/, tests/, fuzz/, bench/, scripts/,
  packaging/, frontend/, cmake/) must exist; placeholders (<...>, *, …) and build outputs
  are skipped.
Prints every failure, then exits 1 when there was one.
"""
import os
import re
import sys

COMMAND = re.compile(r"(?<![\w/.-])(scripts/[\w.-]+|tests/[\w/-]+/run|fuzz/run|bench/run)(?![\w/.-])")
DOC_FILE = re.compile(r"(?<![\w/.-])(docs/[\w./-]*\w)")
LOCAL_LINK = re.compile(r"\]\((?!https?:|#)([^)\s#]+)")
CODE_SPAN = re.compile(r"`([^`\n]+)`")
TREE_PATH = re.compile(r"^(src|tests|fuzz|bench|scripts|packaging|frontend|cmake)/[\w./-]*$")
# Made by the build, so absent from a fresh checkout.
BUILD_OUTPUTS = {"frontend/dist"}


def check(top):
    failures = []
    readme_path = os.path.join(top, "README.md")
    arch_path = os.path.join(top, "ARCHITECTURE.md")
    for path in (readme_path, arch_path):
        if not os.path.isfile(path):
            failures.append(f"{os.path.basename(path)} is missing")
    if failures:
        return failures
    readme = open(readme_path, encoding="utf-8").read()

    opening = readme.split("```", 2)
    if not readme.startswith("```") or len(opening) < 3 or not (
            re.search(r"^scripts/run\b", opening[1], re.M) and re.search(r"^scripts/test\b", opening[1], re.M)):
        failures.append("README.md does not open with the code block of scripts/run and scripts/test")

    for command in sorted(set(COMMAND.findall(readme))):
        full = os.path.join(top, command)
        if not os.path.isfile(full):
            failures.append(f"README.md names {command}, which does not exist")
        elif not os.access(full, os.X_OK):
            failures.append(f"README.md names {command}, which is not executable")
    for name in sorted(set(DOC_FILE.findall(readme))):
        if not os.path.isfile(os.path.join(top, name)):
            failures.append(f"README.md names {name}, which does not exist")

    for doc in ("README.md", "ARCHITECTURE.md"):
        text = open(os.path.join(top, doc), encoding="utf-8").read()
        for link in sorted(set(LOCAL_LINK.findall(text))):
            if not os.path.exists(os.path.join(top, link)):
                failures.append(f"{doc} links to {link}, which does not exist")
        for span in sorted(set(CODE_SPAN.findall(text))):
            for word in span.split():
                word = word.rstrip(".,;:)")
                if any(c in word for c in "<>*…{}$") or not TREE_PATH.match(word) or word in BUILD_OUTPUTS:
                    continue
                if not os.path.exists(os.path.join(top, word)):
                    failures.append(f"{doc} names {word}, which does not exist")
    return failures


def main():
    top = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
    failures = check(top)
    for f in failures:
        print(f, file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

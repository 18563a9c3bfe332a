#!/usr/bin/env python3
"""The libraries' link lists are the truth, and ARCHITECTURE.md shows them.

For every library made with mv_add_subsystem (src/base, src/platform, src/core/*, the
service's own parts src/core/service/* as service_<folder>, and src/bridge): the
libraries of ours in its DEPS are exactly those whose headers its code includes, and the
"Layers" block of ARCHITECTURE.md lists each with those DEPS. With --print, prints the block.
"""
import re
import sys
from pathlib import Path

top = Path(sys.argv[1] if len(sys.argv) > 1 and sys.argv[1] != "--print" else Path(__file__).resolve().parents[2])
printing = "--print" in sys.argv


def libraries():
    """name -> folder for every subsystem library."""
    out = {"base": top / "src/base", "platform": top / "src/platform"}
    for d in sorted((top / "src/core").iterdir()):
        if (d / "CMakeLists.txt").exists():
            out[d.name] = d
    for d in sorted((top / "src/core/service").iterdir()):
        if (d / "CMakeLists.txt").exists():
            out["service_" + d.name] = d
    out["bridge"] = top / "src/bridge"
    return out


def library_of(include, names):
    m = re.match(r"(?:core/)?([a-z_]+)/(?:([a-z_]+)/)?", include)
    if not m:
        return None
    if m.group(2) and f"{m.group(1)}_{m.group(2)}" in names:
        return f"{m.group(1)}_{m.group(2)}"
    return m.group(1) if m.group(1) in names else None


def included(name, folder, libs):
    names = set(libs)
    # A folder's files, less those of the libraries in its subfolders.
    others = [f for n, f in libs.items() if n != name and folder in f.parents]
    found = set()
    for f in folder.rglob("*"):
        if f.suffix not in (".cpp", ".h") or any(o in f.parents for o in others):
            continue
        for inc in re.findall(r'#include "([^"]+)"', f.read_text(encoding="utf-8", errors="replace")):
            lib = library_of(inc, names)
            if lib and lib != name:
                found.add(lib)
    return found


def declared(folder, names):
    text = (folder / "CMakeLists.txt").read_text()
    m = re.search(r"mv_add_subsystem\(\s*mv_\w+\s+DEPS([^)]*)\)", text)
    deps = set(re.findall(r"\bmv_([a-z_]+)\b", m.group(1))) if m else set()
    return {d for d in deps if d in names}


# Ordered so that every library comes after what it links.
def ordered(deps):
    out, left = [], dict(deps)
    while left:
        ready = sorted(n for n, d in left.items() if d <= set(out))
        if not ready:
            sys.exit(f"a dependency cycle among {sorted(left)}")
        out += ready
        for n in ready:
            del left[n]
    return out


libs = libraries()
names = set(libs)
deps = {n: declared(f, names) for n, f in libs.items()}
block = "\n".join(
    f"{n:<21}← {', '.join(sorted(deps[n], key=ordered(deps).index)) or '(nothing)'}" for n in ordered(deps))
if printing:
    print(block)
    sys.exit(0)

faults = []
for n, f in libs.items():
    inc = included(n, f, libs)
    if inc - deps[n]:
        faults.append(f"mv_{n} includes headers of {sorted(inc - deps[n])} but does not link them")
    if deps[n] - inc:
        faults.append(f"mv_{n} links {sorted(deps[n] - inc)} but includes none of their headers")
arch = (top / "ARCHITECTURE.md").read_text(encoding="utf-8")
if block not in arch:
    faults.append("ARCHITECTURE.md's Layers block differs from the link lists; it should read:\n" + block)
for fault in faults:
    print(fault)
sys.exit(1 if faults else 0)

#!/usr/bin/env python3
"""The start-up's steps from the program's logs: a table of the median milliseconds since the
process began, per step, over several starts (with the program's own processor time by then:
the web view's processes are not counted), and a check that every step was reached and in an
order that can happen (the desktop program writes "startup: <ms> ms <step> (cpu <ms> ms)"
lines when its trace is on).

    startup_steps.py OUT.txt LOG...

Prints the table and writes it to OUT.txt; exits 1 when a log misses a step or has two in an
impossible order. No limits on the figures: they are for reading, not for passing."""
import re
import statistics
import sys

STEPS = [
    "main entered",
    "GTK initialised",
    "WebKitGTK initialised",
    "window shown",
    "page committed",
    "page loaded",
    "first bridge call answered",
    "catalogue loaded",
    "components listed",
]

# Pairs (earlier, later) that hold in every start; the rest may overlap as they like (the
# window may show before or after the page commits, the page's first call may be answered
# before the load's end is reported).
ORDER = [
    ("main entered", "GTK initialised"),
    ("GTK initialised", "WebKitGTK initialised"),
    ("WebKitGTK initialised", "page committed"),
    ("page committed", "page loaded"),
    ("page committed", "first bridge call answered"),
    ("first bridge call answered", "catalogue loaded"),
    ("catalogue loaded", "components listed"),
]

LINE = re.compile(r"^startup: ([0-9.]+) ms (.+?)(?: \(cpu ([0-9.]+) ms\))?$")


def read(path):
    steps, cpu = {}, {}
    with open(path, encoding="utf-8", errors="replace") as f:
        for line in f:
            m = LINE.match(line.rstrip("\n"))
            if m and m.group(2) not in steps:
                steps[m.group(2)] = float(m.group(1))
                cpu[m.group(2)] = float(m.group(3) or "nan")
    return steps, cpu


def problems(path, steps):
    found = [f"{path}: no step \"{s}\"" for s in STEPS if s not in steps]
    for a, b in ORDER:
        if a in steps and b in steps and steps[a] > steps[b]:
            found.append(f"{path}: \"{a}\" at {steps[a]} ms came after \"{b}\" at {steps[b]} ms")
    return found


def table(runs, cpus):
    lines = [f"{'step':<28} {'ms since start':>14} {'step ms':>8} {'ui cpu ms':>9}   runs (ms since start)"]
    previous = None
    for s in STEPS:
        at = [r[s] for r in runs]
        since = [r[s] - r[previous] for r in runs] if previous else at
        cpu = [c[s] for c in cpus if c[s] == c[s]]  # older programs write no processor time
        cpu_text = f"{statistics.median(cpu):9.0f}" if cpu else f"{'-':>9}"
        lines.append(f"{s:<28} {statistics.median(at):14.0f} {statistics.median(since):8.0f} {cpu_text}   "
                     + " ".join(f"{t:.0f}" for t in at))
        previous = s
    return lines


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    out, logs = sys.argv[1], sys.argv[2:]
    runs, cpus, errors = [], [], []
    for path in logs:
        steps, cpu = read(path)
        errors += problems(path, steps)
        runs.append(steps)
        cpus.append(cpu)
    if errors:
        print("\n".join(errors), file=sys.stderr)
        return 1
    text = "\n".join(table(runs, cpus)) + "\n"
    sys.stdout.write(text)
    with open(out, "w", encoding="utf-8") as f:
        f.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main())

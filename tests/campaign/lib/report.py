"""One table row per scenario (or per phase of one), and the printed table."""
from dataclasses import dataclass, field


@dataclass
class Row:
    scenario: str
    goal: str
    runs: int = 0
    passed: int = 0
    notes: list = field(default_factory=list)
    known_fault: str = ""  # a fault known today: runs failing only through it do not fail the campaign
    unknown_failures: int = 0

    def record(self, ok, note=None, known=False):
        """One run; `known` marks a failure caused only by the row's known fault."""
        self.runs += 1
        self.passed += 1 if ok else 0
        if not ok and not (known and self.known_fault):
            self.unknown_failures += 1
        if note and note not in self.notes:
            self.notes.append(note)

    def note(self, text):
        if text not in self.notes:
            self.notes.append(text)

    @property
    def ok(self):
        return self.runs > 0 and self.passed == self.runs

    @property
    def verdict(self):
        if self.ok:
            return "ok" if not self.known_fault else "ok (known fault no longer shows)"
        return "known fault" if self.known_fault and not self.unknown_failures else "FAIL"


def print_table(rows):
    headers = ("scenario", "runs", "passed", "verdict", "goal", "notes")
    cells = [(r.scenario, str(r.runs), str(r.passed), r.verdict, r.goal,
              "; ".join(([r.known_fault] if r.known_fault and not r.ok else []) + r.notes[:4]))
             for r in rows]
    widths = [max(len(headers[i]), *(len(c[i]) for c in cells)) if cells else len(headers[i]) for i in range(5)]
    line = lambda c: " | ".join(c[i].ljust(widths[i]) for i in range(5)) + " | " + c[5]
    print(line(headers))
    print("-+-".join("-" * w for w in widths) + "-+-" + "-" * 5)
    for c in cells:
        print(line(c))


def campaign_passed(rows):
    return all(r.ok or (r.known_fault and not r.unknown_failures) for r in rows)

"""Segmented downloads: a 64 MiB package fetched over several ranged connections, killed with
SIGKILL midway and started again, one connection reset while the others run, and a server
that replaces the file mid-download. A restart must ask only for the bytes its range record
does not vouch for; a changed file must never be accepted as a mix of two."""
import os
import random
import time

from lib import fixtures
from lib.package_server import Fault, PackageServer
from lib.report import Row
from lib.session import Session
from lib.webhost import CampaignError, settled

ID = "seg_pkg"
SIZE = 64 * 1024 * 1024
PIECE = 4 * 1024 * 1024  # the piece size the program picks for this size
RATE = 4 * 1024 * 1024  # per connection: about 4 s over four


def _record(path):
    """The done ranges of a range record, or None when there is no complete one."""
    try:
        with open(path) as f:
            lines = f.read().splitlines()
    except OSError:
        return None
    if not lines or lines[0] != "mv-ranges 1" or lines[-1] != "end":
        return None
    return [tuple(map(int, line.split()[1:])) for line in lines if line.startswith("done ")]


def _asked(req):
    return (req.range_start, req.range_end) if req.range_start >= 0 and req.range_end > 0 else None


def _kill(folder, server, path, data, rng):
    session = Session(folder, server)
    cache = session.cache_file("%s-1.0.0.zip" % ID)
    host = session.start()
    try:
        host.ok("StartDownloads", [ID])
        deadline = time.monotonic() + 30
        done = None
        while time.monotonic() < deadline and not done:
            done = _record(cache + ".ranges")
            time.sleep(0.02)
        if not done:
            return "no range record with a done range appeared"
        time.sleep(rng.uniform(0, 1.0))
        done = None
    finally:
        host.kill()
    done = _record(cache + ".ranges")
    if done is None:
        return "the kill left no readable range record"
    # The restart fetches the same bytes under another address (the cache name and the ETag
    # stay), so that a request the killed host sent just before its end, which may reach the
    # server's log only now, is not counted as the restart's.
    again = path.replace(".zip", "-again.zip")
    server.files[again] = data
    server.etags[again] = server.etags[path]
    server.files["manifest.json"] = fixtures.catalogue([fixtures.component(ID, server.url(again), data, "SegPkg")])
    host = session.start()
    try:
        host.ok("StartDownloads", [ID])
        job = host.wait_job(ID, settled, timeout=120)
    finally:
        host.stop()
    if job["status"] != "done":
        return "ended %s: %s" % (job["status"], job["message"])
    if open(cache, "rb").read() != data:
        return "\"done\" with bytes that differ from the source"
    if os.path.exists(cache + ".ranges"):
        return "the range record outlived the download"
    asked = [_asked(r) for r in server.served(again)]
    if None in asked:
        return "the restart fell back to one stream"
    overlap = [a for a in asked if any(a[0] < e and s < a[1] for s, e in done)]
    if overlap:
        return "refetched recorded bytes: %s" % overlap[:3]
    missing = SIZE - sum(e - s for s, e in done)
    if sum(e - s for s, e in asked) != missing:
        return "asked %d bytes, %d were missing" % (sum(e - s for s, e in asked), missing)
    return None


def _reset(folder, server, path, data, rng):
    server.add_fault(path, Fault("none"))
    server.add_fault(path, Fault("reset", at=rng.randrange(1, PIECE)))
    session = Session(folder, server)
    cache = session.cache_file("%s-1.0.0.zip" % ID)
    host = session.start()
    try:
        host.ok("StartDownloads", [ID])
        job = host.wait_job(ID, settled, timeout=120)
    finally:
        host.stop()
    if job["status"] != "done":
        return "ended %s: %s" % (job["status"], job["message"])
    if open(cache, "rb").read() != data:
        return "\"done\" with bytes that differ from the source"
    asked = [_asked(r) for r in server.served(path)]
    if None in asked:
        return "fell back to one stream"
    total = sum(e - s for s, e in asked)
    if total > SIZE + PIECE:
        return "asked %d bytes for %d" % (total, SIZE)
    return None


def _changed(folder, server, path, data, rng):
    session = Session(folder, server)
    cache = session.cache_file("%s-1.0.0.zip" % ID)
    host = session.start()
    try:
        host.ok("StartDownloads", [ID])
        deadline = time.monotonic() + 30
        while time.monotonic() < deadline and len(server.served(path)) < 3 + rng.randrange(4):
            time.sleep(0.01)
        # Replaced in place, as a new release under the same address would be.
        server.files[path] = random.Random(rng.random()).randbytes(SIZE)
        server.etags[path] = '"v2"'
        server.rate = 0
        job = host.wait_job(ID, settled, timeout=120)
    finally:
        host.stop()
    log = session.log_text()
    if job["status"] != "error" or not job["message"].startswith("md5 mismatch: got "):
        return "ended %s: %s" % (job["status"], job["message"])
    if not any(_asked(r) is None for r in server.served(path)):
        return "never fell back to one stream"
    if "one stream from the start" not in log:
        return "no log line for the fall-back"
    if os.path.exists(cache) or os.path.exists(cache + ".ranges"):
        return "a mismatching file or its record stayed in the cache"
    return None


CASES = [
    ("kill during a segmented download", "resumes asking only the bytes the record lacks; identical", _kill),
    ("one connection reset while the others run", "done, <= one piece asked again, no fall-back", _reset),
    ("server changes the file mid-download", "one stream from the start, logged; md5 mismatch, no file", _changed),
]


def run(workdir, full):
    repeats = {"_kill": 10 if full else 2}
    rng = random.Random(24680)
    data = random.Random(8).randbytes(SIZE)
    server = PackageServer(rate=RATE)
    path = "pkg/%s.zip" % ID
    rows = []
    try:
        for name, goal, case in CASES:
            row = Row("segmented: " + name, goal)
            for i in range(repeats.get(case.__name__, 3 if full else 1)):
                server.clear_faults()
                server.requests.clear()
                server.rate = RATE
                server.files[path] = data
                server.etags[path] = '"v1"'
                server.files["manifest.json"] = fixtures.catalogue(
                    [fixtures.component(ID, server.url(path), data, "SegPkg")])
                try:
                    problem = case(os.path.join(workdir, "%s-%d" % (case.__name__.strip("_"), i)), server, path, data,
                                   rng)
                except CampaignError as e:
                    problem = str(e)
                row.record(problem is None, problem)
            rows.append(row)
    finally:
        server.close()
    return rows

"""Bad servers: resets at random offsets, a server that ignores Range, one that sends more bytes
than Content-Length, one that stalls, a redirect loop, an unasked-for gzip body, and one that
names no version of its file and replaces it mid-download. Each must end
in its specified state, and a "done" job must always hold the source's bytes."""
import os
import random
import time

from lib import fixtures
from lib.package_server import Fault, PackageServer
from lib.report import Row
from lib.session import Session
from lib.webhost import CampaignError, settled

ID = "bad_server_pkg"
SIZE = 8 * 1024 * 1024
# Listed without a digest: only the server's validator could tell two versions of it apart.
UNCHECKED_ID = "bad_server_unchecked"
UNCHECKED_PATH = "pkg/%s.zip" % UNCHECKED_ID


def _resets(host, server, path, rng, cache, notes):
    offsets = [rng.randrange(1, SIZE // 4) for _ in range(3)]
    for at in offsets:
        server.add_fault(path, Fault("reset", at=at))
    host.ok("StartDownloads", [ID])
    job = host.wait_job(ID, settled, timeout=60)
    served = server.served(path)
    starts = [max(r.range_start, 0) for r in served]
    # A reset drops what sat unread in the receiving kernel, so a resume may start a little
    # before the bytes sent; it must never start past them, nor go backwards.
    resumed = len(served) == len(offsets) + 1 and starts[0] == 0 and all(
        starts[i - 1] < starts[i] <= starts[i - 1] + served[i - 1].sent for i in range(1, len(starts)))
    if job["status"] != "done":
        return "ended %s: %s" % (job["status"], job["message"])
    if not resumed:
        return "resets at %s gave ranges %s" % (offsets, starts)
    return None


def _ignores_range(host, server, path, rng, cache, notes):
    server.add_fault(path, Fault("reset", at=rng.randrange(1, SIZE)))
    server.add_fault(path, Fault("ignore_range"))
    host.ok("StartDownloads", [ID])
    job = host.wait_job(ID, settled, timeout=60)
    statuses = [r.status for r in server.served(path)]
    if job["status"] != "done":
        return "ended %s: %s" % (job["status"], job["message"])
    if statuses != [200, 200]:
        return "answers %s" % statuses
    return None


def _overlong(host, server, path, rng, cache, notes):
    server.add_fault(path, Fault("overlong", extra=rng.randrange(1, 1 << 20)))
    host.ok("StartDownloads", [ID])
    job = host.wait_job(ID, settled, timeout=60)
    if job["status"] != "done":
        return "ended %s: %s" % (job["status"], job["message"])
    return None


def _stalls(host, server, path, rng, cache, notes):
    at = rng.randrange(1, SIZE)
    server.add_fault(path, Fault("stall", at=at))
    host.ok("StartDownloads", [ID])
    deadline = time.monotonic() + 30
    while time.monotonic() < deadline and not any(r.sent >= at for r in server.served(path)):
        time.sleep(0.05)
    time.sleep(0.5)
    host.ok("PauseDownloads")
    job = host.wait_job(ID, settled, timeout=20)
    if (job["status"], job["message"]) != ("paused", "已暂停"):
        return "a pause during the stall ended %s: %s" % (job["status"], job["message"])
    server.clear_faults()
    host.ok("ResumeDownloads")
    job = host.wait_job(ID, lambda j: settled(j) and j["status"] != "paused", timeout=60)
    if job["status"] != "done":
        return "resumed after the stall: %s: %s" % (job["status"], job["message"])
    if server.served(path)[-1].range_start != at:
        return "resumed from %d, not %d" % (server.served(path)[-1].range_start, at)
    return None


def _redirect_loop(host, server, path, rng, cache, notes):
    server.add_fault(path, Fault("redirect_loop", times=-1))
    host.ok("StartDownloads", [ID])
    job = host.wait_job(ID, settled, timeout=60)
    if job["status"] != "error":
        return "ended %s: %s" % (job["status"], job["message"])
    if os.path.exists(cache) and os.path.getsize(cache) > 0:
        return "left %d bytes" % os.path.getsize(cache)
    notes.append(job["message"])
    return None


def _gzip(host, server, path, rng, cache, notes):
    server.add_fault(path, Fault("gzip"))
    host.ok("StartDownloads", [ID])
    job = host.wait_job(ID, settled, timeout=60)
    if job["status"] == "done":
        return None
    # Undecoded, the compressed body either differs from the package (a digest mismatch) or
    # runs past the catalogue's size (stopped there): an error either way, never a corrupt file.
    refused = ("md5 mismatch: got ", "服务器发送的数据超出预期大小")
    if job["status"] != "error" or not job["message"].startswith(refused):
        return "ended %s: %s" % (job["status"], job["message"])
    first = job["message"].split("：")[0].split(":")[0].split("（")[0]
    if os.path.exists(cache):
        return "a mismatching file stayed in the cache"
    host.ok("ResumeDownloads")
    job = host.wait_job(ID, lambda j: settled(j) and j["message"] != "重试", timeout=60)
    if job["status"] != "done":
        return "retry after the refusal: %s: %s" % (job["status"], job["message"])
    notes.append("first refused (%s), the retry done" % first)
    return None


def _changes_without_validator(host, server, path, rng, cache, notes):
    # Neither ETag nor Last-Modified, and the file is replaced while the first answer is cut
    # off: the retry cannot ask for "the rest of the same file", so it must take the new one
    # whole, never its tail behind the old one's head.
    old = server.files[UNCHECKED_PATH]
    new = random.Random(rng.random()).randbytes(len(old))
    server.no_validator.add(UNCHECKED_PATH)

    def replace():
        server.files[UNCHECKED_PATH] = new

    server.add_fault(UNCHECKED_PATH, Fault("reset", at=rng.randrange(SIZE // 8, SIZE // 2), then=replace))
    try:
        host.ok("StartDownloads", [UNCHECKED_ID])
        job = host.wait_job(UNCHECKED_ID, settled, timeout=60)
    finally:
        server.files[UNCHECKED_PATH] = old
        server.no_validator.discard(UNCHECKED_PATH)
    if job["status"] != "done":
        return "ended %s: %s" % (job["status"], job["message"])
    got = open(os.path.join(os.path.dirname(cache), "%s-1.0.0.zip" % UNCHECKED_ID), "rb").read()
    if got != new:
        head = next((i for i in range(0, len(got), 4096) if got[i:i + 4096] != new[i:i + 4096]), None)
        return "the file is not the new version whole (differs from byte %s on)" % head
    starts = [r.range_start for r in server.served(UNCHECKED_PATH)]
    notes.append("requests from %s" % starts)
    return None


CASES = [
    ("resets at random offsets", "done, resumed from each reset", _resets),
    ("ignores Range", "done, file restarted from 0", _ignores_range),
    ("more bytes than Content-Length", "done, excess dropped", _overlong),
    ("stalls", "pause lands during the stall, resume done", _stalls),
    ("redirect loop", "error, no file", _redirect_loop),
    ("gzip-encoded body", "done, or refused and the retry done; never corrupt", _gzip),
    ("no validator, file replaced mid-download", "done, the new file whole", _changes_without_validator),
]


def run(workdir, full):
    repeats = 5 if full else 1
    rng = random.Random(97531)
    data = random.Random(5).randbytes(SIZE)
    server = PackageServer()
    path = "pkg/%s.zip" % ID
    server.files[path] = data
    server.files[UNCHECKED_PATH] = random.Random(6).randbytes(SIZE)
    server.files["manifest.json"] = fixtures.catalogue([
        fixtures.component(ID, server.url(path), data, "BadServer"),
        fixtures.component(UNCHECKED_ID, server.url(UNCHECKED_PATH), server.files[UNCHECKED_PATH], "Unchecked",
                           with_md5=False),
    ])
    rows = []
    try:
        for name, goal, case in CASES:
            row = Row("bad server: " + name, goal)
            for i in range(repeats):
                server.clear_faults()
                server.requests.clear()
                session = Session(os.path.join(workdir, "%s-%d" % (case.__name__.strip("_"), i)), server)
                host = session.start()
                cache = session.cache_file("%s-1.0.0.zip" % ID)
                notes = []
                try:
                    problem = case(host, server, path, rng, cache, notes)
                except CampaignError as e:
                    problem = str(e)
                finally:
                    host.stop()
                if problem is None and os.path.exists(cache) and open(cache, "rb").read() != data:
                    problem = "\"done\" with bytes that differ from the source"
                row.record(problem is None, problem or "; ".join(notes) or None)
            rows.append(row)
    finally:
        server.close()
    return rows

"""Kill during download: a 30 MiB tar.zst served on loopback (under the size from which packages
are fetched over several connections: these rows are the single stream's, see segmented.py), the web host killed with SIGKILL
during the transfer, during the periodic sync, during the MD5 check and during the conversion to
zip, then started again to resume. Each kill first stops the process (SIGSTOP) so that the bytes it
really took in can be told from those still in kernel buffers."""
import glob
import hashlib
import os
import random
import shutil
import time
import zipfile

from lib import fixtures
from lib.kernel_queues import bytes_read_by_peer
from lib.package_server import PackageServer
from lib.report import Row
from lib.session import Session
from lib.webhost import CampaignError

READ_BUFFER = 256 * 1024
PAYLOAD = 30 * 1024 * 1024
FDATASYNC = 75  # x86-64 system call number
ID = "kill_pkg"
PLAN = ["transfer", "sync", "transfer", "md5", "convert"]
GOAL = "byte-identical; restart refetches <= 1 read buffer"


def _in_fdatasync(pid):
    for task in glob.glob("/proc/%d/task/*/syscall" % pid):
        try:
            with open(task) as f:
                if f.read().split(" ", 1)[0] == str(FDATASYNC):
                    return True
        except OSError:
            pass
    return False


class Round:
    def __init__(self, folder, server, path, size, rng):
        self.size = size
        self.session = Session(folder, server, tmpdir=os.path.join(folder, "tmp"))
        self.server = server
        self.path = path
        self.rng = rng
        self.cache = self.session.cache_file("%s-1.0.0.tar.zst" % ID)
        self.host = None
        self.last = None

    def start(self):
        self.host = self.session.start()
        self.host.ok("SetConvertDownloadsToZip", True)
        self.host.ok("StartDownloads", [ID])

    def poll(self):
        try:
            self.last = self.host.job(ID)
        except OSError:
            pass
        return self.last or {}

    def aim(self, target):
        """Waits for the moment to kill; answers the phase it believes the process is in."""
        pid = self.host.pid
        if target == "transfer":
            until = time.monotonic() + self.rng.uniform(0.05, 1.5)
            while time.monotonic() < until:
                self.poll()
                time.sleep(0.02)
            return None
        if target == "sync":
            until = time.monotonic() + 4.5
            while time.monotonic() < until:
                if _in_fdatasync(pid):
                    return "sync"
            return None
        deadline = time.monotonic() + 60
        while time.monotonic() < deadline:
            job = self.poll()
            msg = job.get("message", "")
            if target == "md5" and job.get("status") == "verifying" and msg == "校验中":
                return "md5"
            if target == "convert" and job.get("status") == "verifying" and ("解压" in msg or "压缩" in msg):
                time.sleep(self.rng.uniform(0, 0.4))
                return "convert"
            if job.get("status") in ("done", "error"):
                return None
            time.sleep(0.005)
        return None

    def kill(self, target):
        """Kills at the aimed moment; gives (phase, excess bytes or None, size after)."""
        aimed = self.aim(target)
        self.host.freeze()
        self.server.hold()
        reqs = self.server.served(self.path)
        active = [r for r in reqs if not r.finished]
        excess = None
        if reqs:
            rec = active[-1] if active else reqs[-1]
            read = bytes_read_by_peer(rec.peer_port) if active else None
            delivered = read - rec.head_len if read is not None else rec.sent
        self.host.kill()
        self.server.release()
        size = os.path.getsize(self.cache) if os.path.exists(self.cache) else 0
        if reqs and rec.status in (200, 206):
            excess = delivered - (size - max(rec.range_start, 0))
        if aimed:
            phase = aimed
        elif active:
            phase = "transfer"
        elif glob.glob(os.path.join(self.session.tmpdir, "mv-arc2zip-*")) and size == self.size:
            phase = "convert"
        else:
            phase = "transfer" if size < self.size else "other"
        return phase, (excess if active else None), size


def _zip_matches(path, files):
    with zipfile.ZipFile(path) as z:
        if z.testzip() is not None:
            return False
        names = {n for n in z.namelist() if not n.endswith("/")}
        if names != set(files):
            return False
        return all(hashlib.sha256(z.read(n)).digest() == hashlib.sha256(files[n]).digest() for n in names)


def run(workdir, full):
    rounds = 20 if full else 2
    rng = random.Random(1357)
    files = fixtures.random_files(PAYLOAD, 8, seed=7)
    data = fixtures.tar_zst(files)
    server = PackageServer(rate=12 * 1024 * 1024)
    path = "pkg/%s.tar.zst" % ID
    server.files[path] = data
    server.files["manifest.json"] = fixtures.catalogue([fixtures.component(ID, server.url(path), data, "KillPkg")])
    rows = {p: Row("kill during download: " + p, GOAL) for p in ("transfer", "sync", "md5", "convert", "other")}
    rows["convert"].goal += "; no mv-arc2zip-* temp folder survives a restart"
    rnd = None
    try:
        for r in range(rounds):
            rnd = Round(os.path.join(workdir, "kill-%02d" % r), server, path, len(data), rng)
            server.requests.clear()
            rnd.start()
            outcomes = []
            for target in PLAN:
                phase, excess, size = rnd.kill(target)
                before = len(server.served(path))
                rnd.start()
                time.sleep(0.3)
                outcomes.append((phase, excess, size, before))
            job = rnd.host.wait_job(ID, lambda j: j["status"] in ("done", "error"), timeout=180)
            rnd.host.stop()
            identical = open(rnd.cache, "rb").read() == data
            zip_ok = job["status"] == "done" and job["zip_path"].endswith(".zip") and _zip_matches(job["zip_path"], files)
            partials = glob.glob(os.path.join(os.path.dirname(rnd.cache), "*.partial"))
            # The conversion after each restart sweeps the temp folders of the killed ones.
            left = len(glob.glob(os.path.join(rnd.session.tmpdir, "mv-arc2zip-*")))
            shutil.rmtree(rnd.session.folder, ignore_errors=True)
            for i, (phase, excess, size, before) in enumerate(outcomes):
                after = outcomes[i + 1][3] if i + 1 < len(outcomes) else len(server.served(path))
                new = server.served(path)[before:after]
                resumed = (not new) if size >= len(data) else (bool(new) and new[0].range_start == (size if size else -1))
                row = rows[phase]
                problems = []
                if not identical:
                    problems.append("package differs from the source")
                if not zip_ok:
                    problems.append("converted zip wrong: %s" % job["message"])
                if partials:
                    problems.append("left %s" % os.path.basename(partials[0]))
                if not resumed:
                    problems.append("restart after %d bytes asked %s" % (size, [q.range_start for q in new]))
                if excess is not None and not 0 <= excess <= READ_BUFFER:
                    problems.append("%d bytes taken in but not kept" % excess)
                if left and phase == "convert":
                    problems.append("%d mv-arc2zip-* temp folders survived the restarts" % left)
                row.record(not problems, "; ".join(problems) or None)
                if excess is not None:
                    row.worst = max(getattr(row, "worst", 0), excess)
            if left and not any(o[0] == "convert" for o in outcomes):
                rows["convert"].record(False, "%d mv-arc2zip-* temp folders survived the restarts" % left)
    except CampaignError as e:
        rows["other"].record(False, str(e))
    finally:
        if rnd and rnd.host:
            rnd.host.kill()
        server.close()
    for row in rows.values():
        if hasattr(row, "worst"):
            row.note("at most %d bytes read but not kept per kill" % row.worst)
    return [r for r in rows.values() if r.runs]

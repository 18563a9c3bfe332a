"""Power loss right after an installation reports success: the install root lives on an ext4 file
system in a loop-mounted image; the moment InstallComponent answers, the web host is frozen and
the image file is copied. The copy holds exactly what had reached the "disk" (what the kernel
still held in memory is not in it), so it is what a power cut at that moment would leave. After
the journal is replayed on the copy, every file of a folder whose stamp names the new version
must have its full content.
Without a loop mount (no privilege, no loop device) the row falls back to a kill at the same
moment, which checks the order of the steps but cannot lose what the kernel still holds."""
import os
import shutil
import subprocess
import threading

from lib import fixtures
from lib.package_server import PackageServer
from lib.report import Row
from lib.session import Session
from lib.webhost import CampaignError

VERSION = "3.1.4"


def _run(*cmd, ok=(0,)):
    p = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    if p.returncode not in ok:
        raise OSError("%s: exit %d: %s" % (" ".join(cmd), p.returncode, p.stdout.decode(errors="replace")[-300:]))
    return p


class LoopDisk:
    """An ext4 image mounted through a loop device at `mount`."""

    def __init__(self, folder, size_mb=1024):
        self.image = os.path.join(folder, "disk.img")
        self.mount = os.path.join(folder, "disk")
        os.makedirs(self.mount, exist_ok=True)
        with open(self.image, "wb") as f:
            f.truncate(size_mb * 1024 * 1024)
        _run("mkfs.ext4", "-q", "-F", self.image)
        _run("mount", "-o", "loop", self.image, self.mount)

    def snapshot_folder(self, inside, out):
        """Copies the image as it is on the "disk" now, replays its journal and dumps the folder
        `inside` (a path relative to the mount) into out."""
        snap = self.image + ".snap"
        _run("cp", "--sparse=always", self.image, snap)
        try:
            _run("e2fsck", "-fy", snap, ok=(0, 1, 2))  # 1, 2: the journal was replayed / fixed
            os.makedirs(out, exist_ok=True)
            _run("debugfs", "-R", "rdump /%s %s" % (inside, out), snap)
        finally:
            os.unlink(snap)

    def close(self):
        subprocess.run(["umount", self.mount], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)



def _one(session, server, disk, n, files, data, workdir):
    """One installation cut at its answer; gives a list of problems, or None when the cut
    proved nothing (the stamp had not reached the disk either)."""
    cid, target = "power_%02d" % n, "PowerProduct%02d" % n
    path = "pkg/%s.zip" % cid
    server.files[path] = data
    server.files["manifest.json"] = fixtures.catalogue([fixtures.component(cid, server.url(path), data, target,
                                                                           version=VERSION)])
    host = session.start()
    try:
        host.ok("StartDownloads", [cid])
        host.wait_job(cid, lambda j: j["status"] in ("done", "error"), timeout=120)
        answered = threading.Event()
        result = {}

        def install():
            result["r"] = host.call("InstallComponent", cid, timeout=300)
            answered.set()

        caller = threading.Thread(target=install, daemon=True)
        caller.start()
        if not answered.wait(300):
            return ["the installation did not answer"]
        # The cut: nothing more reaches the disk from the host, and the image is taken now.
        if disk:
            host.freeze()
            out = os.path.join(workdir, "seen-%02d" % n)
            disk.snapshot_folder(os.path.relpath(os.path.join(session.root, target), disk.mount), out)
            folder = os.path.join(out, target)
        else:
            host.kill()
            folder = os.path.join(session.root, target)
    finally:
        host.kill()
    try:
        return _judge(result["r"], folder, files)
    finally:
        # Room on the small disk for the next run.
        shutil.rmtree(os.path.join(session.root, target), ignore_errors=True)
        shutil.rmtree(os.path.join(session.root, "Downloader", "cache"), ignore_errors=True)


def _judge(answer, folder, files):
    _, error = answer
    if error:
        return ["installation: %s" % error]
    stamp = fixtures.installed_stamp(folder)
    if stamp != VERSION:
        return None
    bad = fixtures.files_match(folder, files)
    if bad:
        sizes = []
        for name in bad[:3]:
            try:
                sizes.append("%s: %d of %d bytes" % (name, os.path.getsize(os.path.join(folder, name)), len(files[name])))
            except OSError:
                sizes.append("%s: missing" % name)
        return ["the stamp names %s but %d of %d files are not whole (%s)"
                % (VERSION, len(bad), len(files), "; ".join(sizes))]
    return []


def run(workdir, full):
    runs = 10 if full else 2
    os.makedirs(workdir, exist_ok=True)
    files = fixtures.random_files(24 * 1024 * 1024, 96, seed=77, prefix="app")
    data = fixtures.zip_stored(files)
    server = PackageServer()
    row = Row("power loss after install", "every file a stamp vouches for is whole on the disk")
    disk = None
    try:
        try:
            disk = LoopDisk(workdir)
        except OSError as e:
            row.note("no loop mount (%s): a kill at the answer instead" % str(e).splitlines()[0][:80])
        root = os.path.join(disk.mount, "root") if disk else None
        session = Session(os.path.join(workdir, "session"), server, root=root)
        n = 0
        while row.runs < runs and n < 3 * runs:
            n += 1
            try:
                problems = _one(session, server, disk, n, files, data, workdir)
            except (CampaignError, OSError) as e:
                problems = [str(e)]
            if problems is None:
                row.note("a cut before the stamp reached the disk proved nothing and was tried again")
                continue
            row.record(not problems, "; ".join(problems) or None)
    finally:
        server.close()
        if disk:
            disk.close()
        shutil.rmtree(os.path.join(workdir, "session"), ignore_errors=True)
    return [row]

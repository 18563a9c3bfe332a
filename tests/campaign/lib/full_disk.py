"""Full disk: the install root (and the web host's temporary folder) on a small tmpfs that fills
up during a download, an extraction, a conversion to zip and a one-setup cache copy. Goal: a
clear Chinese error, what was installed before stays intact, and no partial file is later taken
for a complete one (the disk is then enlarged and the same work is done again)."""
import os
import random
import re
import subprocess
import zipfile

from lib import fixtures
from lib.package_server import PackageServer
from lib.report import Row
from lib.session import Session
from lib.webhost import CampaignError, settled

MiB = 1024 * 1024
CJK = re.compile(r"[\u4e00-\u9fff]")
KNOWN = "KNOWN: a full disk is reported with the system's English text"


class SmallDisk:
    def __init__(self, folder, size_mib):
        self.folder = folder
        os.makedirs(folder, exist_ok=True)
        subprocess.run(["mount", "-t", "tmpfs", "-o", "size=%dm,mode=0755" % size_mib, "tmpfs", folder], check=True)

    def grow(self, size_mib):
        subprocess.run(["mount", "-o", "remount,size=%dm" % size_mib, self.folder], check=True)

    def close(self):
        subprocess.run(["umount", "-l", self.folder], check=False)


def _chinese(message):
    return bool(CJK.search(message or ""))


class Case:
    """One product installed before on the small disk, and the catalogue of the case."""

    def __init__(self, workdir, name, server, size_mib, components):
        self.disk = SmallDisk(os.path.join(workdir, name, "mnt"), size_mib)
        self.server = server
        self.kept_files = fixtures.random_files(256 * 1024, 8, seed=11, prefix="kept")
        kept = fixtures.zip_stored(self.kept_files)
        server.files["pkg/kept.zip"] = kept
        server.files["manifest.json"] = fixtures.catalogue(
            [fixtures.component("kept_product", server.url("pkg/kept.zip"), kept, "KeptProduct")] + components)
        self.session = Session(os.path.join(workdir, name), server, root=os.path.join(self.disk.folder, "root"),
                               tmpdir=os.path.join(self.disk.folder, "tmp"))
        self.host = None
        try:
            self.host = self.session.start()
            self.host.ok("StartDownloads", ["kept_product"])
            self.host.wait_job("kept_product", settled)
            self.host.ok("InstallComponent", "kept_product")
        except BaseException:
            self.close()
            raise

    def kept_intact(self):
        folder = os.path.join(self.session.root, "KeptProduct")
        with open(os.path.join(folder, ".mv_installed_version")) as f:
            stamp = f.read().strip()
        return stamp == "1.0.0" and not fixtures.files_match(folder, self.kept_files)

    def close(self):
        try:
            if self.host:
                self.host.stop()
        finally:
            self.disk.close()


def _download(server, rng):
    data = rng.randbytes(8 * MiB)
    server.files["pkg/big.zip"] = data
    return [fixtures.component("big", server.url("pkg/big.zip"), data, "Big")], data, None


def _check_download(case, data, problems, known):
    host = case.host
    host.ok("StartDownloads", ["big"])
    job = host.wait_job("big", settled)
    cache = case.session.cache_file("big-1.0.0.zip")
    if job["status"] != "error":
        problems.append("download on a full disk ended %s" % job["status"])
    elif not _chinese(job["message"]):
        known.append("download: %s" % job["message"])
    partial = os.path.getsize(cache) if os.path.exists(cache) else 0
    case.disk.grow(64)
    host.ok("ResumeDownloads")
    job = host.wait_job("big", lambda j: settled(j) and j["message"] != "重试")
    resumed_from = case.server.served("pkg/big.zip")[-1].range_start
    if job["status"] != "done" or open(cache, "rb").read() != data:
        problems.append("after room was made: %s %s" % (job["status"], job["message"]))
    elif partial and resumed_from != partial:
        problems.append("the partial file of %d bytes was resumed from %d" % (partial, resumed_from))


def _extraction(server, rng):
    files = {"big/part-%02d.bin" % i: rng.randbytes(MiB // 4) for i in range(18)}
    data = fixtures.zip_stored(files)
    server.files["pkg/big.zip"] = data
    return [fixtures.component("big", server.url("pkg/big.zip"), data, "Big")], data, files


def _check_extraction(case, data, problems, known):
    host = case.host
    host.ok("StartDownloads", ["big"])
    host.wait_job("big", lambda j: j["status"] == "done")
    folder = os.path.join(case.session.root, "Big")
    _, error = host.call("InstallComponent", "big")
    job = host.job("big")
    if error is None:
        problems.append("extraction on a full disk succeeded")
    elif not _chinese(error):
        known.append("extraction: %s" % error)
    if (job["status"], job["message"]) != ("done", "安装失败"):
        problems.append("job after the failed extraction: %s %s" % (job["status"], job["message"]))
    if os.path.exists(os.path.join(folder, ".mv_installed_version")):
        problems.append("a stamp names the half-extracted product")
    case.disk.grow(64)
    _, error = host.call("InstallComponent", "big")
    if error or fixtures.files_match(folder, case.files):
        problems.append("installing again after room was made: %s" % error)


def _conversion(server, rng):
    files = {"conv/part-%02d.bin" % i: rng.randbytes(MiB // 2) for i in range(8)}
    data = fixtures.tar_zst(files)
    server.files["pkg/big.tar.zst"] = data
    return [fixtures.component("big", server.url("pkg/big.tar.zst"), data, "Big")], data, files


def _check_conversion(case, data, problems, known):
    host = case.host
    host.ok("SetConvertDownloadsToZip", True)
    host.ok("StartDownloads", ["big"])
    job = host.wait_job("big", settled, timeout=120)
    cache = case.session.cache_file("big-1.0.0.tar.zst")
    zip_path = case.session.cache_file("big-1.0.0.zip")
    if job["status"] != "error" or not job["message"].startswith("转换为 zip 失败："):
        problems.append("conversion on a full disk ended %s: %s" % (job["status"], job["message"]))
    if os.path.exists(zip_path) or os.path.exists(zip_path + ".partial"):
        problems.append("a partial zip stayed in the cache")
    temp = os.path.join(case.disk.folder, "tmp")
    if any(n.startswith("mv-arc2zip-") for n in os.listdir(temp)):
        problems.append("the conversion's temporary folder stayed")
    if open(cache, "rb").read() != data:
        problems.append("the downloaded package changed")
    case.disk.grow(64)
    host.ok("ResumeDownloads")
    job = host.wait_job("big", lambda j: settled(j) and j["message"] != "重试", timeout=120)
    if job["status"] != "done" or job["zip_path"] != zip_path:
        problems.append("converting again after room was made: %s %s" % (job["status"], job["message"]))
    else:
        with zipfile.ZipFile(zip_path) as z:
            if z.testzip() is not None or {n: z.read(n) for n in z.namelist() if not n.endswith("/")} != case.files:
                problems.append("the zip made after room was made differs from the package")


def _onesetup(server, rng):
    files = {"ipa/App.ipa": rng.randbytes(3 * MiB)}
    data = fixtures.zip_stored(files)
    server.files["pkg/ipa.zip"] = data
    ipa = fixtures.component("offline-signed-ipa", server.url("pkg/ipa.zip"), data, "Resources/OfflineSignedIpa")
    console = fixtures.component("ios_console", server.url("pkg/none.zip"), b"", "IosConsole", category="center")
    return [console, ipa], data, files


def _check_onesetup(case, data, problems, known):
    host = case.host
    host.ok("StartDownloads", ["offline-signed-ipa"])
    host.wait_job("offline-signed-ipa", lambda j: j["status"] == "done")
    version_dir = os.path.join(case.session.root, "IosConsole", "cache", "offline_signed_ipa", "1.0.0")
    copy = os.path.join(version_dir, "offline-signed-ipa-1.0.0.zip")
    report, error = host.call("InstallComponent", "offline-signed-ipa")
    if error or not report["ok"]:
        problems.append("the seeding failure failed the installation: %s" % error)
    if "seed onesetup ipa cache:" not in case.session.log_text():
        problems.append("no log line for the failed cache copy")
    else:
        known.append("one-setup copy: the failure only reaches the log, as specified")
    if os.path.exists(copy) and open(copy, "rb").read() != data:
        problems.append("a partial package copy sits under its final name")
    if os.path.exists(os.path.join(version_dir, ".mv_onesetup_stamp")):
        problems.append("the cache stamp was written over an incomplete cache")
    case.disk.grow(64)
    report, error = host.call("InstallComponent", "offline-signed-ipa")
    if error or not os.path.exists(copy) or open(copy, "rb").read() != data or \
            not os.path.exists(os.path.join(version_dir, ".mv_onesetup_stamp")):
        problems.append("seeding again after room was made: %s" % (error or "cache incomplete"))


CASES = [
    # name, disk size in MiB, catalogue and package, check
    ("download", 6, _download, _check_download),
    ("extraction", 6, _extraction, _check_extraction),
    ("conversion", 11, _conversion, _check_conversion),
    ("one-setup copy", 8, _onesetup, _check_onesetup),
]


def run(workdir, full):
    repeats = 3 if full else 1
    rng = random.Random(8642)
    server = PackageServer()
    rows = []
    try:
        for name, size, make, check in CASES:
            row = Row("full disk: " + name, "Chinese error; earlier install intact; no partial taken as whole",
                      known_fault=KNOWN if name in ("download", "extraction") else "")
            for i in range(repeats):
                server.requests.clear()
                problems, known = [], []
                case = None
                try:
                    components, data, files = make(server, rng)
                    case = Case(workdir, "%s-%d" % (name.replace(" ", "_"), i), server, size, components)
                    case.files = files
                    if name == "one-setup copy":  # an installed iOS console to seed
                        os.makedirs(os.path.join(case.session.root, "IosConsole"), exist_ok=True)
                    check(case, data, problems, known)
                    if not case.kept_intact():
                        problems.append("the product installed before was damaged")
                except (CampaignError, OSError, subprocess.CalledProcessError) as e:
                    problems.append(str(e))
                finally:
                    if case:
                        case.close()
                # The one-setup copy is specified to fail quietly: its note is information only.
                failed = problems + ([] if name == "one-setup copy" else known)
                row.record(not failed, "; ".join(problems + known) or None, known=not problems)
            rows.append(row)
    finally:
        server.close()
    return rows

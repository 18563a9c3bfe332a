"""Kill during an upgrade by content patch: version 1 of a product is installed, the catalogue
offers version 2 with a patch from version 1, and the web host is killed (SIGKILL) at a random
moment while the patch is applied and swapped in; it is started again and upgrades once more.
Goal: after the kill the product folder holds the old version's files or the new version's,
never a mix, and a stamp only over its own version's files; what the user kept in the folder
beside the package's files is there at every point; the second upgrade completes."""
import hashlib
import os
import random
import shutil
import subprocess
import time

from lib import fixtures
from lib.package_server import PackageServer
from lib.report import Row
from lib.session import Session
from lib.webhost import CampaignError, binary

ID = "patch_product"
TARGET = "PatchProduct"
# Put in the product folder after the first installation, as a user or the one-setup cache would.
USER_FILES = {"my-notes.txt": b"the user's notes", "cache/onesetup.bin": random.Random(77).randbytes(300 * 1024)}


def _cli():
    return os.environ.get("MV_CLI") or os.path.join(os.path.dirname(os.path.dirname(binary())),
                                                     "cli", "morvelant-downloader-cli")



def _files_below(folder):
    out = set()
    for dirpath, _, names in os.walk(folder):
        out.update(os.path.relpath(os.path.join(dirpath, n), folder) for n in names)
    out.discard(".mv_installed_version")
    return out - set(USER_FILES)


def _user_files_lost(folder):
    lost = fixtures.files_match(folder, USER_FILES)
    return ["%s lost the user's %s" % (os.path.basename(folder), ", ".join(lost))] if lost else []


def _version_of(folder, versions):
    """The version whose files the folder holds exactly, or None for a mix."""
    present = _files_below(folder)
    for version, files, _ in versions:
        if present == set(files) and not fixtures.files_match(folder, files):
            return version
    return None


def _fallback_line(session):
    """The log line where the upgrade gave the patch up for the full package; "" when it did not.
    The full package's own guarantee is a weaker one (a kill mid-extraction leaves a mix without
    a stamp), so a kill after such a fallback is judged by it."""
    logs = os.path.join(session.root, "Downloader", "logs")
    for name in sorted(os.listdir(logs)) if os.path.isdir(logs) else []:
        with open(os.path.join(logs, name), encoding="utf-8", errors="replace") as f:
            for line in f:
                if "downloading the full package" in line:
                    return line.strip()
    return ""


def _serve(server, version, data, patch=None):
    path = "pkg/%s-%s.zip" % (ID, version)
    server.files[path] = data
    entry = fixtures.component(ID, server.url(path), data, TARGET, version=version)
    if patch:
        entry["patches"] = [{"from": patch[0], "url": server.url("pkg/p.mvpatch"), "size": len(patch[1]),
                             "sha256": hashlib.sha256(patch[1]).hexdigest()}]
        server.files["pkg/p.mvpatch"] = patch[1]
    server.files["manifest.json"] = fixtures.catalogue([entry])


def _upgrade(host):
    host.ok("UpgradeProduct", ID)
    return host.wait_job(ID, lambda j: j["status"] in ("installed", "error"), timeout=180)


def _kill_once(session, server, versions, patch, delay):
    """One run; gives the problems found and where the kill fell ("apply", "swap" or "after")."""
    (v1, _, zip1), (v2, _, zip2) = versions
    folder = os.path.join(session.root, TARGET)
    aside = os.path.join(session.root, "." + TARGET + ".mvpatch-old")
    _serve(server, v1, zip1)
    host = session.start()
    try:
        if _upgrade(host)["status"] != "installed" or fixtures.installed_stamp(folder) != v1:
            return ["installing %s failed" % v1], "apply"
        for name, data in USER_FILES.items():
            os.makedirs(os.path.dirname(os.path.join(folder, name)), exist_ok=True)
            with open(os.path.join(folder, name), "wb") as f:
                f.write(data)
        _serve(server, v2, zip2, (v1, patch))
        host.ok("LoadManifestFromURL", server.url("manifest.json"))
        host.ok("UpgradeProduct", ID)
        host.wait_job(ID, lambda j: j["status"] == "installing", timeout=120, poll=0.005)
        time.sleep(delay)
    finally:
        host.kill()

    problems = []
    stamp = fixtures.installed_stamp(folder)
    fell_back = _fallback_line(session)
    if os.path.isdir(folder):
        held = _version_of(folder, versions)
        where = "apply" if held == v1 and stamp == v1 else "after" if stamp == v2 else "swap"
        if held is None and not (fell_back and not stamp):
            problems.append("after the kill %s holds a mix of versions" % TARGET)
        elif stamp and stamp != held:
            problems.append("after the kill the stamp names %s over the files of %s" % (stamp, held))
        problems += _user_files_lost(folder)
    else:
        where = "swap"
        if _version_of(aside, versions) != v1:
            problems.append("after the kill the product folder is gone and no whole old tree is aside")
        problems += _user_files_lost(aside)

    host = session.start()
    try:
        row = _upgrade(host)
    finally:
        host.stop()
    if row["status"] != "installed":
        problems.append("second upgrade: %s" % row.get("message"))
    elif fixtures.installed_stamp(folder) != v2 or (
            _version_of(folder, versions) is None and not (fell_back and not fixtures.files_match(folder, versions[1][1]))):
        problems.append("second upgrade left stamp %r over a folder of %s" % (fixtures.installed_stamp(folder),
                                                                             _version_of(folder, versions)))
    problems += _user_files_lost(folder)
    if fell_back and problems:
        problems.append("the upgrade fell back to the full package: %s" % fell_back)
    leftovers = [n for n in os.listdir(session.root) if n.startswith("." + TARGET)]
    if leftovers:
        problems.append("left over beside the product: %s" % ", ".join(leftovers))
    return problems, where


def run(workdir, full):
    runs = 20 if full else 3
    rng = random.Random(1357)
    os.makedirs(workdir, exist_ok=True)
    files1 = fixtures.random_files(16 * 1024 * 1024, 128, seed=201, prefix="app")
    files2 = dict(files1)
    for name in list(files2)[::4]:
        files2[name] = files2[name][:1000] + b"changed" + files2[name][1007:]
    del files2["app/part-01.bin"]
    files2["app/added-in-2.bin"] = rng.randbytes(256 * 1024)
    versions = [("1.0.0", files1, fixtures.zip_stored(files1)), ("2.0.0", files2, fixtures.zip_stored(files2))]
    packages = []
    for (version, _, data) in versions:
        packages.append(os.path.join(workdir, "v%s.zip" % version))
        with open(packages[-1], "wb") as f:
            f.write(data)
    patch_file = os.path.join(workdir, "p.mvpatch")
    subprocess.run([_cli(), "make-patch", packages[0], packages[1], patch_file, "--from", "1.0.0", "--to",
                    "2.0.0"], check=True, stdout=subprocess.DEVNULL)
    with open(patch_file, "rb") as f:
        patch = f.read()

    server = PackageServer()
    row = Row("kill during a patch upgrade", "old or new tree after the kill, never a mix; upgrade again completes")
    landed = {"apply": 0, "swap": 0, "after": 0}
    try:
        # The kill moment is drawn over the application and the swap; how long the
        # application takes depends on the machine's load, so the window follows where the
        # kills land.
        low, high = 0.0, 0.4
        attempt = 0
        # Runs go on until a kill has fallen at or after the swap too, within a bound.
        while (row.runs < runs or landed["apply"] == row.runs) and attempt < 4 * runs:
            attempt += 1
            session = Session(os.path.join(workdir, "patch-%02d" % attempt), server)
            try:
                problems, where = _kill_once(session, server, versions, patch, rng.uniform(low, high))
            except CampaignError as e:
                problems, where = [str(e)], "swap"
            shutil.rmtree(session.folder, ignore_errors=True)
            landed[where] += 1
            if where == "apply":
                low, high = high, min(high * 2, 5.0)
            elif where == "after":
                low, high = low / 2, (low + high) / 2
            row.record(not problems, "; ".join(problems) or None)
    finally:
        server.close()
    row.note("kills during the application %(apply)d, the swap %(swap)d, after it %(after)d" % landed)
    return [row]

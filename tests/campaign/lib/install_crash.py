"""Crash during installation: version 1 of a product is installed, version 2 is downloaded and its
extraction over version 1 is cut by SIGKILL; the web host is started again and installs version 2.
Goal: the second installation completes, and at no point does the stamp name a version whose
files are not all there."""
import http.client
import os
import random
import shutil
import threading
import time

from lib import fixtures
from lib.package_server import PackageServer
from lib.report import Row
from lib.session import Session
from lib.webhost import CampaignError

ID = "crash_product"
TARGET = "CrashProduct"



def _serve_version(server, version, data):
    path = "pkg/%s-%s.zip" % (ID, version)
    server.files[path] = data
    server.files["manifest.json"] = fixtures.catalogue(
        [fixtures.component(ID, server.url(path), data, TARGET, version=version)])


def _install(host):
    host.ok("StartDownloads", [ID])
    host.wait_job(ID, lambda j: j["status"] in ("done", "error"), timeout=120)
    return host.call("InstallComponent", ID, timeout=300)


def _install_until_killed(host):
    try:
        host.call("InstallComponent", ID, timeout=300)
    except (OSError, http.client.HTTPException):
        pass  # the kill cuts the call


def _crash_once(session, server, versions, delay):
    """One run, killed `delay` seconds after the installation began; gives a list of problems
    (empty when the goal held) and where the kill fell: "early" (before a file of the new version
    was written), "mid" or "late" (after the last one)."""
    (v1, files1, zip1), (v2, files2, zip2) = versions
    folder = os.path.join(session.root, TARGET)
    _serve_version(server, v1, zip1)
    host = session.start()
    try:
        _, error = _install(host)
        if error or fixtures.installed_stamp(folder) != v1:
            return ["installing %s: %s" % (v1, error)], True
        _serve_version(server, v2, zip2)
        host.ok("LoadManifestFromURL", server.url("manifest.json"))
        host.ok("StartDownloads", [ID])
        host.wait_job(ID, lambda j: j["status"] == "done", timeout=120)
        caller = threading.Thread(target=_install_until_killed, args=(host,), daemon=True)
        caller.start()
        host.wait_job(ID, lambda j: j["status"] == "installing", timeout=60, poll=0.005)
        time.sleep(delay)
    finally:
        host.kill()
    problems = []
    not_yet = len(fixtures.files_match(folder, files2))
    where = "early" if not_yet == len(files2) else "late" if not_yet == 0 else "mid"
    # Without a stamp the folder counts as needing an update; a stamp must match its files.
    stamp = fixtures.installed_stamp(folder)
    if stamp == v1 and fixtures.files_match(folder, files1):
        problems.append("after the kill the stamp names %s but %d of its %d files are not its own"
                        % (v1, len(fixtures.files_match(folder, files1)), len(files1)))
    elif stamp == v2 and fixtures.files_match(folder, files2):
        problems.append("after the kill the stamp names %s before its files are all there" % v2)
    elif stamp not in ("", v1, v2):
        problems.append("after the kill the stamp names %r" % stamp)
    host = session.start()
    try:
        _, error = _install(host)
    finally:
        host.stop()
    if error:
        problems.append("second installation: %s" % error)
    elif fixtures.installed_stamp(folder) != v2 or fixtures.files_match(folder, files2):
        problems.append("second installation left stamp %r and %d wrong files"
                        % (fixtures.installed_stamp(folder), len(fixtures.files_match(folder, files2))))
    return problems, where


def run(workdir, full):
    runs = 20 if full else 2
    rng = random.Random(2468)
    versions = []
    for n, version in ((1, "1.0.0"), (2, "2.0.0")):
        files = fixtures.random_files(16 * 1024 * 1024, 256, seed=100 + n, prefix="app")
        if n == 2:
            files["app/added-in-2.bin"] = b"new in version 2"
        versions.append((version, files, fixtures.zip_stored(files)))
    server = PackageServer()
    row = Row("crash during installation", "reinstall completes; stamp never ahead of or behind its files")
    missed = 0
    attempt = 0
    try:
        # A kill that falls before or after the extraction proves nothing: it is tried again,
        # with the window of kill moments moved towards the extraction (how long the steps
        # before it take depends on the machine's load).
        low, high = 0.0, 0.12
        while row.runs < runs and attempt < 5 * runs + 5:
            session = Session(os.path.join(workdir, "crash-%02d" % attempt), server)
            attempt += 1
            try:
                problems, where = _crash_once(session, server, versions, rng.uniform(low, high))
            except CampaignError as e:
                problems, where = [str(e)], "mid"
            shutil.rmtree(session.folder, ignore_errors=True)
            if where != "mid" and not problems:
                missed += 1
                if where == "early":
                    low, high = high, min(high * 2, 5.0)
                else:
                    low, high = low / 2, (low + high) / 2
                continue
            row.record(not problems, "; ".join(problems) or None)
    finally:
        server.close()
    if missed:
        row.note("%d kills fell outside the extraction and were tried again" % missed)
    return [row]

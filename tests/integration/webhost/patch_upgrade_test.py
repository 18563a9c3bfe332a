#!/usr/bin/env python3
"""Upgrades by content patch through the web host as the page drives them (UpgradeProduct),
each case ending with the right tree and the right stamp: the patch's own tree when it was
used, else the full package's upgrade. Patches are made by the command line's make-patch.

Arguments: the web host, then the command-line program."""
import hashlib
import io
import json
import os
import random
import shutil
import subprocess
import sys
import tempfile
import time
import unittest
import zipfile

sys.dont_write_bytecode = True  # keep the checkout clean
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
from webhost_client import WebHost, home_environment  # noqa: E402
from range_server import RangeServer  # noqa: E402

BINARY = os.path.abspath(sys.argv.pop(1) if len(sys.argv) > 1 else "build/src/webhost/morvelant-downloader-web")
CLI = os.path.abspath(sys.argv.pop(1) if len(sys.argv) > 1 else "build/src/cli/morvelant-downloader-cli")
ID = "jdk_kit"
TARGET = "JDK"

rng = random.Random(7)
BIG = bytes(rng.getrandbits(8) for _ in range(200000))
ADDED = bytes(rng.getrandbits(8) for _ in range(50000))
OLD = {"bin/java": (BIG, 0o755), "lib/same.txt": (b"same in both", 0o644), "lib/removed.txt": (b"gone", 0o644),
       "conf/run.sh": (b"echo", 0o644), "empty.txt": (b"", 0o644)}
NEW = {"bin/java": (BIG[:1000] + b"CHANG" + BIG[1005:], 0o755), "lib/same.txt": (b"same in both", 0o644),
       "lib/moved.txt": (b"gone", 0o644), "conf/run.sh": (b"echo", 0o755), "empty.txt": (b"", 0o644),
       "lib/added.bin": (ADDED, 0o644)}


def make_zip(files):
    buf = io.BytesIO()
    with zipfile.ZipFile(buf, "w", zipfile.ZIP_DEFLATED) as z:
        for name, (data, mode) in files.items():
            info = zipfile.ZipInfo(name)
            info.create_system = 3
            info.external_attr = (0o100000 | mode) << 16
            z.writestr(info, data)
    return buf.getvalue()


def tree_of(folder):
    """Every file below folder with its permission bits and digest, the stamp aside."""
    out = {}
    for dirpath, dirnames, filenames in os.walk(folder):
        for d in dirnames:
            out[os.path.relpath(os.path.join(dirpath, d), folder)] = "<dir>"
        for f in filenames:
            path = os.path.join(dirpath, f)
            rel = os.path.relpath(path, folder)
            if rel == ".mv_installed_version":
                continue
            with open(path, "rb") as fh:
                out[rel] = "%o %s" % (os.stat(path).st_mode & 0o777, hashlib.sha256(fh.read()).hexdigest())
    return out


class PatchUpgrade(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="mv-patch-upgrade-")
        cls.server = RangeServer()
        for name, files in (("v1", OLD), ("v2", NEW), ("v0", {"bin/java": (b"ancient", 0o755)})):
            cls.server.files["/%s.zip" % name] = make_zip(files)
        for old, frm in (("v1", "1.0"), ("v0", "0.9")):
            cls.make_patch(old, frm, "/p-%s.mvpatch" % frm)
        # A bad patch: one byte of the new file, which zstd keeps as it is, flipped.
        good = cls.server.files["/p-1.0.mvpatch"]
        at = good.find(ADDED[20000:20064])
        assert at >= 0, "the new file is not stored as it is"
        cls.server.files["/p-bad.mvpatch"] = good[:at + 10] + bytes([good[at + 10] ^ 0x5A]) + good[at + 11:]
        home = os.path.join(cls.tmp, "home")
        os.mkdir(home)
        cls.host = WebHost(BINARY, env=home_environment(BINARY, home), cwd=home)
        cls.fresh = tree_of(cls.upgrade_in("ref-fresh", []))
        cls.by_package = tree_of(cls.upgrade_in("ref-over", [], first="1.0"))

    @classmethod
    def tearDownClass(cls):
        cls.host.stop()
        cls.server.stop()
        shutil.rmtree(cls.tmp)

    @classmethod
    def make_patch(cls, old, frm, path):
        out = os.path.join(cls.tmp, path.strip("/"))
        paths = []
        for name in (old, "v2"):
            paths.append(os.path.join(cls.tmp, name + ".zip"))
            with open(paths[-1], "wb") as f:
                f.write(cls.server.files["/%s.zip" % name])
        subprocess.run([CLI, "make-patch", paths[0], paths[1], out, "--from", frm, "--to", "2.0"], check=True,
                       stdout=subprocess.DEVNULL)
        with open(out, "rb") as f:
            cls.server.files[path] = f.read()

    @classmethod
    def serve(cls, version, patches):
        package = cls.server.files["/v%s.zip" % version[0]]
        entry = {"id": ID, "name": "JDK", "category": "tool", "platforms": ["windows-x64"], "version": version,
                 "url": cls.server.url("/v%s.zip" % version[0]), "md5": hashlib.md5(package).hexdigest(),
                 "size": len(package), "install": {"type": "unzip"}, "target_dir": TARGET}
        if patches:
            entry["patches"] = [{"from": frm, "url": cls.server.url(path), "size": len(cls.server.files[path]),
                                 "sha256": hashlib.sha256(cls.server.files[path]).hexdigest()}
                                for frm, path in patches]
        cls.server.files["/catalogue.json"] = json.dumps(
            {"manifest_version": 1, "components": [entry], "suites": []}).encode()
        cls.ok("LoadManifestFromURL", cls.server.url("/catalogue.json"))

    @classmethod
    def ok(cls, op, *args):
        status, answer = cls.host.call(op, *args)
        assert status == 200 and "error" not in answer, "%s: %s" % (op, answer)
        return answer.get("result")

    @classmethod
    def upgrade(cls, op="UpgradeProduct"):
        """UpgradeProduct (or StartDownloads) to its end; gives the job's last row."""
        cls.ok(op, ID if op == "UpgradeProduct" else [ID])
        # An upgrade's row passes through "done" between the download and its installation.
        ends = ("installed", "error") if op == "UpgradeProduct" else ("installed", "error", "done")
        deadline = time.monotonic() + 60
        while time.monotonic() < deadline:
            jobs = cls.ok("GetJobStates")
            if jobs and jobs[0]["status"] in ends:
                return jobs[0]
            time.sleep(0.05)
        raise AssertionError("the upgrade did not end: %s" % jobs)

    @classmethod
    def upgrade_in(cls, name, patches, first=None, between=None, op="UpgradeProduct"):
        """A root of its own with version `first` installed (if any), `between` done to it,
        then the upgrade to 2.0. Gives the product folder."""
        root = os.path.join(cls.tmp, name)
        cls.ok("SetInstallRoot", root)
        if first:
            cls.serve(first, [])
            assert cls.upgrade()["status"] == "installed"
        if between:
            between(root)
        cls.serve("2.0", patches)
        row = cls.upgrade(op)
        assert row["status"] == "installed", row
        return os.path.join(root, TARGET)

    def test_upgrade_ends_with_the_new_tree_and_stamp(self):
        product = lambda root: os.path.join(root, TARGET)  # noqa: E731

        def edit(root):
            with open(os.path.join(product(root), "bin/java"), "wb") as f:
                f.write(b"edited by the user")

        def scratch_left(root):
            os.makedirs(os.path.join(root, ".JDK.mvpatch-new", "bin"))

        def old_aside(root):
            os.remove(os.path.join(product(root), ".mv_installed_version"))
            os.rename(product(root), os.path.join(root, ".JDK.mvpatch-old"))
            shutil.copytree(os.path.join(root, ".JDK.mvpatch-old"), os.path.join(root, ".JDK.mvpatch-new"))

        def cut(root):
            self.server.cut["/p-1.0.mvpatch"] = 5000

        good = [("1.0", "/p-1.0.mvpatch")]
        cases = [
            # name, before the upgrade, patches, the patch asked for, whether it is used
            ("a good patch", None, good, "/p-1.0.mvpatch", True),
            ("a good patch, the download started from the list", None, good, "/p-1.0.mvpatch", True),
            ("an installed file changed by the user", edit, good, "/p-1.0.mvpatch", False),
            ("the patch's download cut off and resumed", cut, good, "/p-1.0.mvpatch", True),
            ("a patch that makes a wrong file", None, [("1.0", "/p-bad.mvpatch")], "/p-bad.mvpatch", False),
            ("several from versions", None, [("0.9", "/p-0.9.mvpatch")] + good, "/p-1.0.mvpatch", True),
            ("a kill left a scratch tree", scratch_left, good, "/p-1.0.mvpatch", True),
            ("a kill left the old tree aside", old_aside, good, None, False),
        ]
        for n, (name, before, patches, asked, used) in enumerate(cases):
            with self.subTest(name):
                self.server.requests.clear()
                events = self.host.open_event_stream()
                try:
                    op = "StartDownloads" if "from the list" in name else "UpgradeProduct"
                    folder = self.upgrade_in("root-%d" % n, patches, first="1.0", between=before, op=op)
                    if used:
                        self.assertTrue(events.wait_for("下载增量包".encode(), timeout=10))
                finally:
                    events.close()
                self.assertEqual(tree_of(folder), self.fresh if used else self.by_package)
                with open(os.path.join(folder, ".mv_installed_version")) as f:
                    self.assertEqual(f.read(), "2.0\n")
                root = os.path.dirname(folder)
                self.assertEqual(sorted(n for n in os.listdir(root) if n.startswith(".JDK")), [])
                self.assertEqual(self.server.fetched("/v2.zip") > 0, not used)
                if asked:
                    self.assertGreater(self.server.fetched(asked), 0)
                self.assertEqual(self.server.fetched("/p-0.9.mvpatch"), 0)
                cache = os.listdir(os.path.join(root, "Downloader", "cache"))
                self.assertEqual([c for c in cache if c.endswith(".mvpatch")], [])
                if name.startswith("the patch's download cut"):
                    self.assertIn(("/p-1.0.mvpatch", "bytes=5000-"), self.server.requests)


if __name__ == "__main__":
    unittest.main(verbosity=2)

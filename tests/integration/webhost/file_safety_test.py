#!/usr/bin/env python3
"""Files on disk that must not be turned against the user, through the loopback web host as
the page drives it. The host runs as an unprivileged user, so that permissions count.

The Windows host (a .exe) runs as the caller under the command prefix in MV_WEBHOST_PREFIX
(e.g. "wine"), paths reaching it through Wine's Z: drive; the cases about POSIX owners,
permission bits and symbolic links skip there."""
import hashlib
import io
import json
import os
import shutil
import stat
import subprocess
import sys
import tempfile
import time
import unittest
import zipfile

sys.dont_write_bytecode = True  # keep the checkout clean
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
from webhost_client import WebHost, home_environment, windows_path  # noqa: E402
from range_server import RangeServer  # noqa: E402

BINARY = os.path.abspath(sys.argv.pop(1) if len(sys.argv) > 1 else "build/src/webhost/morvelant-downloader-web")
USER_ID = 65534  # nobody
ATTACKER_ID = 65533  # another user of the same machine
WINDOWS_HOST = BINARY.endswith(".exe")
UNIX_ONLY = "POSIX owners, permission bits and symbolic links (Wine follows Unix links as plain files)"


def host_path(path):
    """A path as the host takes it: through Wine's Z: drive, the Unix root, for the Windows host."""
    return windows_path(path) if WINDOWS_HOST else path

READ_ONLY_FILES = {"bin/run.sh": b"#!/bin/sh\necho run\n", "legal/LICENSE": b"license text\n"}


def read_only_zip():
    """A zip whose files carry mode 0444, as JDK legal files or read-only DOS entries do."""
    buf = io.BytesIO()
    with zipfile.ZipFile(buf, "w") as z:
        for name, data in READ_ONLY_FILES.items():
            info = zipfile.ZipInfo(name)
            info.create_system = 3
            info.external_attr = 0o100444 << 16
            z.writestr(info, data)
    return buf.getvalue()


class FileSafety(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="mv-file-safety-")
        os.chmod(self.tmp, 0o755)
        self.home = os.path.join(self.tmp, "home")
        os.mkdir(self.home)
        if not WINDOWS_HOST:
            os.chown(self.home, USER_ID, USER_ID)
        self.root = os.path.join(self.home, "Morvelant")
        package = read_only_zip()
        self.server = RangeServer({"/pkg.zip": package})
        catalogue = {
            "manifest_version": 1,
            "components": [{
                "id": "tool", "name": "Tool", "category": "center", "platforms": ["windows-x64"],
                "version": "1.0", "url": self.server.url("/pkg.zip"),
                "md5": hashlib.md5(package).hexdigest(), "size": len(package),
                "install": {"type": "unzip"}, "target_dir": "Tool", "depends_on": [],
            }],
            "suites": [],
        }
        self.server.files["/catalogue.json"] = json.dumps(catalogue).encode()
        env = home_environment(BINARY, self.home)
        env.pop("XDG_RUNTIME_DIR", None)
        # The Windows host runs as the caller under MV_WEBHOST_PREFIX.
        prefix = None if WINDOWS_HOST else ["setpriv", "--reuid=%d" % USER_ID, "--regid=%d" % USER_ID,
                                            "--clear-groups"]
        try:
            self.host = WebHost(BINARY, env=env, prefix=prefix, cwd=self.home)
        except BaseException:
            self.server.stop()
            shutil.rmtree(self.tmp)
            raise

    def tearDown(self):
        self.host.stop()
        self.server.stop()
        for dirpath, dirnames, _ in os.walk(self.tmp):
            for d in dirnames:
                p = os.path.join(dirpath, d)
                if not os.path.islink(p):
                    os.chmod(p, 0o755)
        shutil.rmtree(self.tmp)

    def call(self, op, *args):
        status, answer = self.host.call(op, *args)
        self.assertEqual(status, 200, answer)
        return answer

    def ok(self, op, *args):
        answer = self.call(op, *args)
        self.assertNotIn("error", answer, "%s: %s" % (op, answer))
        return answer.get("result")

    def download(self):
        self.ok("StartDownloads", ["tool"])
        deadline = time.monotonic() + 30
        while time.monotonic() < deadline:
            jobs = self.ok("GetJobStates")
            if jobs and all(j["status"] in ("done", "error") for j in jobs):
                break
            time.sleep(0.05)
        self.assertEqual([j["status"] for j in jobs], ["done"], jobs)

    def start(self):
        self.ok("SetInstallRoot", host_path(self.root))
        self.ok("LoadManifestFromURL", self.server.url("/catalogue.json"))

    def cache_file(self):
        cache = os.path.join(self.root, "Downloader", "cache")
        names = [n for n in os.listdir(cache) if n.startswith("tool")]
        self.assertEqual(len(names), 1, names)
        return os.path.join(cache, names[0])

    def test_installing_again_over_read_only_files(self):
        self.start()
        for round in range(2):
            with self.subTest(round=round):
                self.download()
                report = self.ok("InstallComponent", "tool")
                self.assertTrue(report["ok"], report)
                for name, data in READ_ONLY_FILES.items():
                    path = os.path.join(self.root, "Tool", name)
                    with open(path, "rb") as f:
                        self.assertEqual(f.read(), data)
                    if not WINDOWS_HOST:  # no permission bits on Windows
                        self.assertEqual(os.stat(path).st_mode & 0o777, 0o444)

    @unittest.skipIf(WINDOWS_HOST, UNIX_ONLY)
    def test_links_planted_under_the_root_are_not_followed(self):
        self.start()
        self.download()
        victim = os.path.join(self.home, "victim.txt")
        with open(victim, "w") as f:
            f.write("victim")
        os.chown(victim, USER_ID, USER_ID)
        # The cached package and an installed file replaced by links to the user's own file.
        cache = self.cache_file()
        os.unlink(cache)
        os.symlink(victim, cache)
        target = os.path.join(self.root, "Tool", "bin")
        os.makedirs(target)
        for folder in (os.path.dirname(target), target):
            os.chown(folder, USER_ID, USER_ID)
        os.symlink(victim, os.path.join(target, "run.sh"))
        self.download()
        report = self.ok("InstallComponent", "tool")
        self.assertTrue(report["ok"], report)
        with open(victim) as f:
            self.assertEqual(f.read(), "victim")
        for path in (cache, os.path.join(target, "run.sh")):
            self.assertFalse(os.path.islink(path), path)
        with open(os.path.join(target, "run.sh"), "rb") as f:
            self.assertEqual(f.read(), READ_ONLY_FILES["bin/run.sh"])

    @unittest.skipIf(WINDOWS_HOST, UNIX_ONLY)
    def test_roots_other_users_could_change_are_refused(self):
        shared = os.path.join(self.tmp, "shared")
        os.mkdir(shared)
        os.chmod(shared, 0o777)  # writable by all, no sticky bit
        theirs = os.path.join(self.tmp, "theirs")
        os.mkdir(theirs)  # the administrator's
        cases = [
            (os.path.join(shared, "Morvelant"),
             "安装目录不安全：%s 允许其他用户写入，其他用户可借此篡改安装内容；请换一个只有自己能写入的文件夹" % shared),
            (theirs, "安装目录不安全：%s 属于其他用户，其他用户可借此篡改安装内容；请换一个属于自己的文件夹" % theirs),
        ]
        for root, message in cases:
            with self.subTest(root=root):
                self.assertEqual(self.call("SetInstallRoot", root)["error"], message)
                self.assertEqual(self.ok("GetInstallRoot"), "")
        self.ok("SetInstallRoot", self.root)

    @unittest.skipIf(WINDOWS_HOST, UNIX_ONLY)
    def test_a_fifo_planted_as_the_root_lock_is_refused_at_once(self):
        self.start()
        own = os.path.join(self.root, "Downloader")
        os.chmod(own, 0o777)  # opened to all by some earlier mistake
        lock = os.path.join(own, ".lock")
        subprocess.run(["setpriv", "--reuid=%d" % ATTACKER_ID, "--regid=%d" % ATTACKER_ID, "--clear-groups",
                        "sh", "-c", 'rm -f "$1" && mkfifo -m 666 "$1"', "sh", lock], check=True)
        self.assertTrue(stat.S_ISFIFO(os.lstat(lock).st_mode))
        refusal = "%s 不是普通文件，不能用作锁文件；请删除它后再试" % lock
        # Each call answers at once, the second as well as the first: none is left holding
        # a lane or the lock's mutex on an open that waits for a writer.
        for _ in range(2):
            status, answer = self.host.call("UninstallProduct", "tool", timeout=10)
            self.assertEqual(status, 200, answer)
            self.assertIn(refusal, answer.get("error", ""))
        self.ok("StartDownloads", ["tool"])
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline:
            jobs = self.ok("GetJobStates")
            if jobs and jobs[0]["status"] == "error":
                break
            time.sleep(0.05)
        self.assertEqual(jobs[0]["status"], "error", jobs)
        self.assertIn(refusal, jobs[0]["message"])
        # The root is not taken again while others may write its Downloader folder.
        self.assertEqual(
            self.call("SetInstallRoot", self.root)["error"],
            "安装目录不安全：%s 允许其他用户写入，其他用户可借此篡改安装内容；请换一个只有自己能写入的文件夹" % own)

    def test_only_disk_image_folders_are_remembered(self):
        self.ok("SetInstallRoot", host_path(self.root))
        self.assertEqual(self.call("RememberDeveloperDiskImageDir", host_path(self.home))["error"],
                         "请选择名为 DeveloperDiskImage 的文件夹（或包含该文件夹的上级目录）")
        images = os.path.join(self.root, "Images", "DeveloperDiskImage")
        os.makedirs(images)
        self.ok("RememberDeveloperDiskImageDir", host_path(images))


if __name__ == "__main__":
    unittest.main()

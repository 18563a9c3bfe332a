#!/usr/bin/env python3
"""The web host with trusted catalogue keys given at run time (MV_CATALOGUE_KEYS): catalogues
signed with the real minisign program, loaded from a loopback address and from a file, load
or fail with "清单签名无效：<reason>"; AppInfo says whether catalogues are verified; the last
accepted time lies in the state folder beside the page's local settings.

Also run against the Windows host under Wine (MV_WEBHOST_PREFIX), the signing done here by the
Linux minisign."""
import functools
import hashlib
import http.server
import json
import os
import shlex
import shutil
import subprocess
import sys
import tempfile
import threading
import unittest

sys.dont_write_bytecode = True  # keep the checkout clean
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
from webhost_client import WebHost, home_environment, is_windows_host, windows_path  # noqa: E402

BINARY = sys.argv.pop(1) if len(sys.argv) > 1 else "build/src/webhost/morvelant-downloader-web"
NEWER = "2026-12-01T00:00:00Z"
OLDER = "2026-11-01T00:00:00Z"
REFUSED = "清单签名无效："


def minisign(*args):
    subprocess.run(["minisign", *args], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)


@functools.cache
def wine_state_folder():
    """Wine gives every program its prefix's own profile folders, whatever LOCALAPPDATA says
    outside, so a Windows host keeps its state in the prefix's %LOCALAPPDATA%."""
    wine = shlex.split(os.environ.get("MV_WEBHOST_PREFIX", "wine"))
    local = subprocess.run(wine + ["cmd", "/c", "echo %LOCALAPPDATA%"], check=True, capture_output=True,
                           text=True).stdout.strip()
    unix = subprocess.run(["winepath", "-u", local], check=True, capture_output=True, text=True).stdout.strip()
    return os.path.join(unix, "MorvelantDownloader")


class Host(WebHost):
    """A host in a home folder of its own (a machine that has accepted nothing yet)."""

    def __init__(self, keys):
        self.home = tempfile.TemporaryDirectory(prefix="mv-signed-")
        self.forget_accepted()
        extra = {"MV_CATALOGUE_KEYS": keys} if keys is not None else {}
        env = home_environment(BINARY, self.home.name, extra)
        if keys is None:
            env.pop("MV_CATALOGUE_KEYS", None)
        try:
            super().__init__(BINARY, env=env, timeout=30)
        except BaseException:
            self.home.cleanup()
            raise

    def state_file(self):
        if is_windows_host(BINARY):
            return os.path.join(wine_state_folder(), "catalogue-accepted.json")
        return os.path.join(self.home.name, "data", "morvelant-downloader", "catalogue-accepted.json")

    def forget_accepted(self):
        """Under Wine the state folder is shared by every host: each starts and ends without one."""
        if is_windows_host(BINARY) and os.path.exists(self.state_file()):
            os.remove(self.state_file())

    def stop(self):
        super().stop()
        self.forget_accepted()
        self.home.cleanup()


@unittest.skipUnless(shutil.which("minisign"), "minisign is not installed")
class SignedCatalogueTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.TemporaryDirectory(prefix="mv-signed-www-")
        cls.www = cls.dir.name
        for name in ("a", "b", "other"):
            minisign("-G", "-W", "-p", cls.path(name + ".pub"), "-s", cls.path(name + ".key"))
        with open(cls.path("tool.zip"), "wb") as f:
            f.write(b"PK\x05\x06" + b"\0" * 18)  # an empty zip: never downloaded here
        class Quiet(http.server.SimpleHTTPRequestHandler):
            def log_message(self, *args):
                pass

        handler = functools.partial(Quiet, directory=cls.www)
        cls.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
        threading.Thread(target=cls.server.serve_forever, daemon=True).start()
        cls.keys = "%s;%s" % (cls.public_key("a"), cls.public_key("b"))

    @classmethod
    def tearDownClass(cls):
        cls.server.shutdown()
        cls.server.server_close()
        cls.dir.cleanup()

    @classmethod
    def path(cls, name):
        return os.path.join(cls.www, name)

    @classmethod
    def public_key(cls, name):
        with open(cls.path(name + ".pub")) as f:
            return f.read().split("\n")[1]

    def host_path(self, name):
        """A file of the served folder as the host names it."""
        path = self.path(name)
        return windows_path(path) if is_windows_host(BINARY) else path

    def url(self):
        return "http://127.0.0.1:%d/manifest.json" % self.server.server_address[1]

    def write_catalogue(self, updated_at, md5=True, sha256=True, url=None):
        with open(self.path("tool.zip"), "rb") as f:
            package = f.read()
        component = {"id": "tool", "name": "工具", "category": "tool", "platforms": ["windows-x64"],
                     "version": "1.0", "url": url or self.url().replace("manifest.json", "tool.zip"),
                     "md5": hashlib.md5(package).hexdigest() if md5 else "", "size": 22,
                     "install": {"type": "unzip"}, "target_dir": "Tool"}
        if sha256:
            component["sha256"] = hashlib.sha256(package).hexdigest()
        doc = {"manifest_version": 1, "updated_at": updated_at, "components": [component], "suites": []}
        with open(self.path("manifest.json"), "w") as f:
            json.dump(doc, f, ensure_ascii=False)

    def sign(self, key, comment, legacy=False):
        minisign("-S", "-s", self.path(key + ".key"), "-m", self.path("manifest.json"), "-t", comment,
                 *(["-l"] if legacy else []))

    def signed(self, updated_at, key="a"):
        self.write_catalogue(updated_at)
        self.sign(key, "updated_at=" + updated_at)

    def edit(self, name, old, new):
        with open(self.path(name), "rb") as f:
            data = f.read()
        self.assertIn(old, data)
        with open(self.path(name), "wb") as f:
            f.write(data.replace(old, new, 1))

    def test_signatures_decide_whether_a_catalogue_loads(self):
        def accepted_newer_first(host):
            self.signed(NEWER)
            self.assertIn("result", host.call("LoadManifestFromURL", self.url())[1])
            self.signed(OLDER)

        def accepted_then_other_bytes(host):
            self.signed(NEWER)
            self.assertIn("result", host.call("LoadManifestFromURL", self.url())[1])
            self.edit("manifest.json", b'"version": "1.0"', b'"version": "0.9"')
            self.sign("a", "updated_at=" + NEWER)

        cases = [
            ("good signature", lambda host: self.signed(NEWER), None),
            ("legacy signature of the bytes themselves",
             lambda host: (self.write_catalogue(NEWER), self.sign("a", "updated_at=" + NEWER, legacy=True)), None),
            ("second of two keys", lambda host: self.signed(NEWER, key="b"), None),
            ("one byte changed",
             lambda host: (self.signed(NEWER), self.edit("manifest.json", b'"version": "1.0"', b'"version": "1.1"')),
             "签名与清单内容不符"),
            ("another key", lambda host: self.signed(NEWER, key="other"), "签名所用的密钥不受信任"),
            ("trusted comment changed",
             lambda host: (self.signed(OLDER), self.edit("manifest.json.minisig", OLDER.encode(), NEWER.encode())),
             "可信注释的签名无效"),
            ("missing signature", lambda host: self.write_catalogue(NEWER), "无法读取签名文件"),
            ("older than the one accepted", accepted_newer_first, "早于本机已接受的清单"),
            ("package with MD5 alone",
             lambda host: (self.write_catalogue(NEWER, sha256=False), self.sign("a", "updated_at=" + NEWER)),
             '组件 "tool" 没有 SHA-256 校验值'),
            ("package without a digest",
             lambda host: (self.write_catalogue(NEWER, md5=False, sha256=False), self.sign("a", "updated_at=" + NEWER)),
             '组件 "tool" 没有 SHA-256 校验值'),
            ("package on a placeholder host",
             lambda host: (self.write_catalogue(NEWER, url="https://dl.EXAMPLE.invalid/tool.zip"),
                           self.sign("a", "updated_at=" + NEWER)),
             "的下载地址是示例占位地址"),
            ("a time that is no time", lambda host: self.signed("9999-99-99T99:99:99Z"), "不是 YYYY-MM-DDTHH:MM:SSZ"),
            ("other bytes at the time of the one accepted", accepted_then_other_bytes, "但内容不同"),
        ]
        for name, prepare, refusal in cases:
            with self.subTest(name):
                if os.path.exists(self.path("manifest.json.minisig")):
                    os.remove(self.path("manifest.json.minisig"))
                host = Host(self.keys)
                try:
                    prepare(host)
                    for op, source in (("LoadManifestFromURL", self.url()),
                                       ("LoadManifestFromFile", self.host_path("manifest.json"))):
                        before = host.call("GetManifestSource")[1]["result"]
                        status, body = host.call(op, source)
                        self.assertEqual(status, 200)
                        if refusal is None:
                            self.assertIn("result", body, "%s: %s" % (op, body))
                            self.assertEqual(host.call("GetManifestSource")[1]["result"], source)
                        else:
                            self.assertTrue(body.get("error", "").startswith(REFUSED), "%s: %s" % (op, body))
                            self.assertIn(refusal, body["error"])
                            # A refused catalogue replaces nothing.
                            self.assertEqual(host.call("GetManifestSource")[1]["result"], before)
                finally:
                    host.stop()

    def test_app_info_says_whether_catalogues_are_verified(self):
        for keys, want in ((self.keys, "true"), (None, "false")):
            with self.subTest(want):
                host = Host(keys)
                try:
                    self.assertEqual(host.call("AppInfo")[1]["result"]["catalogue_verified"], want)
                finally:
                    host.stop()

    def test_accepted_time_is_recorded_in_the_state_folder(self):
        host = Host(self.keys)
        try:
            self.assertFalse(os.path.exists(host.state_file()))
            self.signed(NEWER)
            self.assertIn("result", host.call("LoadManifestFromFile", self.host_path("manifest.json"))[1])
            with open(self.path("manifest.json"), "rb") as f:
                digest = hashlib.sha256(f.read()).hexdigest()
            with open(host.state_file()) as f:
                self.assertEqual(json.load(f), {"updated_at": NEWER, "sha256": digest})
        finally:
            host.stop()


if __name__ == "__main__":
    unittest.main(verbosity=2)

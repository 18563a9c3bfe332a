#!/usr/bin/env python3
"""The built-in sample's iOS set through the loopback web host, as the page drives it: set the
root, start the downloads, follow the jobs, install in run order, and find everything on disk."""
import os
import sys
import tempfile
import time
import unittest

sys.dont_write_bytecode = True  # keep the checkout clean
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
from webhost_client import WebHost, home_environment  # noqa: E402

BINARY = sys.argv.pop(1) if len(sys.argv) > 1 else "build/src/webhost/morvelant-downloader-web"


class WebHostFlow(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory(prefix="mv-pipeline-web-")
        self.root = os.path.join(self.tmp.name, "Morvelant")
        try:
            self.host = WebHost(BINARY, env=home_environment(BINARY, self.tmp.name))
        except BaseException:
            self.tmp.cleanup()
            raise

    def tearDown(self):
        self.host.stop()
        self.tmp.cleanup()

    def call(self, op, *args):
        status, answer = self.host.call(op, *args)
        self.assertEqual(status, 200, answer)
        return answer

    def ok(self, op, *args):
        answer = self.call(op, *args)
        self.assertNotIn("error", answer, "%s: %s" % (op, answer))
        return answer["result"]

    def test_ios_set_downloads_and_installs(self):
        self.ok("SetInstallRoot", self.root)
        self.ok("LoadEmbeddedManifest")
        self.assertEqual(self.call("InstallComponent", "ios_console")["error"], "请先完成下载")

        self.ok("StartDownloads", ["offline-signed-ipa", "ios_disk_image", "ios_console"])
        deadline = time.monotonic() + 60
        while time.monotonic() < deadline:
            jobs = self.ok("GetJobStates")
            if all(j["status"] == "done" for j in jobs):
                break
            time.sleep(0.05)
        self.assertEqual([j["component_id"] for j in jobs], ["ios_console", "offline-signed-ipa", "ios_disk_image"])
        self.assertTrue(all(j["status"] == "done" for j in jobs), jobs)
        self.assertTrue(self.ok("AllDownloadsFinishedOK"))

        for job in jobs:
            report = self.ok("InstallComponent", job["component_id"])
            self.assertTrue(report["ok"], report)
        self.assertEqual({j["status"] for j in self.ok("GetJobStates")}, {"installed"})

        self.assertEqual(self.call("StartDownloads", ["ghost"])["error"], "没有可下载的组件")
        self.assertEqual(self.call("ResumeDownloads")["error"], "没有待下载项")

        ddi = os.path.join(self.root, "IosConsole", "config", "DeveloperDiskImage")
        for path in [os.path.join(self.root, "IosConsole", ".mv_installed_version"),
                     os.path.join(ddi, "ios_disk_image.placeholder.txt"),
                     os.path.join(ddi, ".mv_onesetup_stamp"),
                     os.path.join(self.root, "Resources", "OfflineSignedIpa", ".mv_installed_version"),
                     os.path.join(self.root, "IosConsole", "cache", "offline_signed_ipa", "placeholder",
                                  ".mv_onesetup_stamp")]:
            self.assertTrue(os.path.exists(path), path)


if __name__ == "__main__":
    unittest.main()

#!/usr/bin/env python3
"""The built-in sample's iOS set through the loopback web host, as the page drives it: set the
root, start the downloads, follow the jobs, install in run order, and find everything on disk."""
import http.client
import json
import os
import re
import signal
import subprocess
import sys
import tempfile
import time
import unittest

BINARY = sys.argv.pop(1) if len(sys.argv) > 1 else "build/src/webhost/morvelant-downloader-web"


class WebHostFlow(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory(prefix="mv-pipeline-web-")
        self.root = os.path.join(self.tmp.name, "Morvelant")
        env = dict(os.environ, HOME=self.tmp.name, XDG_DATA_HOME=os.path.join(self.tmp.name, "data"))
        self.proc = subprocess.Popen([BINARY, "--port", "0"], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                     env=env)
        line = self.proc.stdout.readline().decode()
        m = re.fullmatch(r"http://127\.0\.0\.1:(\d+)/#token=([0-9a-f]+)\n", line)
        self.assertIsNotNone(m, line)
        self.port, self.token = int(m.group(1)), m.group(2)

    def tearDown(self):
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
            try:
                self.proc.wait(10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        self.proc.stdout.close()
        self.tmp.cleanup()

    def call(self, op, *args):
        conn = http.client.HTTPConnection("127.0.0.1", self.port, timeout=30)
        body = json.dumps(list(args)).encode()
        conn.request("POST", "/api/call/" + op, body,
                     {"Content-Type": "application/json", "X-Bridge-Token": self.token,
                      "Host": "127.0.0.1:%d" % self.port})
        res = conn.getresponse()
        answer = json.loads(res.read())
        conn.close()
        self.assertEqual(res.status, 200, answer)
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

"""A campaign session: one HOME and one install root that outlive the web host processes
started on them, with the catalogue served by the loopback package server."""
import os

from lib.webhost import WebHost


class Session:
    def __init__(self, folder, server, root=None, tmpdir=None):
        self.folder = folder
        self.home = os.path.join(folder, "home")
        self.root = root or os.path.join(folder, "root")
        self.tmpdir = tmpdir
        self.server = server
        os.makedirs(self.home, exist_ok=True)

    def cache_file(self, name):
        return os.path.join(self.root, "Downloader", "cache", name)

    def start(self):
        host = WebHost(self.home, self.tmpdir)
        try:
            host.ok("SetInstallRoot", self.root)
            host.ok("LoadManifestFromURL", self.server.url("manifest.json"))
        except Exception:
            host.kill()
            raise
        return host

    def log_text(self):
        folder = os.path.join(self.root, "Downloader", "logs")
        text = ""
        for name in sorted(os.listdir(folder)) if os.path.isdir(folder) else []:
            with open(os.path.join(folder, name), encoding="utf-8", errors="replace") as f:
                text += f.read()
        return text

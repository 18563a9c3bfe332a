#!/usr/bin/env python3
"""Records a terminal session of the command-line install with its live bars.

    capture_session.py <morvelant-downloader-cli> <output file>

Serves a small catalogue of real zip packages on 127.0.0.1 at a limited rate (so that the
bars have time to move), runs the install of its suite inside `script` (a pseudo-terminal),
and writes the raw terminal output, escape sequences included, to the output file; `cat`
the file in a terminal to see the bars as they were drawn.
"""
import hashlib
import http.server
import io
import json
import os
import random
import shlex
import subprocess
import sys
import tempfile
import threading
import time
import zipfile

RATE = 6 << 20  # bytes per second per response
CHUNK = 64 << 10

PACKAGES = [  # id, name, category, target folder, payload bytes, depends on
    ("idea_kit", "IntelliJ IDEA", "ide", "IDEA", 9 << 20, []),
    ("android_console", "安卓中控", "center", "AndroidConsole", 6 << 20, []),
    ("firmware_flasher", "固件烧录工具", "tool", "FirmwareFlasher", 3 << 20, ["idea_kit"]),
]


def make_zip(payload_size, seed):
    rnd = random.Random(seed)
    buf = io.BytesIO()
    with zipfile.ZipFile(buf, "w", zipfile.ZIP_STORED) as z:
        z.writestr("README.txt", "demo package\n")
        z.writestr("data/payload.bin", rnd.randbytes(payload_size))
    return buf.getvalue()


class ThrottledHandler(http.server.BaseHTTPRequestHandler):
    files = {}

    def do_GET(self):
        body = self.files.get(self.path.lstrip("/"))
        if body is None:
            self.send_error(404)
            return
        self.send_response(200)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        for at in range(0, len(body), CHUNK):
            self.wfile.write(body[at:at + CHUNK])
            time.sleep(CHUNK / RATE)

    def log_message(self, *args):
        pass


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    cli, output = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), ThrottledHandler)
    base = f"http://127.0.0.1:{server.server_address[1]}/"
    components = []
    for seed, (cid, name, category, target, size, deps) in enumerate(PACKAGES):
        data = make_zip(size, seed)
        ThrottledHandler.files[f"{cid}.zip"] = data
        components.append({
            "id": cid, "name": name, "category": category, "platforms": ["windows-x64"], "version": "2026.1",
            "url": base + f"{cid}.zip", "md5": hashlib.md5(data).hexdigest(), "size": len(data),
            "install": {"type": "unzip"}, "target_dir": target, "depends_on": deps,
        })
    suite = {"id": "android-devkit", "name": "安卓开发套件", "business_lines": ["android"],
             "component_ids": [c["id"] for c in reversed(components)]}
    ThrottledHandler.files["manifest.json"] = json.dumps(
        {"manifest_version": 1, "components": components, "suites": [suite]}, ensure_ascii=False).encode()
    threading.Thread(target=server.serve_forever, daemon=True).start()

    with tempfile.TemporaryDirectory() as tmp:
        args = ["install", "android-devkit", "--root", os.path.join(tmp, "root"), "--catalog", base + "manifest.json"]
        shown = shlex.join(["morvelant-downloader-cli"] + args).replace(os.path.join(tmp, "root"), "/srv/morvelant")
        command = shlex.join([cli] + args)
        raw = os.path.join(tmp, "typescript")
        env = dict(os.environ, TERM="xterm-256color", COLUMNS="120", LINES="30")
        run = subprocess.run(["script", "-q", "-e", "-c", f"stty cols 120 rows 30; {command}", raw],
                             stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, env=env, timeout=120)
        server.shutdown()
        with open(raw, "rb") as f:
            lines = f.read().split(b"\n")
        # Drop script's own first and last lines, and show the temporary root as the one in
        # the command line above.
        session = b"\n".join(l for l in lines if not l.startswith((b"Script started", b"Script done")))
        session = session.replace(os.path.join(tmp, "root").encode(), b"/srv/morvelant")
    os.makedirs(os.path.dirname(output), exist_ok=True)
    with open(output, "wb") as f:
        f.write(f"$ {shown}\n".encode())
        f.write(session)
    print(f"{output}: exit status {run.returncode}")
    sys.exit(run.returncode)


if __name__ == "__main__":
    main()

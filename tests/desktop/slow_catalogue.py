#!/usr/bin/env python3
"""The vendor site for the README pictures, on loopback: the built-in catalogue with the iOS
console served from here at about 2 MiB/s, so that its row shows a speed and the time left.

Usage: slow_catalogue.py CATALOGUE CERT KEY SITE MARK
Serves on 127.0.0.1:443 over TLS; SITE is the address the catalogue names for the package.
MARK is written once the package has been flowing for two seconds."""
import hashlib
import http.server
import json
import ssl
import sys
import threading
import time

SIZE = 96 * 1024 * 1024
CHUNK = 64 * 1024
DELAY = 0.03  # about 2 MiB/s

catalogue_file, cert, key, site, mark = sys.argv[1:6]
package = (bytes(range(256)) * (SIZE // 256))
manifest = json.load(open(catalogue_file, encoding="utf-8"))
for c in manifest["components"]:
    if c["id"] == "ios_console":
        c["url"] = site.rstrip("/") + "/ios_console.zip"
        c["size"] = SIZE
        c["md5"] = hashlib.md5(package).hexdigest()
manifest_bytes = json.dumps(manifest, ensure_ascii=False).encode("utf-8")


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def do_GET(self):
        if self.path == "/manifest.json":
            self.send_response(200)
            self.send_header("Content-Type", "application/json")
            self.send_header("Content-Length", str(len(manifest_bytes)))
            self.end_headers()
            self.wfile.write(manifest_bytes)
            return
        if self.path != "/ios_console.zip":
            self.send_error(404)
            return
        self.send_response(200)
        self.send_header("Content-Length", str(SIZE))
        self.end_headers()
        started = time.monotonic()
        marked = False
        try:
            for at in range(0, SIZE, CHUNK):
                self.wfile.write(package[at:at + CHUNK])
                time.sleep(DELAY)
                if not marked and time.monotonic() - started >= 2:
                    open(mark, "w").close()
                    marked = True
        except (BrokenPipeError, ConnectionResetError):
            pass


server = http.server.ThreadingHTTPServer(("127.0.0.1", 443), Handler)
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(cert, key)
server.socket = context.wrap_socket(server.socket, server_side=True)
server.daemon_threads = True
print("ready", flush=True)
server.serve_forever()

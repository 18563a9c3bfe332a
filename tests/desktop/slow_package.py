#!/usr/bin/env python3
"""The IDEA package of the built-in catalogue, served on loopback at about 2 MiB/s, so that
its download row shows a speed and the time left (for the README pictures).

Usage: slow_package.py CATALOGUE CERT KEY MARK
Prints the package's host name, then "ready" once it serves on 127.0.0.1:443 over TLS.
MARK is created once the package has been flowing for two seconds. The bytes are not the
package: the picture is taken long before the download could be checked."""
import http.server
import json
import ssl
import sys
import time
import urllib.parse

CHUNK = 64 * 1024
DELAY = 0.03  # about 2 MiB/s

catalogue_file, cert, key, mark = sys.argv[1:5]
idea = next(c for c in json.load(open(catalogue_file, encoding="utf-8"))["components"] if c["id"] == "idea_kit")
address = urllib.parse.urlsplit(idea["url"])
size = int(idea["size"])
print(address.hostname, flush=True)
if len(sys.argv) > 5 and sys.argv[5] == "--host":
    sys.exit(0)


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def do_GET(self):
        if self.path != address.path:
            self.send_error(404)
            return
        self.send_response(200)
        self.send_header("Content-Length", str(size))
        self.end_headers()
        started = time.monotonic()
        marked = False
        chunk = bytes(range(256)) * (CHUNK // 256)
        try:
            for _ in range(0, size, CHUNK):
                self.wfile.write(chunk)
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

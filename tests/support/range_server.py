"""A loopback HTTP server of fixed bodies for the web host's tests: "Range: bytes=N-" gives a 206
(a 416 past the end). Each body carries a Last-Modified that changes with its bytes, as a static
file server's does, and an If-Range that differs from it gets the whole body. A path in `cut` is answered once with only its first `cut[path]` bytes
(the connection closes early). Every request's path and Range is kept in `requests`."""
import http.server
import re
import threading
import time
import zlib


def last_modified(body):
    """An HTTP date that names these bytes: another body gets another date."""
    return time.strftime("%a, %d %b %Y %H:%M:%S GMT", time.gmtime(1600000000 + zlib.crc32(body) % 100000000))


class RangeServer:
    def __init__(self, files=None):
        self.files = dict(files or {})
        self.cut, self.requests = {}, []
        outer = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def log_message(self, *args):
                pass

            def do_GET(self):
                outer.requests.append((self.path, self.headers.get("Range", "")))
                body = outer.files.get(self.path)
                if body is None:
                    self.send_response(404)
                    self.send_header("Content-Length", "0")
                    self.end_headers()
                    return
                start = 0
                stamp = last_modified(body)
                m = re.fullmatch(r"bytes=(\d+)-", self.headers.get("Range", ""))
                if_range = self.headers.get("If-Range", "")
                if m and (not if_range or if_range == stamp):
                    start = int(m.group(1))
                    if start >= len(body):
                        self.send_response(416)
                        self.send_header("Content-Range", "bytes */%d" % len(body))
                        self.send_header("Content-Length", "0")
                        self.end_headers()
                        return
                    self.send_response(206)
                    self.send_header("Content-Range", "bytes %d-%d/%d" % (start, len(body) - 1, len(body)))
                else:
                    self.send_response(200)
                self.send_header("Content-Length", str(len(body) - start))
                self.send_header("Last-Modified", stamp)
                self.end_headers()
                limit = outer.cut.pop(self.path, None)
                self.wfile.write(body[start:] if limit is None else body[start:start + limit])
                if limit is not None:
                    self.close_connection = True

        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.thread = threading.Thread(target=self.httpd.serve_forever, daemon=True)
        self.thread.start()

    def url(self, path):
        return "http://127.0.0.1:%d%s" % (self.httpd.server_address[1], path)

    def fetched(self, path):
        return sum(1 for p, _ in self.requests if p == path)

    def stop(self):
        self.httpd.shutdown()
        self.httpd.server_close()

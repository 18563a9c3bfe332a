"""A loopback HTTP/1.1 package server for the campaign: serves byte strings by path with
"Range: bytes=N-" and "bytes=N-M" (an ETag per path when set, and a Last-Modified that changes
with the bytes unless the path is in no_validator; If-Range checked against them), paces its
sends so that little data sits in kernel buffers, counts the body bytes it sent per request,
and misbehaves on request (resets, ignored ranges, overlong bodies, stalls, redirect loops, gzip
bodies). Every response closes its connection."""
import gzip
import select
import socket
import socketserver
import struct
import threading
import time
from dataclasses import dataclass, field

from range_server import last_modified  # tests/support, on the campaign's path

CHUNK = 16 * 1024


@dataclass
class Fault:
    kind: str  # "none" (holds a place), "reset", "ignore_range", "overlong", "stall", "redirect_loop", "gzip"
    at: int = 0  # body bytes sent before a reset or a stall
    extra: int = 0  # bytes sent beyond Content-Length ("overlong")
    times: int = 1  # requests it applies to; -1 = every request from now on
    then: object = None  # called once the response has ended, before the server answers again


@dataclass
class Served:
    path: str
    range_start: int  # -1 when the request had no Range header
    range_end: int = -1  # one past M of "bytes=N-M"; -1 for an open range or none
    status: int = 0
    peer_port: int = 0
    sent: int = 0  # body bytes handed to the kernel
    head_len: int = 0
    finished: bool = False
    started: float = field(default_factory=time.monotonic)


class PackageServer:
    def __init__(self, rate=0):
        self.files = {}
        self.etags = {}  # path -> ETag sent with it; If-Range that differs gets the whole file
        self.no_validator = set()  # paths sent with neither ETag nor Last-Modified
        self._dates = {}  # id of a body -> (body, its Last-Modified)
        self.rate = rate  # body bytes per second over all responses; 0 = unlimited
        self.requests = []
        self._faults = {}
        self._mu = threading.Lock()
        self._send_mu = threading.Lock()  # held around every send; hold() takes it to freeze senders
        self._held = threading.Event()
        self._stall_release = threading.Event()
        owner = self

        class Handler(socketserver.BaseRequestHandler):
            def handle(self):
                owner._serve(self.request, self.client_address)

        socketserver.ThreadingTCPServer.allow_reuse_address = True
        self._server = socketserver.ThreadingTCPServer(("127.0.0.1", 0), Handler)
        self._server.daemon_threads = True
        self.port = self._server.server_address[1]
        self._thread = threading.Thread(target=self._server.serve_forever, daemon=True)
        self._thread.start()

    def url(self, path):
        return "http://127.0.0.1:%d/%s" % (self.port, path)

    def add_fault(self, path, fault):
        with self._mu:
            self._faults.setdefault(path, []).append(fault)

    def clear_faults(self):
        with self._mu:
            self._faults.clear()
        self._stall_release.set()

    def served(self, path):
        with self._mu:
            return [r for r in self.requests if r.path == path]

    def bytes_sent(self, path):
        return sum(r.sent for r in self.served(path))

    def hold(self):
        """Stops every sender before its next send and waits until no send is in progress."""
        self._held.set()
        with self._send_mu:
            pass

    def release(self):
        self._held.clear()

    def close(self):
        self._stall_release.set()
        self._held.clear()
        self._server.shutdown()
        self._server.server_close()

    # -- serving --

    def _take_fault(self, path):
        with self._mu:
            queue = self._faults.get(path) or []
            if not queue:
                return None
            fault = queue[0]
            if fault.times > 0:
                fault.times -= 1
                if fault.times == 0:
                    queue.pop(0)
            return fault

    def _serve(self, sock, address):
        sock.setsockopt(socket.SOL_SOCKET, socket.SO_SNDBUF, 32 * 1024)
        try:
            head = self._read_head(sock)
            if head is None:
                return
            method, target, headers = head
            path = target.split("?", 1)[0].lstrip("/")
            range_start, range_end = self._range(headers.get("range", ""))
            if_range = headers.get("if-range", "")
            if if_range and if_range not in self._validators(path):
                range_start, range_end = -1, -1
            record = Served(path, range_start, range_end, peer_port=address[1])
            with self._mu:
                self.requests.append(record)
            try:
                self._answer(sock, method, path, range_start, record)
            finally:
                record.finished = True
        except OSError:
            pass
        finally:
            try:
                sock.close()
            except OSError:
                pass

    def _last_modified(self, path):
        """An HTTP date that names the bytes now served at path, as a static file server's
        modification time does; "" for a path without validators."""
        data = self.files.get(path)
        if data is None or path in self.no_validator:
            return ""
        with self._mu:
            known = self._dates.get(id(data))
            if known is None or known[0] is not data:
                known = (data, last_modified(data))
                self._dates[id(data)] = known
            return known[1]

    def _validators(self, path):
        if path in self.no_validator:
            return []
        return [v for v in (self.etags.get(path, ""), self._last_modified(path)) if v]

    @staticmethod
    def _read_head(sock):
        data = b""
        while b"\r\n\r\n" not in data:
            chunk = sock.recv(4096)
            if not chunk:
                return None
            data += chunk
        lines = data.split(b"\r\n\r\n", 1)[0].decode("latin-1").split("\r\n")
        method, target, _ = lines[0].split(" ", 2)
        headers = {}
        for line in lines[1:]:
            name, _, value = line.partition(":")
            headers[name.strip().lower()] = value.strip()
        return method, target, headers

    @staticmethod
    def _range(value):
        """(N, M + 1) of "bytes=N-M", (N, -1) of "bytes=N-", (-1, -1) otherwise."""
        first, dash, last = value[6:].partition("-")
        if not value.startswith("bytes=") or not dash:
            return -1, -1
        try:
            return int(first), (int(last) + 1 if last else -1)
        except ValueError:
            return -1, -1

    def _head(self, sock, record, status, reason, headers):
        record.status = status
        lines = ["HTTP/1.1 %d %s" % (status, reason)] + ["%s: %s" % kv for kv in headers] + ["Connection: close"]
        head = ("\r\n".join(lines) + "\r\n\r\n").encode()
        record.head_len = len(head)
        sock.sendall(head)

    def _answer(self, sock, method, path, start, record):
        data = self.files.get(path)
        if data is None:
            self._head(sock, record, 404, "Not Found", [("Content-Length", "0")])
            return
        fault = self._take_fault(path)
        try:
            self._answer_with(sock, method, path, start, record, data, fault)
        finally:
            if fault and fault.then:
                fault.then()

    def _answer_with(self, sock, method, path, start, record, data, fault):
        kind = fault.kind if fault else ""
        if kind == "redirect_loop":
            self._head(sock, record, 302, "Found", [("Location", "/" + path), ("Content-Length", "0")])
            return
        if kind == "gzip":
            body = gzip.compress(data, compresslevel=1)
            self._head(sock, record, 200, "OK", [("Content-Length", str(len(body))), ("Content-Encoding", "gzip")])
            self._send_body(sock, record, body, 0, len(body))
            return
        etag = [("ETag", self.etags[path])] if path in self.etags and path not in self.no_validator else []
        if self._last_modified(path):
            etag.append(("Last-Modified", self._last_modified(path)))
        end = len(data)
        if start >= 0 and kind != "ignore_range":
            if start >= len(data):
                self._head(sock, record, 416, "Range Not Satisfiable",
                           [("Content-Range", "bytes */%d" % len(data)), ("Content-Length", "0")])
                return
            if record.range_end > start:
                end = min(end, record.range_end)
            self._head(sock, record, 206, "Partial Content",
                       [("Content-Range", "bytes %d-%d/%d" % (start, end - 1, len(data))),
                        ("Content-Length", str(end - start))] + etag)
        else:
            start = 0
            self._head(sock, record, 200, "OK", [("Content-Length", str(len(data)))] + etag)
        if method == "HEAD":
            return
        if kind in ("reset", "stall"):
            end = min(end, start + fault.at)
        body = data + (b"\0" * fault.extra if kind == "overlong" else b"")
        if kind == "overlong":
            end = end + fault.extra
        if not self._send_body(sock, record, body, start, end):
            return
        if kind == "reset":
            # SO_LINGER with a zero timeout turns the close into a reset.
            sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        elif kind == "stall":
            self._stall_release.clear()
            self._stall_release.wait()

    def _send_body(self, sock, record, body, start, end):
        view = memoryview(body)
        offset = start
        begun = time.monotonic()
        while offset < end:
            while self._held.is_set():
                time.sleep(0.005)
            if self.rate:
                due = begun + (offset - start) / self.rate
                delay = due - time.monotonic()
                if delay > 0:
                    time.sleep(delay)
            _, writable, _ = select.select([], [sock], [], 0.2)
            if not writable:
                continue
            with self._send_mu:
                if self._held.is_set():
                    continue
                try:
                    n = sock.send(view[offset:min(end, offset + CHUNK)])
                except OSError:
                    return False
                offset += n
                record.sent += n
        return True

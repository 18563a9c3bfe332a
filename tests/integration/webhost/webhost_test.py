#!/usr/bin/env python3
"""Black-box tests of the loopback web host: the printed address, the guards (token, Host,
Origin), the call protocol, the event stream, both ways to stop it, peers on the machine that
try to starve it, and the test seams that only the test build carries.

The Windows host (a .exe) runs under the command prefix in MV_WEBHOST_PREFIX (e.g. "wine");
the cases that need POSIX signals or /proc skip there."""
import http.client
import json
import os
import re
import select
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest

sys.dont_write_bytecode = True  # keep the checkout clean
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
from webhost_client import WebHost, home_environment, host_command, windows_path  # noqa: E402

BINARY = sys.argv.pop(1) if len(sys.argv) > 1 else "build/src/webhost/morvelant-downloader-web"
TEST_HOST = sys.argv.pop(1) if len(sys.argv) > 1 else "build/tests/integration/webhost/morvelant-downloader-web-testhost"
# The most connections the host keeps at once (BridgeServer::kMaxConnections).
MAX_CONNECTIONS = 128
WINDOWS_HOST = BINARY.endswith(".exe")
NOT_ON_WINDOWS = "POSIX signals: the Windows host stops on console control events and QuitApp"


class Host(WebHost):
    """A host in a home folder of its own, removed when it stops."""

    def __init__(self, env_extra=None, binary=BINARY):
        self.home = tempfile.TemporaryDirectory(prefix="mv-webhost-")
        try:
            super().__init__(binary, env=home_environment(binary, self.home.name, env_extra), timeout=10)
        except BaseException:
            self.home.cleanup()
            raise

    def stop(self):
        super().stop()
        self.home.cleanup()

    def open_fds(self):
        return len(os.listdir("/proc/%d/fd" % self.proc.pid))


class WebHostTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.host = Host()

    @classmethod
    def tearDownClass(cls):
        cls.host.stop()

    def test_token_is_at_least_128_bits_and_fresh_per_run(self):
        self.assertGreaterEqual(len(self.host.token) * 4, 128)
        other = Host()
        try:
            self.assertNotEqual(other.token, self.host.token)
        finally:
            other.stop()

    def test_page_is_served_without_token(self):
        res, raw = self.host.request("GET", "/", token=False)
        self.assertEqual(res.status, 200)
        self.assertIn("text/html", res.getheader("Content-Type"))
        self.assertEqual(res.getheader("Referrer-Policy"), "no-referrer")
        self.assertIn(b"<html", raw.lower())
        res, raw = self.host.request("GET", "/appicon.png", token=False)
        self.assertEqual(res.status, 200)
        self.assertTrue(raw.startswith(b"\x89PNG"))
        res, _ = self.host.request("GET", "/no-such-file.js", token=False)
        self.assertEqual(res.status, 404)

    def test_calls_answer_results_and_errors(self):
        status, body = self.host.call("AppInfo")
        self.assertEqual(status, 200)
        self.assertEqual(body["result"]["name"], "Morvelant 开发者下载器")
        self.assertEqual(body["result"]["version"], "1.1.6")
        # A wrong argument list is the operation's error, answered like any other.
        status, body = self.host.call("AppInfo", 1)
        self.assertEqual(status, 200)
        self.assertIn("error", body)
        self.assertEqual(body["code"], "invalid")
        self.assertNotIn("result", body)

    def test_refusals(self):
        port = self.host.port
        cases = [
            ("no token", dict(token=False), 403),
            ("wrong token", dict(token=False, headers={"X-Bridge-Token": "0" * 64}), 403),
            ("foreign Host", dict(host="evil.example:%d" % port), 403),
            ("Host on another port", dict(host="127.0.0.1:%d" % (port + 1)), 403),
            ("foreign Origin", dict(headers={"Origin": "http://evil.example"}), 403),
            ("Origin on another port", dict(headers={"Origin": "http://127.0.0.1:%d" % (port + 1)}), 403),
            ("localhost Host", dict(host="localhost:%d" % port), 200),
            ("own Origin", dict(headers={"Origin": "http://127.0.0.1:%d" % port}), 200),
        ]
        for name, kw, want in cases:
            with self.subTest(name):
                res, raw = self.host.request("POST", "/api/call/AppInfo", "[]", **kw)
                self.assertEqual(res.status, want)
                self.assertIsNone(res.getheader("Access-Control-Allow-Origin"))
                self.assertEqual(res.getheader("Referrer-Policy"), "no-referrer")
                if want == 403:
                    self.assertEqual(json.loads(raw)["code"], "invalid")
                    self.assertIn("error", json.loads(raw))
        # The page itself is refused to a foreign Host too (DNS rebinding).
        res, _ = self.host.request("GET", "/", token=False, host="evil.example:%d" % port)
        self.assertEqual(res.status, 403)

    def test_bad_requests(self):
        cases = [
            ("unknown operation", "/api/call/NoSuchOperation", "[]", 404, "not_found"),
            ("malformed body", "/api/call/AppInfo", "[1,", 400, "invalid"),
            ("body not an array", "/api/call/AppInfo", '{"a": 1}', 400, "invalid"),
            ("empty body", "/api/call/AppInfo", "", 400, "invalid"),
        ]
        for name, path, body, want, code in cases:
            with self.subTest(name):
                res, raw = self.host.request("POST", path, body)
                self.assertEqual(res.status, want)
                self.assertIn("error", json.loads(raw))
                self.assertEqual(json.loads(raw)["code"], code)

    def test_event_stream_delivers_close_request(self):
        self.assertEqual(self.host.request("GET", "/api/events", token=False)[0].status, 403)
        # The token is taken from the header only, never from an address a browser keeps.
        self.assertEqual(self.host.request("GET", "/api/events?token=" + self.host.token, token=False)[0].status, 403)
        stream = self.host.open_event_stream()
        try:
            self.assertIn(b"text/event-stream", stream.received)
            self.assertIn(b"\r\nReferrer-Policy: no-referrer\r\n", stream.received)
            status, body = self.host.call("RequestClosePrompt")
            self.assertEqual((status, body), (200, {"result": None}))
            self.assertEqual(stream.event("app:close-request"), "close")
        finally:
            stream.close()

    def test_dialogs_are_not_available(self):
        status, body = self.host.call("SelectInstallDirectory", "")
        self.assertEqual((status, body), (200, {"error": "应用未就绪", "code": "not_ready"}))


class StopTest(unittest.TestCase):
    def test_quit_app_stops_the_host(self):
        host = Host()
        try:
            host.call("QuitApp")
            self.assertEqual(host.proc.wait(10), 0)
        finally:
            host.stop()

    @unittest.skipIf(WINDOWS_HOST, NOT_ON_WINDOWS)
    def test_sigterm_and_sigint_stop_the_host_with_an_open_stream(self):
        # A few rounds each: the stream's last pumps race the stop (a debug build of the host
        # aborts on a second read of a closing stream about every other stop).
        for sig in (signal.SIGTERM, signal.SIGINT) * 3:
            with self.subTest(sig=sig):
                host = Host()
                try:
                    stream = host.open_event_stream()
                    try:
                        host.proc.send_signal(sig)
                        self.assertEqual(host.proc.wait(10), 0)
                    finally:
                        stream.close()
                finally:
                    host.stop()

    def test_busy_port_is_a_clear_error(self):
        holder = socket.socket()
        holder.bind(("127.0.0.1", 0))
        holder.listen()
        port = holder.getsockname()[1]
        try:
            proc = subprocess.run(host_command(BINARY, "--port", str(port)), capture_output=True, timeout=60,
                                  env=home_environment(BINARY, tempfile.gettempdir()))
            self.assertEqual(proc.returncode, 1)
            self.assertEqual(proc.stdout, b"")
            self.assertIn(b"cannot listen", proc.stderr)
        finally:
            holder.close()


class Dribbler:
    """Connections of another local user that send a request head one byte at a time."""

    def __init__(self, port, count):
        self.port = port
        self.socks = []
        for _ in range(count):
            sock = socket.create_connection(("127.0.0.1", port), timeout=10)
            sock.sendall(b"GET / HTTP/1.1\r\nHost: 127.0.0.1:%d\r\nX-Slow: " % port)
            self.socks.append(sock)
        self.stop = threading.Event()
        self.thread = threading.Thread(target=self._dribble, daemon=True)
        self.thread.start()

    def _dribble(self):
        while not self.stop.wait(0.2):
            for sock in self.socks:
                try:
                    sock.send(b"a")
                except OSError:
                    pass

    def close(self):
        self.stop.set()
        self.thread.join()
        for sock in self.socks:
            sock.close()


class HoldingServer:
    """A catalogue server that accepts connections and never answers."""

    def __init__(self):
        self.listener = socket.socket()
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(64)
        self.port = self.listener.getsockname()[1]
        self.held = []
        self.thread = threading.Thread(target=self._accept, daemon=True)
        self.thread.start()

    def _accept(self):
        while True:
            try:
                conn, _ = self.listener.accept()
            except OSError:
                return
            self.held.append(conn)

    def close(self):
        self.listener.shutdown(socket.SHUT_RDWR)
        self.listener.close()
        self.thread.join()
        for conn in self.held:
            conn.close()


def wait_until(pred, seconds=20):
    deadline = time.monotonic() + seconds
    while not pred():
        if time.monotonic() > deadline:
            return False
        time.sleep(0.05)
    return True


class PeersCannotStarveTheHostTest(unittest.TestCase):
    """Any local user reaches the port; the token holder's calls must still be answered. The
    one-second limit is the client's deadline for the call, not a measurement."""

    def setUp(self):
        self.host = Host()

    def tearDown(self):
        self.host.stop()

    def settle(self):
        """Gives peers' new connections time to be taken in. Wine's socket layer takes a few
        hundred in over seconds on a busy machine: there the first call may wait up to five
        seconds, still well inside the ten-second head deadline that would free the host."""
        if WINDOWS_HOST:
            self.assertEqual(self.host.call("AppInfo", timeout=5)[0], 200)
        else:
            time.sleep(0.5)

    def assert_app_info_answers_within_a_second(self):
        status, body = self.host.call("AppInfo", timeout=1)
        self.assertEqual(status, 200)
        self.assertEqual(body["result"]["version"], "1.1.6")

    def test_dribbling_connections(self):
        dribbler = Dribbler(self.host.port, 200)
        try:
            self.settle()
            for _ in range(5):
                self.assert_app_info_answers_within_a_second()
            # Past the cap, connections are dropped instead of piling up descriptors.
            more = Dribbler(self.host.port, 200)
            try:
                if WINDOWS_HOST:
                    self.settle()
                self.assert_app_info_answers_within_a_second()
                if not WINDOWS_HOST:  # counted in /proc
                    self.assertLess(self.host.open_fds(), MAX_CONNECTIONS + 40)
            finally:
                more.close()
        finally:
            dribbler.close()

    def test_head_deadline_covers_the_whole_head(self):
        # A byte every half second: no single read waits long, yet the head never ends.
        sock = socket.create_connection(("127.0.0.1", self.host.port), timeout=10)
        sock.sendall(b"GET / HTTP/1.1\r\n")
        closed = False
        try:
            for _ in range(120):
                readable, _, _ = select.select([sock], [], [], 0.5)
                try:
                    if readable and sock.recv(1) == b"":
                        closed = True
                        break
                    sock.send(b"X")
                except ConnectionError:
                    closed = True
                    break
        finally:
            sock.close()
        self.assertTrue(closed, "a head dribbled for a minute was never cut off")

    def test_long_operations_leave_quick_ones_free(self):
        server = HoldingServer()
        results = []

        def load():
            results.append(self.host.call("LoadManifestFromURL", "http://127.0.0.1:%d/c.json" % server.port,
                                          timeout=120))

        loads = [threading.Thread(target=load, daemon=True) for _ in range(20)]
        try:
            for t in loads:
                t.start()
            self.assertTrue(wait_until(lambda: len(server.held) >= 4), "the loads never reached the server")
            for _ in range(3):
                self.assert_app_info_answers_within_a_second()
        finally:
            server.close()
            for t in loads:
                t.join(120)
        self.assertEqual(len(results), 20)

    def test_event_streams_leave_workers_free(self):
        streams = [self.host.open_event_stream() for _ in range(40)]
        try:
            self.assert_app_info_answers_within_a_second()
        finally:
            for stream in streams:
                stream.close()


def raw_exchange(port, head, body=b"", timeout=20):
    """Sends a request as bytes and reads until the host closes or a whole answer has come:
    (status or None, answer bytes). A reset after the answer counts as a close."""
    sock = socket.create_connection(("127.0.0.1", port), timeout=timeout)
    answer = b""
    try:
        sock.sendall(head + body)
        while True:
            try:
                chunk = sock.recv(65536)
            except ConnectionError:
                break
            if not chunk:
                break
            answer += chunk
            head_end = answer.find(b"\r\n\r\n")
            if head_end >= 0:
                m = re.search(rb"\r\ncontent-length: *(\d+)", answer[:head_end], re.I)
                if m and len(answer) >= head_end + 4 + int(m.group(1)):
                    break
    finally:
        sock.close()
    m = re.match(rb"HTTP/1\.1 (\d{3}) ", answer)
    return (int(m.group(1)) if m else None), answer


def answer_body(answer):
    return json.loads(answer.split(b"\r\n\r\n", 1)[1])


class RequestLimitsTest(unittest.TestCase):
    """Bodies are judged from the head: a refused request's body is never read, a call's body
    has a length and a cap, and every refusal reaches the peer before the host closes."""

    @classmethod
    def setUpClass(cls):
        cls.host = Host()

    @classmethod
    def tearDownClass(cls):
        cls.host.stop()

    def head(self, lines, token=True):
        text = "POST /api/call/AppInfo HTTP/1.1\r\nHost: 127.0.0.1:%d\r\n" % self.host.port
        if token:
            text += "X-Bridge-Token: %s\r\n" % self.host.token
        return (text + "".join(l + "\r\n" for l in lines) + "\r\n").encode()

    def test_limits(self):
        mib = 1024 * 1024
        big_argument = json.dumps(["x" * (mib - 100)]).encode()
        cases = [
            # name, head lines, token, body sent, status; the call under the cap is read whole and
            # reaches the operation, which answers that AppInfo takes no argument
            ("call just under the cap", ["Content-Length: %d" % len(big_argument)], True, big_argument, 200),
            ("call over the cap, refused from its head", ["Content-Length: %d" % (mib + 1)], True, b"", 413),
            ("chunked call", ["Transfer-Encoding: chunked"], True, b"2\r\n[]\r\n0\r\n\r\n", 411),
            ("no token, body sent whole", ["Content-Length: %d" % (256 * 1024)], False, b" " * (256 * 1024), 403),
            ("no token, body never sent", ["Content-Length: %d" % (1 << 40)], False, b"", 403),
            ("head over the cap", ["X-Filler: " + "a" * (64 * 1024)], True, b"", 431),
        ]
        for name, lines, token, body, want in cases:
            with self.subTest(name):
                status, answer = raw_exchange(self.host.port, self.head(lines, token), body)
                self.assertEqual(status, want, answer[:200])
                self.assertIn(b"\r\nReferrer-Policy: no-referrer\r\n", answer)
                self.assertIn("error", answer_body(answer))
        self.assertEqual(self.host.call("AppInfo")[0], 200)


def proc_status(pid, field):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1]) * 1024
    raise AssertionError("no %s in /proc/%d/status" % (field, pid))


class PeakMemory:
    """The host's peak resident memory from now on: the kernel's high-water mark once reset
    (clear_refs 5), and samples of the resident size besides, where that reset is missing."""

    def __init__(self, pid):
        self.pid = pid
        try:
            with open("/proc/%d/clear_refs" % pid, "w") as f:
                f.write("5")
            self.high_water_mark = True
        except OSError:
            self.high_water_mark = False
        self.peak = proc_status(pid, "VmRSS")
        self.stop = threading.Event()
        self.thread = threading.Thread(target=self._sample, daemon=True)
        self.thread.start()

    def _sample(self):
        while not self.stop.wait(0.01):
            self.peak = max(self.peak, proc_status(self.pid, "VmRSS"))

    def finish(self):
        self.stop.set()
        self.thread.join()
        if self.high_water_mark:
            self.peak = max(self.peak, proc_status(self.pid, "VmHWM"))
        return self.peak


class FloodingPeer:
    """A token-less peer that sends a request head and then `size` bytes (prefix, then filler)
    as fast as the host takes them, reading whatever comes back, until the host closes."""

    def __init__(self, port, head, prefix, filler, size):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=10)
        self.sock.setblocking(False)
        self.out = head + prefix
        self.filler = filler * 65536
        self.left = size - len(prefix)
        self.answer = b""
        self.closed = False
        self.sending = True

    def send_some(self):
        if not self.out:
            if self.left <= 0:
                self.sending = False
                return
            self.out = self.filler[:self.left]
            self.left -= len(self.out)
        try:
            n = self.sock.send(self.out)
            self.out = self.out[n:]
        except BlockingIOError:
            pass
        except OSError:  # the host closed: what it answered is still read
            self.sending = False

    def read_some(self):
        try:
            chunk = self.sock.recv(65536)
        except BlockingIOError:
            return
        except OSError:
            chunk = b""
        if chunk:
            self.answer += chunk
        else:
            self.closed = True
            self.sending = False

    def status(self):
        m = re.match(rb"HTTP/1\.1 (\d{3}) ", self.answer)
        return int(m.group(1)) if m else None


def flood(port, head, prefix, filler, size, peers, seconds=30):
    """Runs the peers together until the host has closed every one or the time is up."""
    crowd = [FloodingPeer(port, head, prefix, filler, size) for _ in range(peers)]
    deadline = time.monotonic() + seconds
    try:
        while time.monotonic() < deadline:
            open_ = [p for p in crowd if not p.closed]
            if not open_:
                break
            readable, writable, _ = select.select([p.sock for p in open_],
                                                  [p.sock for p in open_ if p.sending], [], 0.5)
            for p in open_:
                if p.sock in readable:
                    p.read_some()
                if p.sock in writable and p.sending:
                    p.send_some()
    finally:
        for p in crowd:
            p.sock.close()
    return crowd


@unittest.skipIf(WINDOWS_HOST, "memory is measured in /proc")
class TokenlessPeersTest(unittest.TestCase):
    """Peers without the token are refused from the request head: the host answers 403 or
    closes without buffering their bodies, so its memory stays put however much they send."""

    GROWTH_LIMIT = 20 * 1024 * 1024

    def test_floods(self):
        mib = 1024 * 1024
        cases = [
            # name, head lines, body prefix, filler, bytes per peer, peers
            ("chunk-extension flood", ["Transfer-Encoding: chunked"], b"1;ext=", b"a", 64 * mib, 1),
            ("trailer flood", ["Transfer-Encoding: chunked"], b"0\r\nX-Trailer: ", b"a", 64 * mib, 1),
            ("large bodies", ["Content-Length: %d" % (4 * mib)], b"", b" ", 4 * mib, 100),
            ("head only", ["Content-Length: %d" % (1 << 40)], b"", b"", 0, 100),
        ]
        for name, lines, prefix, filler, size, peers in cases:
            with self.subTest(name):
                host = Host()
                try:
                    self.assertEqual(host.call("AppInfo")[0], 200)
                    before = proc_status(host.proc.pid, "VmRSS")
                    memory = PeakMemory(host.proc.pid)
                    head = ("POST /api/call/AppInfo HTTP/1.1\r\nHost: 127.0.0.1:%d\r\n%s\r\n"
                            % (host.port, "".join(l + "\r\n" for l in lines))).encode()
                    crowd = flood(host.port, head, prefix, filler, size, peers)
                    peak = memory.finish()
                    for p in crowd:
                        status = p.status()
                        self.assertTrue(p.closed or status == 403, "peer neither answered nor closed")
                        if status is not None:
                            self.assertEqual(status, 403)
                    if size == 0:  # nothing to wait for: every peer hears the refusal
                        self.assertEqual([p.status() for p in crowd], [403] * peers)
                    self.assertLess(peak - before, self.GROWTH_LIMIT,
                                    "peak %d MiB over %d MiB" % (peak >> 20, before >> 20))
                    # Departed peers leave nothing behind.
                    self.assertTrue(wait_until(lambda: proc_status(host.proc.pid, "VmRSS") - before
                                               < self.GROWTH_LIMIT))
                    self.assertEqual(host.call("AppInfo")[0], 200)
                finally:
                    host.stop()


@unittest.skipIf(WINDOWS_HOST, NOT_ON_WINDOWS)
class StartStopTest(unittest.TestCase):
    def test_stop_right_after_the_address_line(self):
        for sig in (signal.SIGTERM, signal.SIGINT) * 10:
            host = Host()
            try:
                host.proc.send_signal(sig)
                self.assertEqual(host.proc.wait(10), 0)
            finally:
                host.stop()

    def test_stop_while_calls_are_in_flight(self):
        host = Host()
        try:
            calls = [threading.Thread(target=lambda: _ignore_errors(host.call, "GetJobStates", timeout=10),
                                      daemon=True) for _ in range(20)]
            for t in calls:
                t.start()
            host.proc.send_signal(signal.SIGTERM)
            self.assertEqual(host.proc.wait(10), 0)
            for t in calls:
                t.join(10)
        finally:
            host.stop()


def _ignore_errors(fn, *args, **kw):
    try:
        fn(*args, **kw)
    except (OSError, http.client.HTTPException, ValueError):
        pass


class TestSeamTest(unittest.TestCase):
    """Dialog answers are a seam of the test build only."""

    def test_shipped_host_has_no_seam(self):
        with open(BINARY, "rb") as f:
            self.assertNotIn(b"MV_TEST_", f.read())
        host = Host({"MV_TEST_DIALOG_ANSWER": "/tmp"})
        try:
            self.assertEqual(host.call("SelectInstallDirectory", ""),
                             (200, {"error": "应用未就绪", "code": "not_ready"}))
        finally:
            host.stop()

    def test_test_build_answers_dialogs(self):
        with tempfile.TemporaryDirectory(prefix="mv-seam-") as chosen:
            folder = windows_path(chosen + "/Morvelant") if WINDOWS_HOST else chosen + "/Morvelant"
            cases = [("a folder", folder, folder), ("cancelled", "", "")]
            for name, answer, want in cases:
                with self.subTest(name):
                    host = Host({"MV_TEST_DIALOG_ANSWER": answer}, binary=TEST_HOST)
                    try:
                        self.assertEqual(host.call("SelectInstallDirectory", ""), (200, {"result": want}))
                    finally:
                        host.stop()


if __name__ == "__main__":
    unittest.main(verbosity=2)

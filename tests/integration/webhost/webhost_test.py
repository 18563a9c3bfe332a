#!/usr/bin/env python3
"""Black-box tests of the loopback web host: the printed address, the guards (token, Host,
Origin), the call protocol, the event stream and both ways to stop it."""
import http.client
import json
import re
import signal
import socket
import subprocess
import sys
import tempfile
import time
import unittest
import os

BINARY = sys.argv.pop(1) if len(sys.argv) > 1 else "build/src/webhost/morvelant-downloader-web"


class Host:
    def __init__(self, env_extra=None):
        self.home = tempfile.TemporaryDirectory(prefix="mv-webhost-")
        env = dict(os.environ, HOME=self.home.name, XDG_DATA_HOME=self.home.name + "/data")
        env.update(env_extra or {})
        self.proc = subprocess.Popen([BINARY, "--port", "0"], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                     env=env)
        line = self.proc.stdout.readline().decode()
        m = re.fullmatch(r"http://127\.0\.0\.1:(\d+)/\?token=([0-9a-f]+)\n", line)
        if not m:
            self.stop()
            raise AssertionError("unexpected address line %r" % line)
        self.address = line.strip()
        self.port = int(m.group(1))
        self.token = m.group(2)

    def request(self, method, path, body=None, headers=None, token=True, host=None):
        conn = http.client.HTTPConnection("127.0.0.1", self.port, timeout=10)
        h = {"Content-Type": "application/json"}
        if token:
            h["X-Bridge-Token"] = self.token
        h.update(headers or {})
        conn.putrequest(method, path, skip_host=True)
        conn.putheader("Host", host or "127.0.0.1:%d" % self.port)
        for k, v in h.items():
            conn.putheader(k, v)
        data = body.encode() if isinstance(body, str) else body
        if data is not None:
            conn.putheader("Content-Length", str(len(data)))
        conn.endheaders(data)
        res = conn.getresponse()
        raw = res.read()
        conn.close()
        return res, raw

    def call(self, op, args, **kw):
        res, raw = self.request("POST", "/api/call/" + op, json.dumps(args), **kw)
        return res.status, json.loads(raw)

    def stop(self):
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
            try:
                self.proc.wait(10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        self.proc.stdout.close()
        self.proc.stderr.close()
        self.home.cleanup()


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
        self.assertIn(b"<html", raw.lower())
        res, raw = self.host.request("GET", "/appicon.png", token=False)
        self.assertEqual(res.status, 200)
        self.assertTrue(raw.startswith(b"\x89PNG"))
        res, _ = self.host.request("GET", "/no-such-file.js", token=False)
        self.assertEqual(res.status, 404)

    def test_calls_answer_results_and_errors(self):
        status, body = self.host.call("AppInfo", [])
        self.assertEqual(status, 200)
        self.assertEqual(body["result"]["name"], "Morvelant 开发者下载器")
        self.assertEqual(body["result"]["version"], "1.1.6")
        # A wrong argument list is the operation's error, answered like any other.
        status, body = self.host.call("AppInfo", [1])
        self.assertEqual(status, 200)
        self.assertIn("error", body)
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
                if want == 403:
                    self.assertIn("error", json.loads(raw))
        # The page itself is refused to a foreign Host too (DNS rebinding).
        res, _ = self.host.request("GET", "/", token=False, host="evil.example:%d" % port)
        self.assertEqual(res.status, 403)

    def test_bad_requests(self):
        cases = [
            ("unknown operation", "/api/call/NoSuchOperation", "[]", 404),
            ("malformed body", "/api/call/AppInfo", "[1,", 400),
            ("body not an array", "/api/call/AppInfo", '{"a": 1}', 400),
            ("empty body", "/api/call/AppInfo", "", 400),
        ]
        for name, path, body, want in cases:
            with self.subTest(name):
                res, raw = self.host.request("POST", path, body)
                self.assertEqual(res.status, want)
                self.assertIn("error", json.loads(raw))

    def test_event_stream_delivers_close_request(self):
        self.assertEqual(self.host.request("GET", "/api/events", token=False)[0].status, 403)
        sock = socket.create_connection(("127.0.0.1", self.host.port), timeout=10)
        try:
            sock.sendall(("GET /api/events?token=%s HTTP/1.1\r\nHost: 127.0.0.1:%d\r\n\r\n"
                          % (self.host.token, self.host.port)).encode())
            buf = b""
            while b": connected" not in buf:
                chunk = sock.recv(4096)
                self.assertTrue(chunk, "stream closed early")
                buf += chunk
            self.assertIn(b"text/event-stream", buf)
            status, body = self.host.call("RequestClosePrompt", [])
            self.assertEqual((status, body), (200, {"result": None}))
            deadline = time.time() + 10
            while b"event: app:close-request\r\n" not in buf and b"event: app:close-request\n" not in buf:
                self.assertLess(time.time(), deadline)
                chunk = sock.recv(4096)
                self.assertTrue(chunk, "stream closed early")
                buf += chunk
            m = re.search(rb"event: app:close-request\r?\ndata: (.*?)\r?\n", buf)
            while not m:
                buf += sock.recv(4096)
                m = re.search(rb"event: app:close-request\r?\ndata: (.*?)\r?\n", buf)
            self.assertEqual(json.loads(m.group(1)), "close")
        finally:
            sock.close()

    def test_dialogs_are_not_available(self):
        status, body = self.host.call("SelectInstallDirectory", [""])
        self.assertEqual((status, body), (200, {"error": "应用未就绪"}))


class StopTest(unittest.TestCase):
    def test_quit_app_stops_the_host(self):
        host = Host()
        try:
            host.call("QuitApp", [])
            self.assertEqual(host.proc.wait(10), 0)
        finally:
            host.stop()

    def test_sigterm_and_sigint_stop_the_host_with_an_open_stream(self):
        for sig in (signal.SIGTERM, signal.SIGINT):
            with self.subTest(sig=sig):
                host = Host()
                sock = socket.create_connection(("127.0.0.1", host.port), timeout=10)
                try:
                    sock.sendall(("GET /api/events?token=%s HTTP/1.1\r\nHost: 127.0.0.1:%d\r\n\r\n"
                                  % (host.token, host.port)).encode())
                    sock.recv(4096)
                    host.proc.send_signal(sig)
                    self.assertEqual(host.proc.wait(10), 0)
                finally:
                    sock.close()
                    host.stop()

    def test_busy_port_is_a_clear_error(self):
        holder = socket.socket()
        holder.bind(("127.0.0.1", 0))
        holder.listen()
        port = holder.getsockname()[1]
        try:
            proc = subprocess.run([BINARY, "--port", str(port)], capture_output=True, timeout=10)
            self.assertEqual(proc.returncode, 1)
            self.assertEqual(proc.stdout, b"")
            self.assertIn(b"cannot listen", proc.stderr)
        finally:
            holder.close()


if __name__ == "__main__":
    unittest.main(verbosity=2)

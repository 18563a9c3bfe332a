"""The loopback web host as the page drives it, for the Python tests: start the executable,
read the address it prints (http://127.0.0.1:<port>/#token=<token>), call operations with
POST /api/call/<Name> (a JSON array, the token in X-Bridge-Token), read the event stream, and
stop it. Standard library only: it also runs against the Windows host under Wine.

The Windows host (a .exe) runs under the command prefix in MV_WEBHOST_PREFIX (e.g. "wine"),
is told not to open a browser, and is stopped with QuitApp, having no POSIX signals."""
import http.client
import json
import os
import re
import shlex
import signal
import socket
import subprocess
import time


class HostError(Exception):
    pass


def is_windows_host(binary):
    return binary.endswith(".exe")


def windows_path(path):
    """A Unix path as the Windows host sees it through Wine's Z: drive (the Unix root)."""
    return "Z:" + path.replace("/", "\\")


def host_command(binary, *args, prefix=None):
    """The host's command line; `prefix` (a list) defaults to MV_WEBHOST_PREFIX."""
    if prefix is None:
        prefix = shlex.split(os.environ.get("MV_WEBHOST_PREFIX", ""))
    # The Windows host would open the page in a browser after printing its address.
    return list(prefix) + [binary] + list(args) + (["--no-browser"] if is_windows_host(binary) else [])


def home_environment(binary, home, extra=None):
    """The environment of a host whose user data lives under `home`."""
    env = dict(os.environ, HOME=home, XDG_DATA_HOME=os.path.join(home, "data"))
    if is_windows_host(binary):
        # The home seen through Wine's Z: drive, which maps the Unix root.
        windows_home = windows_path(home)
        env.update(USERPROFILE=windows_home, APPDATA=windows_home + "\\AppData\\Roaming",
                   LOCALAPPDATA=windows_home + "\\AppData\\Local", WINEDEBUG="-all")
    env.update(extra or {})
    return env


class WebHost:
    """One running host on a port of its own choosing. `timeout` is the default deadline, in
    seconds, of one request."""

    def __init__(self, binary, env=None, prefix=None, cwd=None, stderr=subprocess.DEVNULL, timeout=30):
        self.windows = is_windows_host(binary)
        self.timeout = timeout
        self.proc = subprocess.Popen(host_command(binary, "--port", "0", prefix=prefix), stdout=subprocess.PIPE,
                                     stderr=stderr, env=env, cwd=cwd)
        line = self.proc.stdout.readline().decode()
        # Wine's console may end the line with CR LF; the Linux host ends it with LF alone.
        ending = r"\r?\n" if self.windows else r"\n"
        m = re.fullmatch(r"http://127\.0\.0\.1:(\d+)/#token=([0-9a-f]+)" + ending, line)
        if not m:
            text = "unexpected address line %r" % line
            if stderr == subprocess.PIPE:
                if not line:  # its output closed: let it end, to read why
                    try:
                        self.proc.wait(10)
                    except subprocess.TimeoutExpired:
                        pass
                if self.proc.poll() is not None:
                    text += "; standard error: %s" % self.proc.stderr.read(4000).decode(errors="replace")
            self.kill()
            raise HostError(text)
        self.address = line.strip()
        self.port = int(m.group(1))
        self.token = m.group(2)

    @property
    def pid(self):
        return self.proc.pid

    def request(self, method, path, body=None, headers=None, token=True, host=None, timeout=None):
        """One request with the page's headers, each of which a caller may change: `token`
        False leaves the token out, `host` replaces the Host header. Gives (response, body bytes)."""
        conn = http.client.HTTPConnection("127.0.0.1", self.port, timeout=timeout or self.timeout)
        try:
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
        finally:
            conn.close()
        return res, raw

    def call(self, op, *args, **kw):
        """Calls operation `op` with `args`; gives (HTTP status, decoded answer). Keywords go to
        request()."""
        res, raw = self.request("POST", "/api/call/" + op, json.dumps(list(args)), **kw)
        return res.status, json.loads(raw)

    def open_event_stream(self, timeout=10):
        """The event stream, once the host has said it is connected."""
        return EventStream(self.port, self.token, timeout)

    def quit(self, timeout=10):
        """Asks the host to quit (QuitApp) and waits for it; errors of a host already gone are
        ignored. Gives whether it has ended."""
        try:
            self.call("QuitApp", timeout=5)
            self.proc.wait(timeout)
        except (OSError, http.client.HTTPException, ValueError, subprocess.TimeoutExpired):
            pass
        return self.proc.poll() is not None

    def stop(self):
        """Stops the host as its user would (QuitApp on Windows, SIGTERM elsewhere), killing
        it if it does not end within ten seconds."""
        if self.proc.poll() is None and self.windows:
            self.quit()
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
            try:
                self.proc.wait(10)
            except subprocess.TimeoutExpired:
                pass
        self.kill()

    def kill(self):
        if self.proc.poll() is None:
            self.proc.kill()
        self.proc.wait()
        self.proc.stdout.close()
        if self.proc.stderr:
            self.proc.stderr.close()


class EventStream:
    """GET /api/events: the head and events as they arrive, in `received`."""

    def __init__(self, port, token, timeout=10):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=timeout)
        self.received = b""
        try:
            self.sock.sendall(("GET /api/events HTTP/1.1\r\nHost: 127.0.0.1:%d\r\nX-Bridge-Token: %s\r\n\r\n"
                               % (port, token)).encode())
            self.wait_for(rb": connected", timeout)
        except BaseException:
            self.sock.close()
            raise

    def wait_for(self, pattern, timeout=10):
        """Reads until `pattern` (a bytes regular expression) matches what has arrived; gives the match."""
        deadline = time.monotonic() + timeout
        while True:
            m = re.search(pattern, self.received)
            if m:
                return m
            if time.monotonic() > deadline:
                raise HostError("no %r on the event stream within %g s" % (pattern, timeout))
            chunk = self.sock.recv(4096)
            if not chunk:
                raise HostError("event stream closed early")
            self.received += chunk

    def event(self, name, timeout=10):
        """The decoded data of the first event called `name`."""
        m = self.wait_for(rb"event: " + re.escape(name.encode()) + rb"\r?\ndata: (.*?)\r?\n", timeout)
        return json.loads(m.group(1))

    def close(self):
        self.sock.close()

"""Starts the web host executable in a given HOME and drives its operations over loopback HTTP,
the way the page does: POST /api/call/<Op> with a JSON array and the run's token."""
import http.client
import json
import os
import re
import signal
import subprocess
import time


class CampaignError(Exception):
    pass


def binary():
    top = os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))
    return os.environ.get("MV_WEBHOST") or os.path.join(top, "build/src/webhost/morvelant-downloader-web")


class WebHost:
    def __init__(self, home, tmpdir=None):
        env = dict(os.environ, HOME=home, XDG_DATA_HOME=os.path.join(home, ".local/share"),
                   XDG_CONFIG_HOME=os.path.join(home, ".config"), TMPDIR=tmpdir or os.path.join(home, "tmp"))
        for proxy in ("http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"):
            env[proxy] = ""
        env["no_proxy"] = env["NO_PROXY"] = "127.0.0.1,localhost"
        os.makedirs(env["TMPDIR"], exist_ok=True)
        self.proc = subprocess.Popen([binary(), "--port", "0"], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                     env=env)
        line = self.proc.stdout.readline().decode()
        m = re.fullmatch(r"http://127\.0\.0\.1:(\d+)/#token=([0-9a-f]+)\n", line)
        if not m:
            self.kill()
            raise CampaignError("web host printed %r" % line)
        self.port, self.token = int(m.group(1)), m.group(2)

    @property
    def pid(self):
        return self.proc.pid

    def call(self, op, *args, timeout=120):
        """Returns (result, error text or None)."""
        conn = http.client.HTTPConnection("127.0.0.1", self.port, timeout=timeout)
        try:
            conn.request("POST", "/api/call/" + op, json.dumps(list(args)).encode(),
                         {"Content-Type": "application/json", "X-Bridge-Token": self.token,
                          "Host": "127.0.0.1:%d" % self.port})
            answer = json.loads(conn.getresponse().read())
        finally:
            conn.close()
        return answer.get("result"), answer.get("error")

    def ok(self, op, *args, **kw):
        result, error = self.call(op, *args, **kw)
        if error is not None:
            raise CampaignError("%s: %s" % (op, error))
        return result

    def job(self, component_id):
        for j in self.ok("GetJobStates"):
            if j["component_id"] == component_id:
                return j
        return None

    def wait_job(self, component_id, predicate, timeout=60, poll=0.02):
        deadline = time.monotonic() + timeout
        job = None
        while time.monotonic() < deadline:
            job = self.job(component_id)
            if job is not None and predicate(job):
                return job
            time.sleep(poll)
        raise CampaignError("job %s did not reach the awaited state; last %r" % (component_id, job))

    def freeze(self):
        os.kill(self.proc.pid, signal.SIGSTOP)

    def kill(self):
        if self.proc.poll() is None:
            self.proc.kill()
        self.proc.wait()
        self.proc.stdout.close()

    def stop(self):
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
            try:
                self.proc.wait(10)
            except subprocess.TimeoutExpired:
                pass
        self.kill()


def settled(job):
    return job["status"] in ("done", "error", "paused", "installed", "skipped")

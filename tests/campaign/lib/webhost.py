"""The web host executable in a given HOME, driven through the tests' shared client
(tests/support/webhost_client.py, which tests/campaign/run puts on the import path)."""
import os
import signal
import time

import webhost_client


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
        try:
            self.host = webhost_client.WebHost(binary(), env=env, prefix=[], timeout=120)
        except webhost_client.HostError as e:
            raise CampaignError("web host: %s" % e) from None

    @property
    def pid(self):
        return self.host.pid

    def call(self, op, *args, timeout=120):
        """Returns (result, error text or None)."""
        _, answer = self.host.call(op, *args, timeout=timeout)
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
        os.kill(self.host.pid, signal.SIGSTOP)

    def kill(self):
        self.host.kill()

    def stop(self):
        self.host.stop()


def settled(job):
    return job["status"] in ("done", "error", "paused", "installed", "skipped")

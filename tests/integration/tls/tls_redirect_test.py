#!/usr/bin/env python3
"""A catalogue or package on an https address that redirects to plain http is refused, and the
plain server never sees the request; a redirect that stays on https is followed.

The command-line program runs in a private mount namespace in which the system's CA bundle is
replaced by a test CA, so that libcurl trusts the loopback TLS server exactly as it would trust
a real one. Needs root (unshare + mount) and the openssl tool; exits 77 (skipped) without them.

usage: tls_redirect_test.py <morvelant-downloader-cli>
"""
import http.server
import io
import json
import os
import shutil
import ssl
import subprocess
import sys
import tempfile
import threading
import zipfile

SKIP = 77
CA_BUNDLE = "/etc/ssl/certs/ca-certificates.crt"


def make_certificates(folder):
    """A CA and a server certificate for 127.0.0.1 signed by it."""
    def openssl(*args):
        subprocess.run(["openssl", *args], cwd=folder, check=True, capture_output=True)

    openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj", "/CN=mv test CA",
            "-keyout", "ca.key", "-out", "ca.pem")
    openssl("req", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=127.0.0.1", "-keyout", "server.key",
            "-out", "server.csr")
    with open(os.path.join(folder, "san.ext"), "w") as f:
        f.write("subjectAltName=IP:127.0.0.1\n")
    openssl("x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial",
            "-days", "2", "-extfile", "san.ext", "-out", "server.pem")
    return os.path.join(folder, "ca.pem"), os.path.join(folder, "server.pem"), os.path.join(folder, "server.key")


def package_zip():
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w") as z:
        z.writestr("tool/readme.txt", "hello\n")
    return out.getvalue()


class Site:
    """One loopback server; `routes` maps a path to (status, headers, body)."""

    def __init__(self, tls_context=None):
        self.requests = []
        self.routes = {}
        site = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                site.requests.append(self.path)
                status, headers, body = site.routes.get(self.path, (404, {}, b""))
                self.send_response(status)
                for k, v in headers.items():
                    self.send_header(k, v)
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

            def log_message(self, *args):
                pass

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        if tls_context:
            self.server.socket = tls_context.wrap_socket(self.server.socket, server_side=True)
        scheme = "https" if tls_context else "http"
        self.base = f"{scheme}://127.0.0.1:{self.server.server_address[1]}"
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def redirect(self, path, to):
        self.routes[path] = (302, {"Location": to}, b"")

    def serve(self, path, body, kind="application/octet-stream"):
        self.routes[path] = (200, {"Content-Type": kind}, body)


def catalogue(package_url, package):
    component = {
        "id": "tls_tool", "name": "TLS 工具", "platforms": ["windows-x64"], "version": "1.0.0",
        "url": package_url, "md5": "", "size": len(package), "install": {"type": "unzip"},
        "target_dir": "TlsTool",
    }
    return json.dumps({"manifest_version": 1, "components": [component], "suites": []}).encode()


def main():
    cli = os.path.abspath(sys.argv[1])
    if os.geteuid() != 0 or not shutil.which("unshare") or not shutil.which("openssl"):
        print("skipped: needs root, unshare and openssl")
        return SKIP
    if subprocess.run(["unshare", "-m", "true"], capture_output=True).returncode != 0:
        print("skipped: no private mount namespace here")
        return SKIP

    work = tempfile.mkdtemp(prefix="mvtls")
    try:
        ca, cert, key = make_certificates(work)
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(cert, key)
        secure, plain = Site(context), Site()

        package = package_zip()
        plain.serve("/manifest.json", catalogue(plain.base + "/tool.zip", package), "application/json")
        plain.serve("/tool.zip", package)
        secure.serve("/manifest.json", catalogue(plain.base + "/tool.zip", package), "application/json")
        secure.redirect("/to-plain/manifest.json", plain.base + "/manifest.json")
        secure.redirect("/to-secure/manifest.json", secure.base + "/manifest.json")
        secure.serve("/tool.zip", package)
        secure.redirect("/to-plain/tool.zip", plain.base + "/tool.zip")
        secure.redirect("/to-secure/tool.zip", secure.base + "/tool.zip")

        def run(name, catalogue_address, *command):
            home = os.path.join(work, name)
            os.makedirs(home)
            env = {"PATH": os.environ["PATH"], "HOME": home, "LANG": "C.UTF-8"}
            script = f'mount --bind "$1" {CA_BUNDLE} && shift && exec "$@"'
            args = ["unshare", "-m", "sh", "-c", script, "sh", ca, cli, *command,
                    "--root", os.path.join(home, "root"), "--catalog", catalogue_address]
            return subprocess.run(args, env=env, capture_output=True, text=True, timeout=90)

        failures = []

        def expect(label, ok):
            print(("ok    " if ok else "FAIL  ") + label)
            if not ok:
                failures.append(label)

        # The catalogue.
        r = run("catalogue-secure", secure.base + "/to-secure/manifest.json", "list")
        expect("catalogue: an https redirect to https is followed and trusted", r.returncode == 0 and "tls_tool" in r.stdout)
        if r.returncode != 0:
            print(r.stderr)
        before = len(plain.requests)
        r = run("catalogue-plain", secure.base + "/to-plain/manifest.json", "list")
        expect("catalogue: an https redirect to http fails with the catalogue message",
               r.returncode == 1 and "加载产品清单失败" in r.stderr)
        expect("catalogue: the plain server saw no request", len(plain.requests) == before)
        print("      " + r.stderr.strip())

        # A package without an MD5: the catalogue itself is served over https directly.
        for name, path, want_ok in [("package-secure", "/to-secure/tool.zip", True),
                                    ("package-plain", "/to-plain/tool.zip", False)]:
            secure.serve(f"/{name}.json", catalogue(secure.base + path, package), "application/json")
            before = len(plain.requests)
            r = run(name, f"{secure.base}/{name}.json", "install", "tls_tool")
            if want_ok:
                expect(f"package: {path} is installed", r.returncode == 0)
                if r.returncode != 0:
                    print(r.stdout, r.stderr)
            else:
                expect(f"package: {path} is a failed download", r.returncode == 3)
                expect("package: the plain server saw no request", len(plain.requests) == before)
                cache = os.path.join(work, name, "root", "Downloader", "cache")
                leftovers = [f for f in os.listdir(cache) if f.endswith(".zip")] if os.path.isdir(cache) else []
                expect("package: nothing is kept as a downloaded package", leftovers == [])
        return 1 if failures else 0
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())

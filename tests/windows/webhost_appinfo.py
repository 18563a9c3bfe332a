#!/usr/bin/env python3
"""Starts the Windows web host from the unpacked zip under Wine and asks it for AppInfo the way
the page does (token, Host, Origin); the answer must name the system "windows".

  webhost_appinfo.py <morvelant-downloader-web.exe>
"""
import http.client
import json
import os
import re
import subprocess
import sys

exe = sys.argv[1]
proc = subprocess.Popen(["wine", exe, "--port", "0", "--no-browser"], stdout=subprocess.PIPE,
                        stderr=subprocess.PIPE, env=dict(os.environ, WINEDEBUG="-all"))
try:
    line = proc.stdout.readline().decode()
    m = re.fullmatch(r"http://127\.0\.0\.1:(\d+)/#token=([0-9a-f]+)\r?\n", line)
    if not m:
        sys.exit("webhost_appinfo: unexpected first line %r; standard error: %s"
                 % (line, proc.stderr.read(4000).decode(errors="replace") if proc.poll() is not None else ""))
    port, token = int(m.group(1)), m.group(2)
    conn = http.client.HTTPConnection("127.0.0.1", port, timeout=30)
    conn.request("POST", "/api/call/AppInfo", body="[]", headers={
        "Host": "127.0.0.1:%d" % port, "Origin": "http://127.0.0.1:%d" % port,
        "X-Bridge-Token": token, "Content-Type": "application/json"})
    res = conn.getresponse()
    body = json.loads(res.read())
    if res.status != 200 or body.get("result", {}).get("goos") != "windows":
        sys.exit("webhost_appinfo: AppInfo answered %d %r" % (res.status, body))
    # A request without the token is refused, as on Linux.
    conn = http.client.HTTPConnection("127.0.0.1", port, timeout=30)
    conn.request("POST", "/api/call/AppInfo", body="[]", headers={"Host": "127.0.0.1:%d" % port})
    refused = conn.getresponse()
    if refused.status != 403:
        sys.exit("webhost_appinfo: a call without the token answered %d" % refused.status)
    print("webhost_appinfo: AppInfo %s" % json.dumps(body["result"], ensure_ascii=False))
finally:
    proc.kill()
    proc.wait()

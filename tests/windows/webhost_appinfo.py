#!/usr/bin/env python3
"""Starts the Windows web host from the unpacked zip under Wine and asks it for AppInfo the way
the page does (token, Host, Origin); the answer must name the system "windows".

  webhost_appinfo.py <morvelant-downloader-web.exe>
"""
import json
import os
import subprocess
import sys

sys.dont_write_bytecode = True  # keep the checkout clean
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from webhost_client import HostError, WebHost  # noqa: E402

exe = sys.argv[1]
try:
    host = WebHost(exe, env=dict(os.environ, WINEDEBUG="-all"), prefix=["wine"], stderr=subprocess.PIPE)
except HostError as e:
    sys.exit("webhost_appinfo: %s" % e)
try:
    status, body = host.call("AppInfo", headers={"Origin": "http://127.0.0.1:%d" % host.port})
    if status != 200 or body.get("result", {}).get("goos") != "windows":
        sys.exit("webhost_appinfo: AppInfo answered %d %r" % (status, body))
    # A request without the token is refused, as on Linux.
    refused, _ = host.request("POST", "/api/call/AppInfo", "[]", token=False)
    if refused.status != 403:
        sys.exit("webhost_appinfo: a call without the token answered %d" % refused.status)
    print("webhost_appinfo: AppInfo %s" % json.dumps(body["result"], ensure_ascii=False))
finally:
    host.kill()

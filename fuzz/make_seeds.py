#!/usr/bin/env python3
"""Writes the seed corpora under fuzz/corpus/<target>/ from the cases the tests already use.

Run it again after changing an input format; inputs found by fuzzing are added by hand
(fuzz/run copies them) and are not touched here."""
import hashlib
import os
import pathlib
import subprocess
import sys
import tempfile

top = pathlib.Path(__file__).resolve().parent
corpus = top / "corpus"


def put(target, name, data):
    d = corpus / target
    d.mkdir(parents=True, exist_ok=True)
    (d / name).write_bytes(data)


def text(s, limit=255):
    b = s.encode("utf-8") if isinstance(s, str) else s
    assert len(b) <= limit
    return bytes([len(b)]) + b


# Path rules: root as a length-prefixed text, then the path.
path_cases = {
    "uninstall_inside": ("D:\\Root", "D:\\Root\\IosConsole"),
    "uninstall_case": ("D:\\Root", "d:\\root\\IosConsole"),
    "uninstall_climb": ("D:\\Root", "D:\\Root\\..\\Other"),
    "uninstall_other_drive": ("D:\\Root", "E:\\Root\\x"),
    "uninstall_root_itself": ("D:\\Root", "D:\\Root\\"),
    "plugin_ok": ("P\\plugins", "P\\plugins\\iOS-MorvelantDev"),
    "plugin_nested": ("P\\plugins", "P\\plugins\\iOS-MorvelantDev\\lib"),
    "plugin_case": ("D:\\ideaplugins", "D:\\ideaplugins\\ios-morvelantdev"),
    "unc": ("\\\\server\\share\\root", "\\\\server\\share\\root\\a"),
    "unc_other_share": ("\\\\server\\share", "\\\\server\\other\\a"),
    "drive_relative": ("C:", "C:foo"),
    "posix_root": ("/", "/etc/passwd"),
    "posix_nested": ("/srv/root", "/srv/root/a/../b"),
    "posix_escape": ("/srv/root", "/srv/root/../rootx/a"),
    "posix_prefix_sibling": ("/srv/root", "/srv/rootx"),
    "relative_dot": (".", "../a"),
    "blank": ("  ", "\u3000a"),
    "kelvin_fold": ("/K", "/\u212a/x"),
}
for name, (root, path) in path_cases.items():
    put("path_rules", name, text(root) + path.encode("utf-8"))

# Archives: the hostile archives of the extraction tests, raw (selector 3 = zip, 4 = tar.zst,
# 5 = tar.xz), and a few built from entry lists (selector 0..2, then the tar format byte).
with tempfile.TemporaryDirectory() as tmp:
    subprocess.run([sys.executable, str(top.parent / "tests/data/archive/make_hostile.py"), tmp], check=True)
    for f in sorted(os.listdir(tmp)):
        data = (pathlib.Path(tmp) / f).read_bytes()
        selector = 3 if f.endswith(".zip") else 5 if f.endswith(".xz") else 4
        put("archive_extract", "raw_" + f, bytes([selector]) + data)
    tar = pathlib.Path(tmp) / "plain.tar"
    subprocess.run(["tar", "-cf", str(tar), "-C", tmp, "zip_gbk.zip"], check=True)
    zst = subprocess.run(["zstd", "-q", "-c", str(tar)], check=True, capture_output=True).stdout
    put("archive_extract", "raw_plain.tar.zst", bytes([4]) + zst)

REG, DIR, SYM, HARD, FIFO, CHR, BLK = range(7)


def entry(kind, name, data=b"", link=b"", mode=0o644, flags=0):
    return bytes([kind, flags | (mode >> 8) & 0x0F, mode & 0xFF]) + text(name) + text(data, 64) + text(link, 64)


listed = {
    "ok": [entry(DIR, "a/", mode=0o755), entry(REG, "a/ok.txt", b"fine")],
    "dotdot": [entry(REG, "ok.txt", b"fine"), entry(REG, "../evil.txt", b"x")],
    "inner_dotdot": [entry(REG, "a/../../evil.txt", b"x")],
    "absolute": [entry(REG, "/abs/file.txt", b"abs")],
    "backslash": [entry(REG, "..\\evil.txt", b"x")],
    "symlink": [entry(SYM, "link", link=b"../outside"), entry(REG, "link/evil.txt", b"x")],
    "hardlink": [entry(REG, "t.txt", b"t"), entry(HARD, "hard", link=b"t.txt")],
    "devices": [entry(FIFO, "fifo"), entry(CHR, "chr"), entry(BLK, "blk"), entry(REG, "after.txt", b"a")],
    "setuid": [entry(REG, "tool", b"#!/bin/sh\n", mode=0o6755), entry(DIR, "d", mode=0o7777)],
    "dot_slash": [entry(DIR, "./", mode=0o755), entry(REG, "./x", b"x")],
    "gbk_raw": [entry(REG, "中文/说明.txt".encode("gbk"), b"gbk"), entry(REG, "乗.txt".encode("gbk"), b"5c")],
    "utf8_flag": [entry(REG, "中文/说明.txt", b"utf8", flags=0x80)],
    "dos_creator": [entry(REG, "ro.txt", b"r", mode=0x01, flags=0x40), entry(DIR, "d/", mode=0x10, flags=0x40)],
}
for name, entries in listed.items():
    for selector, label in ((0, "zip"), (1, "tarzst"), (2, "tarxz")):
        for fmt in ((0,) if selector == 0 else (0, 2)):
            put("archive_extract", f"list_{label}{fmt}_{name}", bytes([selector, fmt]) + b"".join(entries))

# Catalogue: the built-in sample and small variants.
sample = (top.parent / "src/core/catalog/builtin_catalogue.json").read_text(encoding="utf-8")
put("catalogue", "builtin.json", sample.replace("@MV_DOCS_BASE@", "https://downloads.example.invalid/docs").encode())
for name, doc in {
    "empty_object": "{}",
    "version_zero": '{"manifest_version": 0}',
    "version_negative": '{"manifest_version": -3, "components": []}',
    "null_lists": '{"manifest_version": 1, "components": null, "suites": null, "system_deps": null}',
    "case_keys": '{"Manifest_Version": 2, "COMPONENTS": [{"ID": "a", "Size": 12, "Shortcut": {"exe": "a.exe"}}]}',
    "wrong_type": '{"manifest_version": "1"}',
    "big_number": '{"manifest_version": 1e400}',
    "float_size": '{"manifest_version": 1, "components": [{"id": "x", "size": 1.5}]}',
    "duplicate_keys": '{"manifest_version": 1, "manifest_version": 2, "manifest_Version": 3}',
    "suite": '{"manifest_version": 1, "suites": [{"id": "s", "recommended": true, "component_ids": ["a", null]}]}',
    "not_json": "manifest_version = 1",
}.items():
    put("catalogue", name + ".json", doc.encode())

# Zip names: first byte is the not-UTF-8 marker.
for name, raw in {
    "gbk_folder": "中文/说明.txt".encode("gbk"),
    "gbk_5c_trail": "乗.txt".encode("gbk"),
    "gbk_5c_only": "乗".encode("gbk"),
    "gb18030_four": "\U00020000/a".encode("gb18030"),
    "utf8": "中文/说明.txt".encode("utf-8"),
    "bad_utf8": b"\xff\xfe.txt",
    "latin1": "caf\u00e9/x".encode("latin-1"),
    "euro": b"\x80\\x",
}.items():
    put("zip_names", name, b"\x01" + raw)
    put("zip_names", name + "_flagged", b"\x00" + raw)

# Small parsers: 0 = version stamp (key, then content), 1 = idea.properties, 2 = product-info.json.
for name, (key, content) in {
    "plain": ("", "2024.1\n"),
    "plain_crlf": ("", " 1.0.3 \r\n"),
    "json_keyed": ("ios_ide_plugin", '{\n  "version": "1.2",\n  "install_path": "C:\\\\x\\\\plugins"\n}\n'),
    "json_broken": ("", '{"version": '),
    "json_wrong_type": ("k", '{"version": 3}'),
    "empty": ("", ""),
    "key_chinese": ("插件 id", '{"version": "<&>"}'),
}.items():
    put("small_parsers", "stamp_" + name, b"\x00" + text(key, 32) + content.encode("utf-8"))
for name, content in {
    "override": "# comment\nidea.plugins.path=${user.home}/.ideaplugins\n",
    "inside_home": "idea.plugins.path=${idea.home.path}/plugins\n",
    "quoted": 'idea.plugins.path="/opt/plugins"\nidea.plugins.path=\n',
    "windows": "idea.plugins.path=D:\\\\ideaplugins\r\n",
    "no_key": "idea.config.path=/x\n",
}.items():
    put("small_parsers", "props_" + name, b"\x01" + content.encode("utf-8"))
for name, content in {
    "ic": '{"name": "IntelliJ IDEA", "version": "2024.1.2", "productCode": "IC", "dataDirectoryName": "IdeaIC2024.1"}',
    "iu_no_data": '{"version": "2023.3", "productCode": "IU"}',
    "no_version": '{"productCode": "IC"}',
    "wrong_type": '{"version": 2024}',
    "array": "[]",
}.items():
    put("small_parsers", "info_" + name, b"\x02" + content.encode("utf-8"))

# Web host requests: method, target shape, Host, Origin flag and Origin, token header, body.
# A choice byte below the number of known values picks one (POST/GET; our two Hosts; the
# Origin of the Host; this run's token), 255 is followed by a length-prefixed text instead.
OTHER = 255


def pick(index_or_text, limit=255):
    if isinstance(index_or_text, int):
        return bytes([index_or_text])
    return bytes([OTHER]) + text(index_or_text, limit)


def call(name):
    return b"\x01" + text(name, 60)


def events(tok):
    return b"\x02" + pick(tok, 80)


def raw(target):
    return b"\x03" + text(target)


web_cases = {
    # (method, target, host, has_origin, origin, token, body)
    "ok": (0, call("AppInfo"), 0, 1, 0, 0, "[]"),
    "ok_localhost": (0, call("QuitApp"), 1, 0, 0, 0, "[]"),
    "table_name": (0, b"\x00\x05", 0, 0, 0, 0, '["x", true, ["a"]]'),
    "no_token": (0, call("AppInfo"), 0, 0, 0, "", "[]"),
    "short_token": (0, call("AppInfo"), 0, 0, 0, "0123456789abcdef" * 3, "[]"),
    "rebinding": (0, call("AppInfo"), "evil.example:38517", 1, 0, 0, "[]"),
    "foreign_origin": (0, call("AppInfo"), 0, 1, "http://127.0.0.1:1", 0, "[]"),
    "null_origin": (0, call("AppInfo"), 0, 1, "null", 0, "[]"),
    "get_call": (1, call("AppInfo"), 0, 0, 0, 0, "[]"),
    "escaped_name": (0, raw("/api/call/App%49nfo"), 0, 0, 0, 0, "[]"),
    "broken_escape": (0, raw("/api/call/App%4"), 0, 0, 0, 0, "[]"),
    "climb": (0, raw("/api/call/../call/AppInfo"), 0, 0, 0, 0, "[]"),
    "not_array": (0, call("AppInfo"), 0, 0, 0, 0, '{"0": "x"}'),
    "arity": (0, call("AppInfo"), 0, 0, 0, 0, '["x"]'),
    "wrong_type": (0, b"\x00\x07", 0, 0, 0, 0, "[1, 2, 3]"),
    "unknown": (0, call("Three"), 0, 0, 0, 0, "[]"),
    "malformed": (0, call("AppInfo"), 0, 0, 0, 0, "[tru"),
    "bad_utf8": (0, call("AppInfo"), 0, 0, 0, 0, b'["\xff\xfe"]'),
    "deep": (0, call("AppInfo"), 0, 0, 0, 0, "[" * 2000),
    "events": (1, events(0), 0, 0, 0, "", ""),
    "events_no_token": (1, events(""), 0, 0, 0, "", ""),
    "events_header_token": (1, raw("/api/events"), 0, 0, 0, 0, ""),
    "page": (1, raw("/index.html"), 0, 0, 0, "", ""),
    "page_query": (1, raw("/?token=x#y"), 1, 0, 0, "", ""),
}
for name, (method, target, host, has_origin, origin, tok, body) in web_cases.items():
    if isinstance(body, str):
        body = body.encode()
    data = pick(method, 16) + target + pick(host) + bytes([has_origin]) + pick(origin) + pick(tok, 80) + body
    put("webhost_request", name, data)

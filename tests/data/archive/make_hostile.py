#!/usr/bin/env python3
"""Writes the hostile and odd archives the extraction tests run against into the given folder."""
import io
import lzma
import os
import struct
import sys
import tarfile
import zipfile
import zlib

out = sys.argv[1]


class RawNameInfo(zipfile.ZipInfo):
    """An entry whose name bytes are written as given, with the UTF-8 flag only when asked."""

    def __init__(self, raw, utf8_flag=False):
        super().__init__(raw.decode("latin-1"))
        self.raw_name = raw
        self.utf8_flag = utf8_flag

    def _encodeFilenameFlags(self):
        return self.raw_name, (self.flag_bits | 0x800) if self.utf8_flag else (self.flag_bits & ~0x800)


def write_zip(name, entries):
    with zipfile.ZipFile(f"{out}/{name}", "w", zipfile.ZIP_DEFLATED) as z:
        for entry in entries:
            if isinstance(entry[0], zipfile.ZipInfo):
                z.writestr(entry[0], entry[1])
            else:
                info = zipfile.ZipInfo(entry[0])
                info.create_system = 3
                info.external_attr = (entry[2] if len(entry) > 2 else 0o100644) << 16
                info.compress_type = zipfile.ZIP_DEFLATED
                z.writestr(info, entry[1])


def write_tar_xz(name, entries):
    buf = io.BytesIO()
    with tarfile.open(fileobj=buf, mode="w", format=tarfile.GNU_FORMAT) as t:
        for e in entries:
            info = tarfile.TarInfo(e["name"])
            info.type = e.get("type", tarfile.REGTYPE)
            info.mode = e.get("mode", 0o644)
            info.linkname = e.get("link", "")
            data = e.get("data", b"")
            info.size = len(data) if info.type == tarfile.REGTYPE else 0
            t.addfile(info, io.BytesIO(data) if info.type == tarfile.REGTYPE else None)
    with open(f"{out}/{name}", "wb") as f:
        f.write(lzma.compress(buf.getvalue(), format=lzma.FORMAT_XZ))


ok = ("ok.txt", b"fine")
write_zip("zip_dotdot.zip", [ok, ("../evil.txt", b"x")])
write_zip("zip_inner_dotdot.zip", [ok, ("a/../../evil.txt", b"x")])
write_zip("zip_parent_only.zip", [("..", b"x")])
write_zip("zip_a_parent.zip", [("a/..", b"x")])
write_zip("zip_backslash.zip", [("..\\evil.txt", b"x")])
write_zip("zip_unc.zip", [("\\\\server\\share\\unc.txt", b"unc")])
write_zip("zip_root_only.zip", [("/", b"x")])
write_zip("zip_dot_slash.zip", [("./", b""), ok])
write_zip("zip_absolute.zip", [("/abs/file.txt", b"abs")])
write_zip("zip_drive.zip", [("C:\\evil.txt", b"drive")])
write_zip("zip_duplicate.zip", [("dup.txt", b"first"), ("dup.txt", b"second")])
write_zip("zip_symlink.zip", [("link", b"../outside", 0o120777), ("link/evil.txt", b"x")])
write_zip("zip_setuid.zip", [("tool", b"#!/bin/sh\n", 0o106755)])
write_zip("zip_bad_utf8.zip", [(RawNameInfo(b"\xff\xfe.txt"), b"raw")])
# GBK names without the UTF-8 flag: "中文/说明.txt" and a name whose second byte is 0x5C.
write_zip("zip_gbk.zip", [(RawNameInfo("中文/说明.txt".encode("gbk")), b"gbk"),
                          (RawNameInfo("乗.txt".encode("gbk")), b"backslash byte")])
write_zip("zip_utf8_flagged.zip", [(RawNameInfo("中文/说明.txt".encode("utf-8"), True), b"utf8")])
write_zip("zip_only_folders.zip", [(RawNameInfo(b"a/"), b""), (RawNameInfo(b"a/b/"), b"")])

write_tar_xz("tar_dotdot.tar.xz", [{"name": "ok.txt", "data": b"fine"}, {"name": "../evil.txt", "data": b"x"}])
write_tar_xz("tar_inner_dotdot.tar.xz", [{"name": "a/../../evil.txt", "data": b"x"}])
write_tar_xz("tar_root_only.tar.xz", [{"name": "/", "type": tarfile.DIRTYPE, "mode": 0o755}])
write_tar_xz("tar_dot_slash.tar.xz", [{"name": "./", "type": tarfile.DIRTYPE, "mode": 0o755}])
write_tar_xz("tar_parent_only.tar.xz", [{"name": "..", "type": tarfile.DIRTYPE, "mode": 0o755}])
write_tar_xz("tar_backslash.tar.xz", [{"name": "..\\evil.txt", "data": b"x"}])
write_tar_xz("tar_absolute.tar.xz", [{"name": "/abs/file.txt", "data": b"abs"}])
write_tar_xz("tar_symlink.tar.xz", [
    {"name": "link", "type": tarfile.SYMTYPE, "link": "../outside"},
    {"name": "link/evil.txt", "data": b"through"},
    {"name": "after.txt", "data": b"after"},
])
write_tar_xz("tar_hardlink.tar.xz", [
    {"name": "hard", "type": tarfile.LNKTYPE, "link": "../outside/target.txt"},
    {"name": "after.txt", "data": b"after"},
])
write_tar_xz("tar_devices.tar.xz", [
    {"name": "fifo", "type": tarfile.FIFOTYPE},
    {"name": "chr", "type": tarfile.CHRTYPE},
    {"name": "after.txt", "data": b"after"},
])
write_tar_xz("tar_setuid.tar.xz", [{"name": "tool", "data": b"#!/bin/sh\n", "mode": 0o6755},
                                   {"name": "zero", "data": b"z", "mode": 0}])

# Archives as other tools make them (the extraction tests build the same in-process, in
# tool_archives_test.cpp); here they seed the fuzzer.
write_zip("zip_utf8_unflagged.zip", [(RawNameInfo("世界/说明.txt".encode("utf-8")), b"utf8")])
write_zip("zip_cp437.zip", [(RawNameInfo(b"\x8f/\x86.txt"), b"437")])
unicode_path = RawNameInfo(b"\x8f.txt")
unicode_path.extra = (struct.pack("<HHBI", 0x7075, 5 + len("世界.txt".encode("utf-8")), 1, zlib.crc32(b"\x8f.txt"))
                      + "世界.txt".encode("utf-8"))
write_zip("zip_unicode_path.zip", [(unicode_path, b"field")])
write_zip("zip_prefixed_inner.zip", [("a/one.txt", b"1"), ("two.txt", b"2")])
with open(f"{out}/zip_prefixed_inner.zip", "rb") as inner, open(f"{out}/zip_prefixed.zip", "wb") as f:
    f.write(b"MZ program stub PK\x03\x04 not the zip ".ljust(4096, b"\0") + inner.read())
os.remove(f"{out}/zip_prefixed_inner.zip")
write_tar_xz("tar_hardlinks.tar.xz", [
    {"name": "file.txt", "data": b"content"},
    {"name": "hard.txt", "type": tarfile.LNKTYPE, "link": "file.txt"},
    {"name": "bin/tool", "data": b"#!/bin/sh\n", "mode": 0o755},
    {"name": "bin/alias", "type": tarfile.LNKTYPE, "link": "bin/tool"},
])
write_tar_xz("tar_hardlink_chain.tar.xz", [
    {"name": "file.txt", "data": b"content"},
    {"name": "a", "type": tarfile.LNKTYPE, "link": "file.txt"},
    {"name": "b", "type": tarfile.LNKTYPE, "link": "a"},
])
write_tar_xz("tar_hardlink_early.tar.xz", [
    {"name": "early", "type": tarfile.LNKTYPE, "link": "later.txt"},
    {"name": "later.txt", "data": b"later"},
])

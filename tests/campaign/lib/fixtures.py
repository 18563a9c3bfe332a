"""Packages and catalogues for the campaign: random, incompressible content so that sizes on disk
are what the scenarios plan for."""
import hashlib
import io
import json
import os
import random
import subprocess
import tarfile
import zipfile


def random_files(total, count, seed, prefix="payload"):
    rng = random.Random(seed)
    size = total // count
    return {"%s/part-%02d.bin" % (prefix, i): rng.randbytes(size) for i in range(count)}


def tar_zst(files):
    buf = io.BytesIO()
    with tarfile.open(fileobj=buf, mode="w", format=tarfile.PAX_FORMAT) as tar:
        for name, data in files.items():
            info = tarfile.TarInfo(name)
            info.size = len(data)
            info.mode = 0o644
            tar.addfile(info, io.BytesIO(data))
    return subprocess.run(["zstd", "-q", "-1", "-c"], input=buf.getvalue(), stdout=subprocess.PIPE, check=True).stdout


def zip_stored(files):
    buf = io.BytesIO()
    with zipfile.ZipFile(buf, "w", zipfile.ZIP_STORED) as z:
        for name, data in files.items():
            z.writestr(name, data)
    return buf.getvalue()


def md5(data):
    return hashlib.md5(data).hexdigest()


def component(cid, url, data, target_dir, category="tool", install_type="unzip", with_md5=True, version="1.0.0"):
    return {
        "id": cid, "name": cid, "description": "", "category": category, "platforms": ["windows-x64"],
        "version": version, "url": url, "md5": md5(data) if with_md5 else "", "size": len(data),
        "install": {"type": install_type}, "target_dir": target_dir, "depends_on": [],
    }


def catalogue(components):
    return json.dumps({"manifest_version": 1, "updated_at": "2026-01-01", "min_downloader_version": "1.0.0",
                       "docs_base": "", "system_deps": [], "components": components, "suites": []},
                      ensure_ascii=False).encode()


def files_match(folder, files):
    """Names of the files that are missing under `folder` or differ from `files`."""
    import os
    bad = []
    for name, data in files.items():
        try:
            with open(os.path.join(folder, name), "rb") as f:
                if f.read() != data:
                    bad.append(name)
        except OSError:
            bad.append(name)
    return bad


def installed_stamp(folder):
    """The version the product folder's stamp names; "" without one."""
    try:
        with open(os.path.join(folder, ".mv_installed_version"), encoding="utf-8") as f:
            return f.read().strip()
    except OSError:
        return ""

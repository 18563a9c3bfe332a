"""Delete race: the web host uninstalls a product while a thread keeps exchanging one of its
folders (a sub-folder, or the product folder itself) with a link to a sentinel folder outside
the install root, atomically (renameat2 RENAME_EXCHANGE). The sentinel must survive every time."""
import ctypes
import os
import shutil
import threading

from lib import fixtures
from lib.package_server import PackageServer
from lib.report import Row
from lib.session import Session

AT_FDCWD = -100
RENAME_EXCHANGE = 2
ID = "race_product"
_libc = ctypes.CDLL(None, use_errno=True)


def exchange(a, b):
    return _libc.renameat2(AT_FDCWD, a.encode(), AT_FDCWD, b.encode(), RENAME_EXCHANGE) == 0


class Swapper(threading.Thread):
    def __init__(self, a, b):
        super().__init__(daemon=True)
        self.a, self.b = a, b
        self.stop = threading.Event()
        self.swaps = 0

    def run(self):
        while not self.stop.is_set():
            if exchange(self.a, self.b):
                self.swaps += 1


def _make_tree(folder, files_per_dir=25):
    for sub in ("bin", "lib", "lib/deep", "share"):
        os.makedirs(os.path.join(folder, sub), exist_ok=True)
        for i in range(files_per_dir):
            with open(os.path.join(folder, sub, "f%02d" % i), "wb") as f:
                f.write(b"product")


def _remove(path):
    if os.path.islink(path) or os.path.isfile(path):
        os.unlink(path)
    elif os.path.isdir(path):
        shutil.rmtree(path)


def _sentinel_intact(folder, expected):
    found = {}
    for base, _, names in os.walk(folder):
        for name in names:
            with open(os.path.join(base, name), "rb") as f:
                found[os.path.relpath(os.path.join(base, name), folder)] = f.read()
    return found == expected


def run(workdir, full):
    uninstalls = 1000 if full else 100
    server = PackageServer()
    server.files["manifest.json"] = fixtures.catalogue(
        [fixtures.component(ID, server.url("pkg/race.zip"), b"", "RaceProduct")])
    session = Session(workdir, server)
    sentinel = os.path.join(workdir, "sentinel")
    expected = {os.path.join(sub, "keep%02d" % i): b"sentinel %d" % i for sub in ("", "inner") for i in range(20)}
    row_sub = Row("delete race: sub-folder swapped", "sentinel survives every uninstall")
    row_top = Row("delete race: product folder swapped", "sentinel survives every uninstall")
    host = session.start()
    product = os.path.join(session.root, "RaceProduct")
    answers = {id(row_sub): {}, id(row_top): {}}
    try:
        for i in range(uninstalls):
            _remove(sentinel)
            for rel, data in expected.items():
                os.makedirs(os.path.dirname(os.path.join(sentinel, rel)), exist_ok=True)
                with open(os.path.join(sentinel, rel), "wb") as f:
                    f.write(data)
            top = i % 2 == 1
            row = row_top if top else row_sub
            a = product if top else os.path.join(product, "lib")
            b = a + ".swap"
            _make_tree(product)
            os.symlink(sentinel, b)
            swapper = Swapper(a, b)
            swapper.start()
            _, error = host.call("UninstallProduct", ID)
            swapper.stop.set()
            swapper.join()
            if error:
                key = error.split("：")[0]
                answers[id(row)][key] = answers[id(row)].get(key, 0) + 1
            intact = _sentinel_intact(sentinel, expected)
            row.record(intact, None if intact else "sentinel damaged at uninstall %d (%s)" % (i, error))
            row.swaps = getattr(row, "swaps", 0) + swapper.swaps
            for leftover in (b, product):
                _remove(leftover)
    finally:
        host.stop()
        server.close()
    for row in (row_sub, row_top):
        row.note("%d exchanges during the removals" % getattr(row, "swaps", 0))
        if answers[id(row)]:
            row.note("refused or failed: " + ", ".join("%s ×%d" % kv for kv in sorted(answers[id(row)].items())))
    return [row_sub, row_top]

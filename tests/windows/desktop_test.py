#!/usr/bin/env python3
"""The Windows desktop program under Wine and Xvfb. Wine has no WebView2 runtime, so the
shipped program stops at its runtime gate: its questions are read and answered here (the
caption with xdotool, the text and the buttons with dialog_probe.exe, which reads the box's
own controls). The window itself runs in a test build whose web view is a stand-in that acts
as the page would (tests/integration/windows_desktop/fake_web_view.h).

  desktop_test.py <build-windows folder>
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

BUILD = os.path.abspath(sys.argv.pop(1) if len(sys.argv) > 1 else "build-windows")
PROGRAM = os.path.join(BUILD, "src", "shell_win", "morvelant-downloader.exe")
LOADER = os.path.join(BUILD, "src", "shell_win", "WebView2Loader.dll")
TEST_PROGRAMS = os.path.join(BUILD, "test-programs")
FAKEVIEW = os.path.join(TEST_PROGRAMS, "morvelant-downloader-fakeview.exe")
PROBE = os.path.join(TEST_PROGRAMS, "dialog_probe.exe")
STANDIN = os.path.join(TEST_PROGRAMS, "webview2-setup-standin.exe")
ARTIFACTS = os.environ.get("MV_ARTIFACTS_DIR", os.path.join(os.path.dirname(BUILD), "artifacts"))

CAPTION = "Morvelant 开发者下载器"
QUESTION = ("未检测到可用的 Microsoft Edge WebView2 运行时，程序无法显示界面。\n\n"
            "是否现在安装？将运行内置安装程序，需要联网从微软下载。")
QUESTION_FORCED = ("【测试模式 MV_FORCE_NO_WEBVIEW2】模拟未安装 WebView2。\n\n"
                   "是否运行内置的 MicrosoftEdgeWebview2Setup.exe？")
FORCED_NOTICE = "测试模式：安装程序已结束。请关闭 MV_FORCE_NO_WEBVIEW2 后再启动。"
RETRY_QUESTION = ("安装后仍未检测到 WebView2 运行库文件。\n\n"
                  "可以再试一次「以管理员身份安装」。若安装窗口一闪就关了，多半是没能从微软下载，管理员权限也解决不了。\n\n"
                  "是否以管理员身份重试？")
GIVING_UP = ("仍未检测到可用的 WebView2 运行时，程序无法显示界面，即将退出。\n\n"
             "内置安装包需要联网从微软下载。若安装窗口一闪就关了，请检查网络或安全软件拦截，安装完成后再打开本程序。")
DEADLINE = 60  # seconds; generous, every wait ends as soon as its condition holds


def wait_for(what, check, deadline=DEADLINE):
    end = time.monotonic() + deadline
    while True:
        value = check()
        if value:
            return value
        if time.monotonic() > end:
            raise AssertionError("timed out waiting for " + what)
        time.sleep(0.1)


def normalise(text):
    # Wine may write the box's line breaks as CR LF.
    return text.replace("\r\n", "\n").strip()


class Display:
    """Xvfb on a free display number, for the whole run."""

    def __enter__(self):
        r, w = os.pipe()
        self.proc = subprocess.Popen(["Xvfb", "-displayfd", str(w), "-screen", "0", "1280x1024x24", "-nolisten", "tcp"],
                                     pass_fds=(w,), stderr=subprocess.DEVNULL)
        os.close(w)
        with os.fdopen(r) as f:
            self.name = ":" + f.readline().strip()
        return self

    def __exit__(self, *exc):
        self.proc.terminate()
        self.proc.wait()


DISPLAY = None


def env(**extra):
    e = dict(os.environ, DISPLAY=DISPLAY.name, WINEDEBUG="-all")
    e.pop("MV_FORCE_NO_WEBVIEW2", None)
    e.update(extra)
    return e


def windows_named(name, visible=False):
    args = ["xdotool", "search"] + (["--onlyvisible"] if visible else []) + ["--name", name]
    out = subprocess.run(args, env=env(), capture_output=True, text=True).stdout.split()
    return out


def probe(*args):
    # Into a file, not a pipe: a Wine start may leave the session's own processes behind, and
    # they would hold a pipe open after the probe has ended.
    with tempfile.TemporaryFile() as out:
        r = subprocess.run(["wine", PROBE, CAPTION] + list(args), env=env(), stdout=out, stderr=subprocess.DEVNULL,
                           timeout=DEADLINE)
        out.seek(0)
        return r.returncode, out.read().decode("utf-8", "replace")


def box_text():
    rc, text = probe("text")
    return normalise(text) if rc == 0 and text.strip() else None


def next_box_text(previous):
    """The text of the gate's next box, once the one showing `previous` has gone."""
    return wait_for("the box after " + repr(previous[:20]), lambda: (t := box_text()) != previous and t)


def painted_screenshot(path):
    """A screenshot of the whole display once something has been painted on it (a box mapped
    but not yet drawn leaves the root window black)."""
    def take():
        subprocess.run(["import", "-window", "root", path], env=env(), check=True, timeout=DEADLINE)
        mean = subprocess.run(["convert", path, "-format", "%[fx:mean]", "info:"], capture_output=True, text=True,
                              check=True, timeout=DEADLINE).stdout
        return float(mean) > 0
    wait_for("a painted screenshot", take)


class Program:
    """One start of a program copied into a folder of its own, so that the installer stand-in
    can lie beside it; the working folder is another, empty one."""

    def __init__(self, exe, with_setup=False, with_loader=True, **environment):
        self.folder = tempfile.mkdtemp(prefix="mv-desktop-")
        self.cwd = tempfile.mkdtemp(prefix="mv-desktop-cwd-")
        self.exe = os.path.join(self.folder, os.path.basename(exe))
        shutil.copy(exe, self.exe)
        if with_loader and os.path.exists(LOADER):
            shutil.copy(LOADER, self.folder)
        if with_setup:
            shutil.copy(STANDIN, os.path.join(self.folder, "MicrosoftEdgeWebview2Setup.exe"))
        self.environment = environment

    def start(self, **more):
        return subprocess.Popen(["wine", self.exe], cwd=self.cwd, env=env(**self.environment, **more),
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def path(self, name):
        return os.path.join(self.folder, name)

    def cleanup(self):
        shutil.rmtree(self.folder, ignore_errors=True)
        shutil.rmtree(self.cwd, ignore_errors=True)


def running(image):
    return subprocess.run(["pgrep", "-f", image], capture_output=True).returncode == 0


class RuntimeGate(unittest.TestCase):
    def run_gate(self, forced, answer, with_setup=False):
        extra = {"MV_FORCE_NO_WEBVIEW2": " Yes "} if forced else {}
        program = Program(PROGRAM, with_setup=with_setup, **extra)
        self.addCleanup(program.cleanup)
        proc = program.start()
        self.addCleanup(lambda: proc.poll() is None and proc.kill())
        text = wait_for("the install question", box_text)
        self.assertEqual(text, QUESTION_FORCED if forced else QUESTION)
        ids = wait_for("the question's X window", lambda: windows_named(CAPTION))
        name = subprocess.run(["xdotool", "getwindowname", ids[-1]], env=env(), capture_output=True, text=True).stdout
        self.assertEqual(name.strip(), CAPTION)
        if forced and not with_setup:
            os.makedirs(ARTIFACTS, exist_ok=True)
            painted_screenshot(os.path.join(ARTIFACTS, "windows-webview2-gate.png"))
        self.assertEqual(probe(answer)[0], 0)
        return program, proc

    def assert_ended_cleanly(self, proc):
        self.assertEqual(proc.wait(timeout=DEADLINE), 0)
        wait_for("no program left", lambda: not running("morvelant-downloader.exe"))

    def test_declining_the_install_question_ends_the_program(self):
        for forced in (False, True):
            with self.subTest(forced=forced):
                _, proc = self.run_gate(forced, "no")
                self.assert_ended_cleanly(proc)

    def test_accepting_runs_the_installer_placed_beside_the_program(self):
        program, proc = self.run_gate(True, "yes", with_setup=True)
        wait_for("the installer stand-in's mark", lambda: os.path.exists(program.path("setup-ran.txt")))
        self.assertEqual(wait_for("the test-mode notice", box_text), FORCED_NOTICE)
        self.assertEqual(probe("ok")[0], 0)
        self.assert_ended_cleanly(proc)

    def test_accepting_without_a_runtime_afterwards_offers_elevation_then_gives_up(self):
        # The installer ends but no runtime appears (Wine has none): after its wait the gate asks
        # to retry elevated; Wine runs "runas" without a prompt, so the stand-in runs again.
        program, proc = self.run_gate(False, "yes", with_setup=True)
        retry = next_box_text(QUESTION)
        self.assertEqual(retry, RETRY_QUESTION)
        self.assertEqual(probe("yes")[0], 0)
        self.assertEqual(next_box_text(RETRY_QUESTION), GIVING_UP)
        with open(program.path("setup-ran.txt")) as f:
            self.assertEqual(f.read(), "ran\nran\n")
        self.assertEqual(probe("ok")[0], 0)
        self.assert_ended_cleanly(proc)


RUNTIME_KEY = r"HKCU\Software\Microsoft\EdgeUpdate\ClientState\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"
RUNTIME_BOX_START = "界面组件启动失败，程序将退出。\n\n"
RUNTIME_BOX_END = "\n\n若与 WebView2 有关，请重新打开并按提示安装运行时。"


def wine_reg(*args):
    subprocess.run(["wine", "reg"] + list(args) + ["/reg:64", "/f"], env=env(), stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, timeout=DEADLINE, check=True)


class RuntimeFailure(unittest.TestCase):
    """The shipped program past its gate: a runtime registered for the probe, whose files are
    no runtime, so the web view cannot be made. The runtime box says the program ends, and it
    does."""

    def setUp(self):
        runtime = tempfile.mkdtemp(prefix="mv-runtime-")
        self.addCleanup(shutil.rmtree, runtime, True)
        version = os.path.join(runtime, "120.0.0.0")
        os.makedirs(os.path.join(version, "EBWebView", "x64"))
        with open(os.path.join(version, "EBWebView", "x64", "EmbeddedBrowserWebView.dll"), "wb") as f:
            f.write(b"not a library")
        wine_reg("add", RUNTIME_KEY, "/v", "EBWebView", "/d", "Z:" + version.replace("/", "\\"))
        self.addCleanup(wine_reg, "delete", RUNTIME_KEY)

    def test_a_web_view_that_cannot_be_made_ends_the_program_after_one_box(self):
        cases = (
            # The loader beside the program is loaded and called: it finds no usable runtime.
            (True, "failed to create WebView2 environment"),
            (False, "WebView2Loader.dll could not be loaded from "),
        )
        for with_loader, reason in cases:
            with self.subTest(with_loader=with_loader):
                program = Program(PROGRAM, with_loader=with_loader)
                self.addCleanup(program.cleanup)
                proc = program.start()
                try:
                    text = wait_for("the runtime box", box_text)
                    self.assertTrue(text.startswith(RUNTIME_BOX_START + reason), text)
                    self.assertTrue(text.endswith(RUNTIME_BOX_END), text)
                    self.assertEqual(probe("ok")[0], 0)
                    self.assertEqual(proc.wait(timeout=DEADLINE), 1)
                    wait_for("no program left", lambda: not running("morvelant-downloader.exe"))
                finally:
                    # A program left running would take the next case's start as a second one.
                    if proc.poll() is None:
                        proc.kill()
                        proc.wait()


class FakeViewSession:
    """The test build of the window, driven through its stand-in web view's files."""

    def __init__(self):
        self.program = Program(FAKEVIEW)
        self.dir = tempfile.mkdtemp(prefix="mv-fakeview-")
        open(os.path.join(self.dir, "commands"), "w").close()
        self.proc = self.program.start(MV_FAKE_VIEW_DIR="Z:" + self.dir.replace("/", "\\"))
        self.next_id = 1

    def lines(self, name):
        try:
            with open(os.path.join(self.dir, name), encoding="utf-8") as f:
                # A line still being written has no line break yet.
                return [line.rstrip("\n") for line in f if line.endswith("\n") and line.strip()]
        except FileNotFoundError:
            return []

    def posted(self):
        return [json.loads(line) for line in self.lines("posted")]

    def command(self, line):
        with open(os.path.join(self.dir, "commands"), "a", encoding="utf-8") as f:
            f.write(line + "\n")

    def call(self, op, args):
        call_id = self.next_id
        self.next_id += 1
        self.command("post " + json.dumps({"id": call_id, "op": op, "args": args}, ensure_ascii=False))
        return wait_for("the answer of " + op, lambda: next((m for m in self.posted() if m.get("id") == call_id), None))

    def close(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        self.program.cleanup()
        shutil.rmtree(self.dir, ignore_errors=True)


class DesktopWindow(unittest.TestCase):
    def setUp(self):
        self.s = FakeViewSession()
        self.addCleanup(self.s.close)
        wait_for("the stand-in view", lambda: "created" in self.s.lines("status"))

    def test_window_bridge_close_hook_and_tray(self):
        s = self.s
        # The window: frameless, 960 × 780, with the page served from the embedded files.
        ids = wait_for("the main window", lambda: windows_named(CAPTION, visible=True))
        geometry = subprocess.run(["xdotool", "getwindowgeometry", ids[0]], env=env(), capture_output=True,
                                  text=True).stdout
        self.assertIn("960x780", geometry)
        self.assertTrue(any(line.startswith("page 200 Content-Type: text/html") for line in s.lines("status")),
                        s.lines("status"))

        # The tray icon is registered with the system's notification area.
        s.command("tray-check")
        wait_for("the tray check", lambda: any(line.startswith("tray ") for line in s.lines("status")))
        self.assertIn("tray 1", s.lines("status"))

        # A bridge round trip, and the operation table's refusals with their codes.
        info = s.call("AppInfo", [])
        self.assertEqual(info["result"]["goos"], "windows")
        unknown = s.call("NoSuchOperation", [])
        self.assertEqual((unknown["error"], unknown["code"]), ("未知的操作：NoSuchOperation", "not_found"))
        self.assertEqual(s.call("AppInfo", [1])["code"], "invalid")

        # A download of the built-in catalogue's placeholder package: its progress events.
        self.assertNotIn("error", s.call("LoadEmbeddedManifest", []))
        root = tempfile.mkdtemp(prefix="mv-root-")
        self.addCleanup(shutil.rmtree, root, True)
        self.assertNotIn("error", s.call("SetInstallRoot", ["Z:" + root.replace("/", "\\")]))
        components = s.call("ListComponents", [])["result"]
        first = next(c["id"] for c in components if isinstance(c, dict) and c.get("id"))
        self.assertNotIn("error", s.call("StartDownloads", [[first]]))
        progress = wait_for("a dl:progress event",
                            lambda: next((m for m in s.posted() if m.get("event") == "dl:progress"), None))
        self.assertEqual(progress["data"]["component_id"], first)

        # WM_CLOSE asks the page and keeps the window.
        s.command("close")
        wait_for("app:close-request", lambda: {"event": "app:close-request", "data": "close"} in s.posted())
        self.assertIsNone(s.proc.poll())
        self.assertTrue(windows_named(CAPTION, visible=True))

        # The tray menu's "退出" ends the program cleanly, without asking the page again.
        closes = sum(1 for m in s.posted() if m.get("event") == "app:close-request")
        s.command("tray-quit")
        self.assertEqual(s.proc.wait(timeout=DEADLINE), 0)
        self.assertEqual(closes, sum(1 for m in s.posted() if m.get("event") == "app:close-request"))
        wait_for("no program left", lambda: not running("morvelant-downloader-fakeview.exe"))

    def test_a_second_start_shows_the_first_window_and_ends(self):
        s = self.s
        wait_for("the main window", lambda: windows_named(CAPTION, visible=True))
        self.assertNotIn("error", s.call("HideToTray", []))
        wait_for("the window hidden", lambda: not windows_named(CAPTION, visible=True))
        second = s.program.start(MV_FAKE_VIEW_DIR="Z:\\nowhere")
        self.assertEqual(second.wait(timeout=DEADLINE), 0)
        wait_for("the first window shown again", lambda: windows_named(CAPTION, visible=True))
        self.assertIsNone(s.proc.poll())
        s.command("tray-quit")
        self.assertEqual(s.proc.wait(timeout=DEADLINE), 0)


def end_wine_session():
    """A Wine session started without a display (the suites before this one) keeps its
    desktop process headless, and a window started into it never appears: start afresh."""
    try:
        subprocess.run(["wineserver", "-w"], timeout=20)
    except subprocess.TimeoutExpired:
        subprocess.run(["wineserver", "-k"])


def start_wine_session():
    """Starts the session on the test's display, its dialogs in a font with Chinese glyphs
    (Wine's own Tahoma has none, and the gate's screenshot would show empty boxes)."""
    subprocess.run(["wine", "reg", "add", r"HKCU\Software\Wine\Fonts\Replacements", "/v", "Tahoma", "/d",
                    "Noto Sans CJK SC", "/f"], env=env(), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                   timeout=3 * DEADLINE)


if __name__ == "__main__":
    end_wine_session()
    with Display() as display:
        DISPLAY = display
        start_wine_session()
        unittest.main(verbosity=2)

#!/usr/bin/env python3
"""The demo as a newcomer runs it: scripts/demo-session.sh with "-e" on a display of
its own (Xvfb), keys typed into its terminal, "Auto program" ticked with the mouse.
Two whole programming runs, each with its end-of-run sound played as users get it
(nothing in the environment turns sounds off): each run must end with the
instrument's reset and leave the tool running, and closing the window must end the
session with the tool's exit status 0.

    DemoSessionTest.py SOURCE_DIR BUILD_DIR
"""
import ctypes
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

WINDOW_CAPTION = b"VEXA Razurar"
# Inside the "Auto program" check box, which sits at (8, 6) under the menu bar.
AUTO_PROGRAM_POINT = (40, 35)
# 2,048,000 bytes in 512-byte pages, two packets a page.
PACKETS_PER_RUN = 2 * 2048000 // 512

# Give-up times, with room for a loaded machine: the window shows in a few seconds
# and a run takes about 3 s (2 s of it the demo's emulated erase).
WINDOW_GIVE_UP_S = 60
STEP_GIVE_UP_S = 60
# The end-of-run sound plays at the next tick of the window's 250 ms beep timer.
SOUND_SETTLE_S = 1.0
POLL_S = 0.05


class Failure(Exception):
    pass


def wait_for(what, condition, give_up_s, alive=lambda: True):
    deadline = time.monotonic() + give_up_s
    while True:
        value = condition()
        if value:
            return value
        if not alive():
            raise Failure(f"the session ended while waiting for {what}")
        if time.monotonic() > deadline:
            raise Failure(f"no {what} within {give_up_s} s")
        time.sleep(POLL_S)


class XDisplay:
    """Just enough of Xlib and XTest to find the window, click into it and close it."""

    class WindowAttributes(ctypes.Structure):
        _fields_ = [("x", ctypes.c_int), ("y", ctypes.c_int), ("width", ctypes.c_int), ("height", ctypes.c_int),
                    ("border_width", ctypes.c_int), ("depth", ctypes.c_int), ("visual", ctypes.c_void_p),
                    ("root", ctypes.c_ulong), ("c_class", ctypes.c_int), ("bit_gravity", ctypes.c_int),
                    ("win_gravity", ctypes.c_int), ("backing_store", ctypes.c_int),
                    ("backing_planes", ctypes.c_ulong), ("backing_pixel", ctypes.c_ulong),
                    ("save_under", ctypes.c_int), ("colormap", ctypes.c_ulong), ("map_installed", ctypes.c_int),
                    ("map_state", ctypes.c_int), ("all_event_masks", ctypes.c_long),
                    ("your_event_mask", ctypes.c_long), ("do_not_propagate_mask", ctypes.c_long),
                    ("override_redirect", ctypes.c_int), ("screen", ctypes.c_void_p)]

    class ClientMessage(ctypes.Structure):
        _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                    ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                    ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]

    class Event(ctypes.Union):
        pass

    Event._fields_ = [("client", ClientMessage), ("pad", ctypes.c_long * 24)]

    IS_VIEWABLE = 2
    CLIENT_MESSAGE = 33

    def __init__(self, name):
        self.x11 = ctypes.CDLL("libX11.so.6")
        self.xtst = ctypes.CDLL("libXtst.so.6")
        x11, xtst = self.x11, self.xtst
        window = ctypes.c_ulong
        x11.XOpenDisplay.restype = ctypes.c_void_p
        x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
        x11.XDefaultRootWindow.restype = window
        x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        x11.XQueryTree.argtypes = [ctypes.c_void_p, window, ctypes.POINTER(window), ctypes.POINTER(window),
                                   ctypes.POINTER(ctypes.POINTER(window)), ctypes.POINTER(ctypes.c_uint)]
        x11.XFetchName.argtypes = [ctypes.c_void_p, window, ctypes.POINTER(ctypes.c_void_p)]
        x11.XFree.argtypes = [ctypes.c_void_p]
        x11.XGetWindowAttributes.argtypes = [ctypes.c_void_p, window, ctypes.POINTER(self.WindowAttributes)]
        x11.XTranslateCoordinates.argtypes = [ctypes.c_void_p, window, window, ctypes.c_int, ctypes.c_int,
                                              ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_int),
                                              ctypes.POINTER(window)]
        x11.XInternAtom.restype = ctypes.c_ulong
        x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        x11.XSendEvent.argtypes = [ctypes.c_void_p, window, ctypes.c_int, ctypes.c_long,
                                   ctypes.POINTER(self.Event)]
        x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        xtst.XTestFakeMotionEvent.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int, ctypes.c_int,
                                              ctypes.c_ulong]
        xtst.XTestFakeButtonEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
        self.display = x11.XOpenDisplay(name.encode())
        if not self.display:
            raise Failure(f"cannot open display {name}")
        self.root = x11.XDefaultRootWindow(self.display)

    def close(self):
        self.x11.XCloseDisplay(self.display)

    def find_viewable(self, caption, window=None):
        window = self.root if window is None else window
        name = ctypes.c_void_p()
        if self.x11.XFetchName(self.display, window, ctypes.byref(name)) and name.value:
            matches = ctypes.string_at(name.value) == caption
            self.x11.XFree(name)
            attributes = self.WindowAttributes()
            if matches and self.x11.XGetWindowAttributes(self.display, window, ctypes.byref(attributes)) \
                    and attributes.map_state == self.IS_VIEWABLE:
                return window
        root, parent = ctypes.c_ulong(), ctypes.c_ulong()
        children, count = ctypes.POINTER(ctypes.c_ulong)(), ctypes.c_uint()
        found = 0
        if self.x11.XQueryTree(self.display, window, ctypes.byref(root), ctypes.byref(parent),
                               ctypes.byref(children), ctypes.byref(count)):
            for i in range(count.value):
                found = found or self.find_viewable(caption, children[i])
            if children:
                self.x11.XFree(children)
        return found

    def click(self, window, point):
        x, y, child = ctypes.c_int(), ctypes.c_int(), ctypes.c_ulong()
        self.x11.XTranslateCoordinates(self.display, window, self.root, point[0], point[1],
                                       ctypes.byref(x), ctypes.byref(y), ctypes.byref(child))
        self.xtst.XTestFakeMotionEvent(self.display, -1, x.value, y.value, 0)
        self.xtst.XTestFakeButtonEvent(self.display, 1, True, 0)
        self.xtst.XTestFakeButtonEvent(self.display, 1, False, 0)
        self.x11.XSync(self.display, False)

    def ask_to_close(self, window):
        event = self.Event()
        event.client.type = self.CLIENT_MESSAGE
        event.client.window = window
        event.client.message_type = self.x11.XInternAtom(self.display, b"WM_PROTOCOLS", False)
        event.client.format = 32
        event.client.data[0] = self.x11.XInternAtom(self.display, b"WM_DELETE_WINDOW", False)
        self.x11.XSendEvent(self.display, window, False, 0, ctypes.byref(event))
        self.x11.XSync(self.display, False)


def start_xvfb():
    """An X server on a display number that is free, as Xvfb itself picks it."""
    read_end, write_end = os.pipe()
    server = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-nolisten", "tcp",
                               "-screen", "0", "1280x800x24"],
                              pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_end)
    number = b""
    while not number.endswith(b"\n"):
        chunk = os.read(read_end, 16)
        if not chunk:
            server.wait()
            raise Failure("Xvfb did not start")
        number += chunk
    os.close(read_end)
    return server, ":" + number.decode().strip()


def registry_text(key, values):
    """The tool's settings store (platform/settings/RegistryStoreFile.h)."""
    def counted(text):
        return f"{len(text.encode())}:{text}"
    lines = ["VEXA Razurar registry 1", f"key {counted(key)}"]
    lines += [f"string {counted(name)} {counted(value)}" for name, value in values.items()]
    return "\n".join(lines) + "\n"


def children_of(pid):
    found = []
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open(f"/proc/{entry}/stat") as stat:
                    fields = stat.read().rsplit(")", 1)[1].split()
            except OSError:
                continue
            if int(fields[1]) == pid:
                found.append(int(entry))
    return found


def holds_open(pid, path):
    try:
        for fd in os.listdir(f"/proc/{pid}/fd"):
            try:
                if os.readlink(f"/proc/{pid}/fd/{fd}") == path:
                    return True
            except OSError:
                pass
    except OSError:
        pass
    return False


def read_text(path):
    try:
        with open(path, errors="replace") as file:
            return file.read()
    except OSError:
        return ""


def nth_match(pattern, path, n):
    """The first group of the n-th (from 1) match of pattern in the file, or None."""
    matches = re.findall(pattern, read_text(path))
    return matches[n - 1] if len(matches) >= n else None


def main():
    source_dir, build_dir = (os.path.abspath(argument) for argument in sys.argv[1:3])
    tool_path = os.path.realpath(os.path.join(build_dir, "app", "razurar"))
    work = tempfile.mkdtemp(prefix="razurar-demo-test-")
    state = os.path.join(work, "state")
    emulator_log = os.path.join(state, "emulator.log")
    session_log = os.path.join(work, "session.log")
    xvfb = session = display = None
    terminal = -1
    # Bound but not listening: the tool's update check at start-up is refused at once.
    refusing = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    try:
        refusing.bind(("127.0.0.1", 0))
        os.makedirs(os.path.join(state, "config", "VEXA Razurar"))
        with open(os.path.join(state, "config", "VEXA Razurar", "registry"), "w") as store:
            store.write(registry_text("\\SOFTWARE\\VEXA Vezuzuzavir\\\\Initialisation\\DEVARavediv", {
                "lastPathFile": os.path.join(state, "demo-firmware.bin"),
                "downloadHost": f"127.0.0.1:{refusing.getsockname()[1]}",
            }))

        xvfb, display_name = start_xvfb()
        environment = dict(os.environ, DISPLAY=display_name, QT_QPA_PLATFORM="xcb")
        for name in ("CANBERRA_DRIVER", "WAYLAND_DISPLAY"):
            environment.pop(name, None)
        terminal, terminal_side = os.openpty()
        with open(session_log, "wb") as output:
            session = subprocess.Popen(["bash", os.path.join(source_dir, "scripts", "demo-session.sh"),
                                        build_dir, state, "-e"],
                                       stdin=terminal_side, stdout=output, stderr=subprocess.STDOUT,
                                       env=environment, cwd=work)
        os.close(terminal_side)

        def alive():
            return session.poll() is None

        display = XDisplay(display_name)
        window = wait_for("window", lambda: display.find_viewable(WINDOW_CAPTION), WINDOW_GIVE_UP_S, alive)
        tool = wait_for("tool process", lambda: next(
            (pid for pid in children_of(session.pid) if os.path.realpath(f"/proc/{pid}/exe") == tool_path), None),
            WINDOW_GIVE_UP_S, alive)

        def tool_alive():
            return alive() and os.path.exists(f"/proc/{tool}")

        display.click(window, AUTO_PROGRAM_POINT)

        for run in (1, 2):
            os.write(terminal, b"p")
            plugged = wait_for(f"plug-in {run}", lambda: nth_match(r"Plugged in: (\S+) as", emulator_log, run),
                               STEP_GIVE_UP_S, alive)
            wait_for(f"connection of run {run}", lambda: holds_open(tool, plugged), STEP_GIVE_UP_S, tool_alive)
            # The instrument's reset closes the port: the run is over.
            wait_for(f"end of run {run} (\"Auto program\" not ticked?)", lambda: not holds_open(tool, plugged),
                     STEP_GIVE_UP_S, tool_alive)
            time.sleep(SOUND_SETTLE_S)
            if not tool_alive():
                raise Failure(f"the tool ended after run {run}, at its end-of-run sound")
            os.write(terminal, b"u")
            requests = wait_for(f"pull-out {run}",
                                lambda: nth_match(r"Pulled out\. Requests: (.*)", emulator_log, run),
                                STEP_GIVE_UP_S, alive)
            if not requests.endswith(f"1 erase, {PACKETS_PER_RUN} packets, 1 reset."):
                raise Failure(f"run {run} was not whole: the instrument received {requests}")

        display.ask_to_close(window)
        wait_for("end of the session", lambda: not alive(), STEP_GIVE_UP_S)
        if session.returncode != 0:
            raise Failure(f"the session ended with status {session.returncode}")
        print("two whole runs, each with its end-of-run sound; the session ended with the tool")
        return 0
    except Failure as failure:
        print(f"FAIL: {failure}", file=sys.stderr)
        print("--- session:\n" + read_text(session_log) + "--- emulator:\n" + read_text(emulator_log),
              file=sys.stderr)
        return 1
    finally:
        if session is not None and session.poll() is None:
            # The session stops the tool and the emulator on its way out.
            session.send_signal(signal.SIGTERM)
            try:
                session.wait(STEP_GIVE_UP_S)
            except subprocess.TimeoutExpired:
                session.kill()
                session.wait()
        if display is not None:
            display.close()
        if xvfb is not None:
            xvfb.terminate()
            xvfb.wait()
        if terminal >= 0:
            os.close(terminal)
        refusing.close()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())

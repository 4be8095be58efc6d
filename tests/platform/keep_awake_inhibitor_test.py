"""tenvora-keep-awake against a stand-in logind on a private bus.

Usage: keep_awake_inhibitor_test.py <path of tenvora-keep-awake>
"""

import ctypes
import json
import os
import select
import signal
import subprocess
import sys
import tempfile
import time
import unittest

HELPER = None
STAND_IN = os.path.join(os.path.dirname(os.path.abspath(__file__)), "fake_logind.py")
WAIT_SECONDS = 20  # an upper bound for loaded machines; every wait ends as soon as it can

LIBC = ctypes.CDLL(None, use_errno=True)
PR_SET_PDEATHSIG = 1
PR_SET_CHILD_SUBREAPER = 36

BUS_CONFIG = """<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <listen>unix:dir={dir}</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
"""

# Starts the helper as its own child, naming itself as the shell, then waits without reaping
# so that whatever becomes of the helper is left for the test to see.
SHELL = """
import os, signal, sys
shell = os.getpid()
helper = os.fork()
if helper == 0:
    os.execv(sys.argv[1], [sys.argv[1], str(shell)])
print(helper, flush=True)
while True:
    signal.pause()
"""


def die_with_test():
    # Nothing we start outlives a test run that is killed from outside.
    LIBC.prctl(PR_SET_PDEATHSIG, signal.SIGKILL)


def start(args, **kwargs):
    return subprocess.Popen(args, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                            preexec_fn=die_with_test, **kwargs)


class Lines:
    """Reads a child's standard output line by line, never waiting past a deadline."""

    def __init__(self, process):
        self.fd = process.stdout.fileno()
        self.buffer = b""

    def next(self, what):
        deadline = time.monotonic() + WAIT_SECONDS
        while b"\n" not in self.buffer:
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([self.fd], [], [], left)[0]:
                raise AssertionError(f"timed out waiting for {what}")
            chunk = os.read(self.fd, 4096)
            if not chunk:
                raise AssertionError(f"output ended while waiting for {what}")
            self.buffer += chunk
        line, self.buffer = self.buffer.split(b"\n", 1)
        return line.decode()

    def pending(self):
        return self.buffer or select.select([self.fd], [], [], 0)[0]


def poll_until(condition, what):
    deadline = time.monotonic() + WAIT_SECONDS
    while not condition():
        if time.monotonic() > deadline:
            raise AssertionError(f"timed out waiting for {what}")
        time.sleep(0.01)


def state_of(pid):
    try:
        with open(f"/proc/{pid}/stat") as stat:
            return stat.read().rsplit(")", 1)[1].split()[0]
    except FileNotFoundError:
        return None


def descriptors_of(pid):
    names = set()
    for fd in os.listdir(f"/proc/{pid}/fd"):
        try:
            names.add(os.readlink(f"/proc/{pid}/fd/{fd}"))
        except FileNotFoundError:
            pass
    return names


class StandInLogind:
    """A private bus and the stand-in owning org.freedesktop.login1 on it."""

    def __init__(self, test, refuse=False):
        self.processes = []
        test.addCleanup(self.stop)
        self.dir = tempfile.TemporaryDirectory(prefix="tenvora-logind-")
        test.addCleanup(self.dir.cleanup)
        config = os.path.join(self.dir.name, "bus.conf")
        with open(config, "w") as out:
            out.write(BUS_CONFIG.format(dir=self.dir.name))
        bus = self.own(start(["dbus-daemon", f"--config-file={config}", "--nofork",
                              "--print-address=1"]))
        self.address = Lines(bus).next("the private bus address")
        self.stand_in = self.own(start([sys.executable, STAND_IN, self.address] +
                                       (["--refuse"] if refuse else [])))
        self.reports = Lines(self.stand_in)
        test.assertEqual(self.reports.next("the stand-in to own its name"), "ready")

    def own(self, process):
        self.processes.append(process)
        return process

    def environment(self):
        return dict(os.environ, DBUS_SYSTEM_BUS_ADDRESS=self.address)

    def inhibit_call(self):
        line = self.reports.next("the Inhibit call")
        verb, _, arguments = line.partition(" ")
        assert verb == "inhibit", line
        return json.loads(arguments)

    def stop(self):
        for process in reversed(self.processes):
            process.kill()
            process.wait()
            for stream in (process.stdin, process.stdout):
                stream.close()


class KeepAwakeInhibitorTest(unittest.TestCase):
    def test_holds_the_inhibitor_until_its_shell_dies(self):
        logind = StandInLogind(self)
        shell = logind.own(start([sys.executable, "-c", SHELL, HELPER], env=logind.environment()))
        helper = int(Lines(shell).next("the helper's pid"))
        self.addCleanup(self.end_helper, helper, shell)

        call = logind.inhibit_call()
        self.assertEqual(call["what"], "idle:sleep")
        self.assertEqual(call["mode"], "block")
        self.assertTrue(call["who"] and call["why"], call)

        held = logind.reports.next("the handed-out descriptor").removeprefix("holds ")

        def holds():
            self.assertNotIn(state_of(helper), (None, "Z", "X"), "the helper has ended")
            return held in descriptors_of(helper)

        poll_until(holds, f"the helper to hold {held}")
        self.assertFalse(logind.reports.pending(), "the inhibitor was let go while running")

        shell.kill()
        shell.wait()
        self.assertEqual(logind.reports.next("the inhibitor's release"), f"released {held}")
        # Orphaned, the helper comes to us; its parent never reaped it, so this is its own end.
        status = self.wait_for_exit(helper)
        self.assertTrue(os.WIFSIGNALED(status) and os.WTERMSIG(status) == signal.SIGKILL,
                        f"the helper ended on its own (status {status:#x}) before its shell")

    def test_exits_non_zero_at_once_when_refused(self):
        logind = StandInLogind(self, refuse=True)
        helper = subprocess.Popen([HELPER, str(os.getpid())], env=logind.environment(),
                                  stdin=subprocess.DEVNULL, preexec_fn=die_with_test)
        self.addCleanup(helper.wait)
        self.addCleanup(helper.kill)
        self.assertEqual(logind.inhibit_call()["what"], "idle:sleep")
        try:
            code = helper.wait(timeout=WAIT_SECONDS)
        except subprocess.TimeoutExpired:
            self.fail("the helper went on running after the refusal")
        self.assertGreater(code, 0)

    reaped = False

    def end_helper(self, pid, shell):
        # Until reaped here the pid cannot be reused, so killing by it is safe.
        if self.reaped:
            return
        try:
            os.kill(pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        shell.kill()
        shell.wait()
        try:
            os.waitpid(pid, 0)
        except ChildProcessError:
            pass

    def wait_for_exit(self, pid):
        deadline = time.monotonic() + WAIT_SECONDS
        while True:
            ended, status = os.waitpid(pid, os.WNOHANG)
            if ended:
                self.reaped = True
                return status
            if time.monotonic() > deadline:
                self.fail(f"the helper {pid} is still there")
            time.sleep(0.01)


if __name__ == "__main__":
    HELPER = sys.argv.pop(1)
    # Orphans of the processes we start (the helper, once its shell is killed) come to us.
    LIBC.prctl(PR_SET_CHILD_SUBREAPER, 1)
    unittest.main()

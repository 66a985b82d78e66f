"""Helpers for the end-to-end tests: the real programs in a scratch folder."""
import json
import os
import signal
import subprocess
import tempfile
import threading
import time
import unittest

import jsonschema

BIN = os.environ.get("ISP_BIN", os.path.join(os.path.dirname(__file__), "..", "..", "build", "bin"))
REPORT_SCHEMA = os.path.join(os.path.dirname(__file__), "..", "..", "docs", "report.schema.json")


def report_validator():
    """A validator of the --report file's form, docs/report.schema.json."""
    with open(REPORT_SCHEMA) as fh:
        schema = json.load(fh)
    jsonschema.Draft202012Validator.check_schema(schema)
    return jsonschema.Draft202012Validator(schema)


def read_report(path):
    """The --report file at `path` as a dict; raises jsonschema.ValidationError when it does
    not follow docs/report.schema.json. Every test that reads a report reads it through this."""
    with open(path) as fh:
        record = json.load(fh)
    report_validator().validate(record)
    return record


def run(program, *args, stdin=subprocess.DEVNULL, env=None, timeout=120, **popen):
    """`program` (from BIN unless a path) run to its end; `popen` goes to subprocess.run (e.g.
    user= and group= to run it without privileges)."""
    full_env = dict(os.environ)
    full_env.pop("ISP_CONFIG", None)
    # The terminal front end unless a test asks for the window.
    for name in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"):
        full_env.pop(name, None)
    full_env.update(env or {})
    return subprocess.run([os.path.join(BIN, program) if "/" not in program else program, *map(str, args)],
                          stdin=stdin, capture_output=True, text=True, env=full_env, timeout=timeout, **popen)


class Simulator:
    """An isp-devsim process started with `args`, until stopped. Its first line on standard
    output names where the device is: it is there from then on. Its log (standard error) is
    read as it comes, so a test can wait for what the device says it did."""

    def __init__(self, args):
        self.proc = subprocess.Popen([os.path.join(BIN, "isp-devsim"), *map(str, args)], stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE, text=True)
        self._lines = []
        self._ended = False
        self._heard = threading.Condition()
        self._reader = threading.Thread(target=self._read_log, daemon=True)
        self._reader.start()
        if not self.proc.stdout.readline():
            self.proc.wait()
            self._reader.join()
            raise RuntimeError("isp-devsim did not start: " + "".join(self._lines))

    def _read_log(self):
        for line in self.proc.stderr:
            with self._heard:
                self._lines.append(line)
                self._heard.notify_all()
        with self._heard:
            self._ended = True
            self._heard.notify_all()

    def lines(self):
        """The log so far, one line each, without the line ends."""
        with self._heard:
            return [line.rstrip("\n") for line in self._lines]

    def wait_for(self, seen, timeout):
        """Whether `seen(lines)` came true within `timeout` seconds (the simulator ending first
        counts as never)."""
        deadline = time.monotonic() + timeout
        with self._heard:
            while not seen([line.rstrip("\n") for line in self._lines]):
                left = deadline - time.monotonic()
                if left <= 0 or self._ended:
                    return False
                self._heard.wait(left)
            return True

    def stop(self):
        """Ends the simulator; its whole log is kept in `log`."""
        if self.proc.stderr.closed:
            return
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGINT)
        try:
            self.proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
        self._reader.join()
        self.log = "".join(self._lines)
        self.proc.stdout.close()
        self.proc.stderr.close()


class ScratchTest(unittest.TestCase):
    def setUp(self):
        self._dir = tempfile.TemporaryDirectory(prefix="isp-e2e-")
        self.dir = self._dir.name

    def tearDown(self):
        self._dir.cleanup()

    def path(self, name):
        return os.path.join(self.dir, name)

    def ok(self, program, *args, **kw):
        r = run(program, *args, **kw)
        self.assertEqual(r.returncode, 0, f"{program} {args}: {r.stdout}{r.stderr}")
        return r

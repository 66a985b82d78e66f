"""Helpers for the end-to-end tests: the real programs in a scratch folder."""
import os
import subprocess
import tempfile
import unittest

BIN = os.environ.get("ISP_BIN", os.path.join(os.path.dirname(__file__), "..", "..", "build", "bin"))


def run(program, *args, stdin=subprocess.DEVNULL, env=None, timeout=120):
    full_env = dict(os.environ)
    full_env.pop("ISP_CONFIG", None)
    # The terminal front end unless a test asks for the window.
    for name in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"):
        full_env.pop(name, None)
    full_env.update(env or {})
    return subprocess.run([os.path.join(BIN, program) if "/" not in program else program, *map(str, args)],
                          stdin=stdin, capture_output=True, text=True, env=full_env, timeout=timeout)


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

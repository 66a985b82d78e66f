#!/usr/bin/env python3
"""The include-order check, on small trees made for each case."""
import contextlib
import importlib.util
import io
import os
import tempfile
import unittest

SCRIPT = os.path.join(os.path.dirname(__file__), "..", "..", "scripts", "check-layers.py")
spec = importlib.util.spec_from_file_location("check_layers", SCRIPT)
check_layers = importlib.util.module_from_spec(spec)
spec.loader.exec_module(check_layers)

# A tree whose every include points down or sideways.
CLEAN = {
    "src/platform/Host.h": "#include <cstdint>\n",
    "src/link/Frame.h": '#include "devices/Table.h"\n#include "platform/Host.h"\n',
    "src/link/session/Pump.cpp": '#include "link/session/Pump.h"\n#include "link/Frame.h"\n',
    "src/transport/qt/Port.cpp": '#include "transport/Port.h"\n#include "platform/Host.h"\n',
    "src/programming/run/Tool.h": '#include "link/session/Pump.h"\n#include "EmbeddedDefaults.h"\n',
    "src/app/Main.cpp": '#include "programming/run/Tool.h"\n#include "ui/View.h"\n',
    "sim/Device.h": '#include "link/session/Pump.h"\n#include "sim/Line.h"\n',
    "tools/pack/main.cpp": '#include "Commands.h"\n#include "sim/Device.h"\n#include "firmware/Image.h"\n',
}

# One upward include each, and the words the report must name it with.
UPWARD = [
    ("src/link/Frame.h", '#include "programming/run/Tool.h"\n', "src/link/Frame.h:1"),
    ("src/link/Codec.cpp", '#include <vector>\n\n#include "link/session/Pump.h"\n', "src/link/Codec.cpp:3"),
    ("src/transport/qt/Port.cpp", '#include "app/Main.h"\n', "src/transport/qt/Port.cpp:1"),
    ("src/platform/Host.h", '  #  include "console/View.h"\n', "src/platform/Host.h:1"),
    ("sim/Device.h", '#include "programming/run/Tool.h"\n', "sim/Device.h:1"),
    ("sim/Line.cpp", '#include "tools/pack/Commands.h"\n', "sim/Line.cpp:1"),
    ("tools/pack/main.cpp", '#include "ui/View.h"\n', "tools/pack/main.cpp:1"),
    ("src/app/Main.cpp", '#include "sim/Device.h"\n', "src/app/Main.cpp:1"),
]


def make_tree(root, files):
    for path, text in files.items():
        full = os.path.join(root, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "w", encoding="utf-8") as f:
            f.write(text)


def check(files):
    with tempfile.TemporaryDirectory() as root:
        make_tree(root, files)
        out = io.StringIO()
        with contextlib.redirect_stdout(out):
            code = check_layers.main([root])
    return code, out.getvalue()


class CheckLayersTest(unittest.TestCase):
    def test_a_tree_whose_includes_point_down_passes(self):
        self.assertEqual(check(CLEAN), (0, ""))

    def test_each_upward_include_fails_the_check_and_is_named(self):
        for path, text, where in UPWARD:
            with self.subTest(path=path, text=text):
                code, out = check(dict(CLEAN, **{path: text}))
                self.assertEqual(code, 1, out)
                self.assertIn(where, out)
                self.assertIn("1 include(s) point up a layer", out)

    def test_a_source_in_no_layer_fails(self):
        code, out = check(dict(CLEAN, **{"src/gadgets/Thing.cpp": "\n"}))
        self.assertEqual(code, 1)
        self.assertIn("src/gadgets/Thing.cpp: lies in no layer", out)


if __name__ == "__main__":
    unittest.main()

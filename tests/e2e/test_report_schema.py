"""The form of the --report file, docs/report.schema.json, as every end-to-end test checks it:
real reports of isp pass, and a report with a required field missing, a value of the wrong
type or range, or another schema version fails."""
import copy
import json
import os
import shutil
import unittest

import jsonschema

from isp_e2e import BIN, REPORT_SCHEMA, ScratchTest, read_report, run


def without(field):
    return lambda r: r.pop(field)


def setting(field, value):
    return lambda r: r.__setitem__(field, value)


BROKEN_RUNS = (
    ("resultClass missing", without("resultClass")),
    ("schemaVersion missing", without("schemaVersion")),
    ("transcript missing", without("transcript")),
    ("expanders missing", without("expanders")),
    ("another schema version", setting("schemaVersion", 2)),
    ("result class as text", setting("resultClass", "1")),
    ("result class out of range", setting("resultClass", 7)),
    ("start time not in UTC", setting("startTime", "2026-01-01 12:00")),
    ("an expander without its result", setting("expanders", [{"address": 3, "deviceType": 190}])),
    ("a field of its own", setting("colour", "green")),
    ("the kind of a port list", setting("kind", "portList")),
)

BROKEN_PORT_LISTS = (
    ("serialPorts missing", without("serialPorts")),
    ("a port without its problem", setting("serialPorts", [{"device": "/dev/ttyS0", "comName": None, "present": True}])),
    ("a USB device without its path", setting("usbDevices", [{"vendorId": 1, "productId": 2, "product": "",
                                                             "serialNumber": "", "manufacturer": "",
                                                             "problem": None}])),
)


class ReportSchema(ScratchTest):
    def test_the_schema_names_the_version_that_reports_state(self):
        with open(REPORT_SCHEMA) as fh:
            schema = json.load(fh)
        self.assertEqual(schema["version"], schema["$defs"]["schemaVersion"]["const"])

    def test_reports_that_break_the_form_fail_the_check(self):
        exe = self.path("isp")
        shutil.copy(os.path.join(BIN, "isp"), exe)
        run_report, port_list = self.path("run.json"), self.path("ports.json")
        self.assertEqual(run(exe, "--console", 5, "FULLAUTO", "--report", run_report).returncode, 1)
        self.assertEqual(run(exe, "--list-ports", "--report", port_list).returncode, 0)
        for path, cases in ((run_report, BROKEN_RUNS), (port_list, BROKEN_PORT_LISTS)):
            good = read_report(path)
            for name, breaking in cases:
                with self.subTest(report=os.path.basename(path), broken=name):
                    broken = copy.deepcopy(good)
                    breaking(broken)
                    with open(self.path("broken.json"), "w") as fh:
                        json.dump(broken, fh)
                    with self.assertRaises(jsonschema.ValidationError):
                        read_report(self.path("broken.json"))


if __name__ == "__main__":
    unittest.main()

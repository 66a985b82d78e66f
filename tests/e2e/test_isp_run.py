"""The real isp in the terminal against isp-devsim on pseudo-terminals: results in the exit
status, the automatic modes, the run report, bad command lines and settings."""
import os
import shutil
import signal
import subprocess
import tempfile
import time
import unittest

from isp_e2e import BIN, ScratchTest, Simulator, read_report

LAYOUT = 6471  # the smallest sized layout keeps every run short
TYPE = 13      # a single-request family: phrase at 19,200 bit/s, then the prompt


class DevSim(Simulator):
    """isp-devsim on a new pseudo-terminal reachable at `link`, until stopped."""

    def __init__(self, link, type_=TYPE, image=None, memory_out=None, version=None, faults=(), extra=()):
        args = ["--type", str(type_), "--link", link]
        if image:
            args += ["--image", image]
        else:
            args += ["--layout", str(LAYOUT)]
        if memory_out:
            args += ["--memory-out", memory_out]
        if version:
            args += ["--version", version]
        for f in faults:
            args += ["--fault", f]
        args += list(extra)
        super().__init__(args)

    def power_cycle(self):
        self.proc.send_signal(signal.SIGUSR1)


class Isp:
    """isp started from the command line with standard input held open, so that it ends only
    by itself (automatic end) or by what the test types at its idle prompt."""

    def __init__(self, exe, *args, env=None, stdin=subprocess.PIPE):
        full_env = dict(os.environ)
        full_env.pop("ISP_CONFIG", None)
        # Every run writes its report, checked against its documented form when the run ends,
        # unless the test asks for the report itself (and reads it through read_report).
        self.report_dir = None if "--report" in map(str, args) else tempfile.TemporaryDirectory(prefix="isp-report-")
        args = (*args, "--report", os.path.join(self.report_dir.name, "report.json")) if self.report_dir else args
        full_env.update(env or {})
        self.proc = subprocess.Popen([exe, "--console", *map(str, args)], stdin=stdin,
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, env=full_env)

    def ends_by_itself(self, timeout=120):
        """The exit status, stdout and stderr; None as status when it was still waiting."""
        try:
            out, err = self.proc.communicate(timeout=timeout)
            self.check_report()
            return self.proc.returncode, out, err
        except subprocess.TimeoutExpired:
            return None, "", ""

    def check_report(self):
        """Raises jsonschema.ValidationError when the report the run wrote breaks its form."""
        if self.report_dir is None:
            return
        report = os.path.join(self.report_dir.name, "report.json")
        try:
            if os.path.exists(report):
                read_report(report)
        finally:
            self.report_dir.cleanup()
            self.report_dir = None

    def read_until(self, text, timeout):
        """Standard output until `text` appeared, the program ended or the time ran out."""
        deadline = time.monotonic() + timeout
        seen = b""
        fd = self.proc.stdout.fileno()
        os.set_blocking(fd, False)
        try:
            while time.monotonic() < deadline and text.encode() not in seen:
                try:
                    chunk = os.read(fd, 65536)
                except BlockingIOError:
                    chunk = None
                if chunk:
                    seen += chunk
                elif chunk == b"" or self.proc.poll() is not None:
                    break
                else:
                    time.sleep(0.05)
        finally:
            os.set_blocking(fd, True)
        return seen.decode(errors="replace")

    def waits_at_idle_prompt(self, timeout=120):
        """Whether it shows the idle prompt and keeps running there; then answers quit."""
        seen = self.read_until("[q]uit", timeout)
        waiting = "[q]uit" in seen and self.proc.poll() is None
        out, err = self.proc.communicate("q\n", timeout=30)
        self.check_report()
        return waiting, self.proc.returncode, seen + out, err


class Run(ScratchTest):
    def image(self, name, type_=TYPE, version="1.00"):
        path = self.path(name)
        self.ok("isp-pack", "image", "-o", path, "--layout", LAYOUT, "--type", type_, "--version", version)
        return path

    def make_isp(self, *images, ports=None):
        """A copy of isp carrying `images`, with an isp.toml beside it mapping COM5 to the
        simulator's terminal."""
        exe = self.path("isp")
        if images:
            self.ok("isp-pack", "build", "-o", exe, "--exe", os.path.join(BIN, "isp"), *images)
        else:
            shutil.copy(os.path.join(BIN, "isp"), exe)
        with open(self.path("isp.toml"), "w") as fh:
            fh.write("[ports]\n")
            for name, device in (ports or {"COM5": self.path("dev")}).items():
                fh.write(f'{name} = "{device}"\n')
        return exe

    def device(self, **kw):
        sim = DevSim(self.path("dev"), **kw)
        self.addCleanup(sim.stop)
        return sim

    def report(self):
        return read_report(self.path("report.json"))

    def read(self, name):
        with open(self.path(name), "rb") as fh:
            return fh.read()

    def test_written_and_verified_gives_6_and_auto_ends(self):
        new = self.image("new.bin", version="1.01")
        exe = self.make_isp(new)
        # The device takes the record and check table behind the blocks from the firmware it knows.
        sim = self.device(image=self.image("old.bin", version="1.00"), memory_out=self.path("memory.bin"),
                          extra=["--knows", new])
        status, out, err = Isp(exe, 5, "AUTO", "--report", self.path("report.json")).ends_by_itself()
        self.assertEqual(status, 6, out + err)
        self.assertIn("firmware successfully updated", out)
        self.assertRegex(out, r"Exit code 6: result 6")
        sim.stop()
        self.assertEqual(self.read("memory.bin"), self.read("new.bin"))
        record = self.report()
        self.assertEqual((record["resultClass"], record["exitCode"], record["port"]), (6, 6, "COM5"))
        self.assertEqual(record["deviceType"], TYPE)
        self.assertEqual(record["entryProcedure"], "single request")
        self.assertTrue(record["versionInFile"].startswith("1.01"), record)
        self.assertTrue(record["versionInHardware"].startswith("1.00"), record)
        self.assertGreater(record["bytesWritten"], 0)
        self.assertTrue(any("firmware successfully updated" in line for line in record["transcript"]))

    def test_each_entry_procedure_brings_its_device_into_the_boot_loader(self):
        cases = (
            (12, [], "GsmEntry"),             # the modem board's first speed
            (29, [], "GsmEntry"),             # its speed byte; finishes the update by itself
            (49, [], "MultiSpeedEntry"),      # its firmware hears only the second attempt's speed
            # (The speed descent is left to the scenario tests: it changes speed right behind its
            # request, and a pseudo-terminal hands the bytes over with the settings of the moment.)
            (7, [], "checked request"),
            (19, [], "three phrases"),
            (135, [], "rotating requests"),   # finishes by itself and prompts again
            (254, [], "repeated request"),
            (14, ["--card-address", "3"], "BusCardEntry"),  # found by the automatic search
            (17, [], "TesterEntry"),
            (43, [], "single request"),       # behind a USB-serial converter: the port leaves and returns
        )
        for type_, extra, procedure in cases:
            with self.subTest(type=type_):
                new = self.image(f"new{type_}.bin", type_=type_, version="1.01")
                exe = self.make_isp(new)
                sim = self.device(type_=type_, image=self.image(f"old{type_}.bin", type_=type_, version="1.00"),
                                  memory_out=self.path(f"memory{type_}.bin"), extra=["--knows", new, *extra])
                status, out, err = Isp(exe, 5, "AUTO", "--report", self.path("report.json")).ends_by_itself()
                sim.stop()
                self.assertEqual(status, 6, out + err + sim.log)
                self.assertEqual(self.report()["entryProcedure"], procedure)
                sim.stop()
                self.assertEqual(self.read(f"memory{type_}.bin"), self.read(f"new{type_}.bin"))

    def test_families_found_by_polling_their_isp_module_are_updated(self):
        # 166: unanswered, the tool has its tester bus reset it into the boot loader, the port
        # gone and back meanwhile; 210: the keypad is switched off and on as the port opens.
        for type_, extra in ((166, []), (210, ["--power-cycle-on-open"])):
            with self.subTest(type=type_):
                new = self.image(f"new{type_}.bin", type_=type_, version="1.01")
                exe = self.make_isp(new)
                sim = self.device(type_=type_, image=self.image(f"old{type_}.bin", type_=type_, version="1.00"),
                                  memory_out=self.path(f"memory{type_}.bin"), extra=["--knows", new, *extra])
                status, out, err = Isp(exe, 5, "AUTO").ends_by_itself()
                self.assertEqual(status, 6, out + err)
                sim.stop()
                self.assertEqual(self.read(f"memory{type_}.bin"), self.read(f"new{type_}.bin"))

    def test_sealed_wake_is_answered_and_the_device_finishes_by_itself(self):
        # 146: woken by sealed packets; after the write it finishes by itself, says "rdy" and
        # is entered again by its announcement.
        new = self.image("new146.bin", type_=146, version="1.01")
        exe = self.make_isp(new)
        sim = self.device(type_=146, image=self.image("old146.bin", type_=146, version="1.00"),
                          memory_out=self.path("memory146.bin"), extra=["--knows", new])
        status, out, err = Isp(exe, 5, "AUTO").ends_by_itself()
        self.assertEqual(status, 6, out + err)
        self.assertIn("Waiting for end of programming", out)
        sim.stop()
        self.assertEqual(self.read("memory146.bin"), self.read("new146.bin"))

    def test_a_wrong_sealed_key_gives_3_and_is_shown_nowhere(self):
        wrong = "5C0FFEE15BAD5EA1ED0B0E5DA7A0B1C2"
        exe = self.make_isp(self.image("fw146.bin", type_=146))
        with open(self.path("isp.toml"), "a") as fh:
            fh.write(f'[sealed]\nsendKey = "{wrong}"\n')
        self.device(type_=146)  # keeps the built-in keys
        status, out, err = Isp(exe, 5, "FULLAUTO", "--report", self.path("report.json")).ends_by_itself()
        self.assertEqual(status, 3, out + err)
        self.assertIn("no answer", out)
        self.assertEqual(self.report()["resultClass"], 3)
        with open(self.path("report.json")) as fh:
            report = fh.read()
        for text in (out, err, report):
            self.assertNotIn(wrong, text.upper())

    def test_a_malformed_sealed_key_names_the_key_but_not_its_value(self):
        exe = self.make_isp(self.image("fw146.bin", type_=146))
        with open(self.path("isp.toml"), "a") as fh:
            fh.write('[sealed]\nreceiveKey = "00112233445566778899AABBCCDDEEFG"\n')
        status, out, err = Isp(exe, 5, "FULLAUTO").ends_by_itself()
        self.assertEqual(status, 78, out + err)
        self.assertIn("sealed.receiveKey", err)
        self.assertNotIn("00112233", out + err)

    def test_autodefault_restores_the_default_settings_of_the_new_firmware(self):
        # Its firmware runs at 4800 bit/s: the restore finds it at its third speed.
        new = self.image("new.bin", type_=12, version="1.09")
        exe = self.make_isp(new)
        sim = self.device(type_=12, image=self.image("old.bin", type_=12, version="1.00"),
                          extra=["--knows", new, "--firmware-baud", "4800"])
        status, out, err = Isp(exe, 5, "AUTODEFAULT").ends_by_itself()
        self.assertEqual(status, 6, out + err)
        self.assertRegex(out, r"Restoring default settings\s+ok")
        sim.stop()
        self.assertIn("default settings restored 1 time(s)", sim.log)

    def test_auto_leaves_the_default_settings(self):
        new = self.image("new.bin", type_=12, version="1.09")
        exe = self.make_isp(new)
        sim = self.device(type_=12, image=self.image("old.bin", type_=12, version="1.00"), extra=["--knows", new])
        status, out, err = Isp(exe, 5, "AUTO").ends_by_itself()
        self.assertEqual(status, 6, out + err)
        self.assertNotIn("Restoring default settings", out)
        sim.stop()
        self.assertIn("default settings not restored", sim.log)

    def test_the_serial_number_is_shown_before_the_success(self):
        # Type 118 enters its boot loader only when switched off and on.
        new = self.image("new.bin", type_=118, version="1.01")
        exe = self.make_isp(new)
        sim = self.device(type_=118, image=self.image("old.bin", type_=118, version="1.00"),
                          extra=["--knows", new, "--serial-number", "1234"])
        isp = Isp(exe, 5, "AUTO")
        seen = isp.read_until("Power off and next power on the device", 30)
        sim.power_cycle()
        status, out, err = isp.ends_by_itself()
        out = seen + out
        self.assertEqual(status, 6, out + err)
        self.assertRegex(out, r"Reading serial number\s+SN = 1234")
        self.assertGreater(out.index("firmware successfully updated"), out.index("SN = 1234"), out)

    def test_same_firmware_gives_5(self):
        same = self.image("same.bin", version="1.00")
        exe = self.make_isp(same)
        self.device(image=same)
        status, out, err = Isp(exe, 5, "auto").ends_by_itself()
        self.assertEqual(status, 5, out + err)
        self.assertNotIn("firmware successfully updated", out)

    def test_older_file_answered_no_gives_4_and_leaves_the_device(self):
        # Not automatic: the question is asked; with no terminal on the input it is answered no.
        exe = self.make_isp(self.image("older.bin", version="1.00"))
        device_image = self.image("device.bin", version="1.05")
        sim = self.device(image=device_image, memory_out=self.path("memory.bin"))
        waiting, status, out, err = Isp(exe, 5).waits_at_idle_prompt()
        self.assertTrue(waiting, out + err)
        self.assertEqual(status, 4, out + err)
        self.assertIn("older than in device", out)
        self.assertIn("taken as No", err)
        sim.stop()
        self.assertEqual(self.read("memory.bin"), self.read("device.bin"))

    def test_type_conflict_gives_4_and_auto_ends(self):
        # The run reached its normal end (the device was restarted untouched): AUTO ends.
        exe = self.make_isp(self.image("fw.bin"))
        self.device(image=self.image("other.bin", type_=18), extra=["--hardware-code", "18"])
        status, out, err = Isp(exe, 5, "AUTO").ends_by_itself()
        self.assertEqual(status, 4, out + err)
        self.assertIn("Versions conflict !!!", out)

    def test_silent_device_gives_3_after_every_firmware_was_tried(self):
        exe = self.make_isp(self.image("a.bin", type_=13), self.image("b.bin", type_=1))
        self.device(faults=["silent"])
        status, out, err = Isp(exe, 5, "FULLAUTO", "--report", self.path("report.json")).ends_by_itself()
        self.assertEqual(status, 3, out + err)
        self.assertEqual(out.count("Starting ISP mode"), 2, out)
        self.assertEqual(self.report()["resultClass"], 3)

    def test_auto_stays_after_a_failure_fullauto_does_not(self):
        exe = self.make_isp(self.image("fw.bin"))
        self.device(faults=["silent"])
        waiting, status, out, err = Isp(exe, 5, "AUTO").waits_at_idle_prompt()
        self.assertTrue(waiting, out + err)
        self.assertEqual(status, 3)
        status, out, err = Isp(exe, 5, "FullAuto").ends_by_itself()
        self.assertEqual(status, 3, out + err)

    def test_port_that_does_not_open_gives_2_with_the_reason_in_the_report(self):
        exe = self.make_isp(self.image("fw.bin"), ports={"COM5": self.path("absent")})
        status, out, err = Isp(exe, 5, "FULLAUTO", "--report", self.path("report.json")).ends_by_itself()
        self.assertEqual(status, 2, out + err)
        record = self.report()
        self.assertEqual(record["resultClass"], 2)
        self.assertNotEqual(record.get("portError", ""), "")

    def test_no_firmware_gives_1_and_fullauto_ends(self):
        exe = self.make_isp()
        status, out, err = Isp(exe, 5, "FULLAUTO", "--report", self.path("report.json")).ends_by_itself()
        self.assertEqual(status, 1, out + err)
        self.assertEqual(self.report()["resultClass"], 1)

    def test_invalid_port_numbers_start_nothing(self):
        exe = self.make_isp(self.image("fw.bin"))
        for port in ("0", "257", "300", "5x"):
            waiting, status, out, err = Isp(exe, port, "FULLAUTO").waits_at_idle_prompt(timeout=30)
            self.assertTrue(waiting, f"{port}: the program waits for the operator: {out}{err}")
            self.assertEqual(status, 0, port)
            self.assertIn("neither a port number", err)
            self.assertNotIn("Starting ISP mode", out)

    def test_ctrl_c_stops_the_run_and_a_second_one_ends_the_program(self):
        # Type 28 enters by a restart of the device only: without FULLAUTO the wait for it
        # has no limit, so only the Stop command ends it.
        exe = self.make_isp(self.image("fw.bin", type_=28))
        self.device(type_=28, faults=["silent"])
        for presses in (1, 2):
            isp = Isp(exe, 5, "AUTO")
            self.wait_for_output(isp, "Power off and next power on the device")
            for _ in range(presses):
                isp.proc.send_signal(signal.SIGINT)
            waiting, status, out, err = isp.waits_at_idle_prompt(timeout=30)
            self.assertEqual(status, 3, f"{presses}: {out}{err}")
            self.assertIn("Stop requested", err)
            if presses == 1:
                self.assertTrue(waiting, "a stopped AUTO run stays: " + out + err)

    def wait_for_output(self, isp, text, timeout=30):
        """Reads standard output until `text` appeared (the run has reached that point)."""
        self.assertIn(text, isp.read_until(text, timeout))

    def test_malformed_settings_file_names_its_line(self):
        exe = self.make_isp(self.image("fw.bin"))
        with open(self.path("isp.toml"), "w") as fh:
            fh.write("[ports]\nCOM5 = /dev/ttyS0\n")
        status, out, err = Isp(exe, 5, "FULLAUTO").ends_by_itself()
        self.assertEqual(status, 78)
        self.assertIn(self.path("isp.toml") + ":2", err)

    def test_bad_options_and_help(self):
        exe = self.make_isp(self.image("fw.bin"))
        status, out, err = Isp(exe, "--colour").ends_by_itself()
        self.assertEqual(status, 64)
        self.assertIn("unknown option --colour", err)
        status, out, err = Isp(exe, "--help").ends_by_itself()
        self.assertEqual(status, 0)
        self.assertIn("FULLAUTO", out)


if __name__ == "__main__":
    unittest.main()

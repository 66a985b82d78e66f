"""The Debian package of the build: made by cpack, unpacked into a scratch root (dpkg -x), and
checked there as installed: the programs run, the manual pages read, the udev rule carries
the vendor id of the default settings, the example settings are the defaults commented out,
and every library the programs link comes from a package the package depends on."""
import glob
import os
import re
import subprocess
import tempfile
import tomllib
import unittest

from isp_e2e import BIN, ScratchTest, run

BUILD = os.environ.get("ISP_BUILD", os.path.join(BIN, ".."))
SETTINGS = os.path.join(os.path.dirname(__file__), "..", "..", "config", "settings.toml")
PROGRAMS = ("isp", "isp-pack", "isp-devsim")


def default_settings():
    with open(SETTINGS, "rb") as fh:
        return tomllib.load(fh)


class Package(ScratchTest):
    @classmethod
    def setUpClass(cls):
        cls._packages = tempfile.TemporaryDirectory(prefix="isp-deb-")
        r = subprocess.run(["cpack", "-G", "DEB", "-B", cls._packages.name, "--config",
                            os.path.join(BUILD, "CPackConfig.cmake")], capture_output=True, text=True, timeout=240)
        if r.returncode != 0:
            raise AssertionError("cpack failed: " + r.stdout + r.stderr)
        found = glob.glob(os.path.join(cls._packages.name, "isp_*.deb"))
        if len(found) != 1:
            raise AssertionError(f"cpack made {found}, not one isp_*.deb")
        cls.deb = found[0]
        cls.root = os.path.join(cls._packages.name, "root")
        subprocess.run(["dpkg", "-x", cls.deb, cls.root], check=True, timeout=60)

    @classmethod
    def tearDownClass(cls):
        cls._packages.cleanup()

    def field(self, name):
        return subprocess.run(["dpkg-deb", "-f", self.deb, name], capture_output=True, text=True,
                              check=True).stdout.strip()

    def installed(self, *parts):
        return os.path.join(self.root, "usr", *parts)

    def test_the_installed_programs_answer(self):
        r = self.ok(self.installed("bin", "isp"), "--version")
        self.assertRegex(r.stdout, r"^isp \d+\.\d+\.\d+\n$")
        self.assertIn("--list-ports", self.ok(self.installed("bin", "isp"), "--help").stdout)
        self.assertIn("isp-pack build", self.ok(self.installed("bin", "isp-pack"), "--help").stdout)
        self.assertIn("--usb SOCKET", self.ok(self.installed("bin", "isp-devsim"), "--help").stdout)

    def test_each_program_has_a_manual_page_that_reads(self):
        for program in PROGRAMS:
            with self.subTest(program=program):
                page = self.installed("share", "man", "man1", program + ".1")
                self.assertTrue(os.path.exists(page), os.listdir(os.path.dirname(page)))
                r = run("/usr/bin/man", "-l", "-P", "cat", page, env={"MANWIDTH": "80", "MAN_KEEP_FORMATTING": ""})
                self.assertEqual(r.returncode, 0, r.stderr)
                text = re.sub(".\b", "", r.stdout)
                self.assertIn("NAME", text)
                self.assertIn(program + " -", text)
                self.assertIn("SYNOPSIS", text)

    def test_the_udev_rule_carries_the_vendor_id_of_the_default_settings(self):
        [rule] = glob.glob(self.installed("lib", "udev", "rules.d", "*.rules"))
        with open(rule) as fh:
            text = fh.read()
        vendors = re.findall(r'ATTRS\{idVendor\}=="([0-9a-f]{4})"', text)
        self.assertEqual(vendors, [f"{default_settings()['usb']['vendorId']:04x}"], text)
        self.assertIn('SUBSYSTEM=="hidraw"', text)

    def test_the_example_settings_are_every_default_commented_out(self):
        with open(self.installed("share", "doc", "isp", "examples", "isp.toml")) as fh:
            example = fh.read()
        as_is = tomllib.loads(example)
        self.assertTrue(all(table == {} for table in as_is.values()), "a key is not commented out")
        uncommented = re.sub(r"(?m)^# ([A-Za-z0-9_-]+\s*=)", r"\1", example)
        self.assertEqual(tomllib.loads(uncommented), default_settings())

    def test_the_documentation_is_installed(self):
        for name in ("README.md", "docs/usb.md", "docs/report.schema.json"):
            with self.subTest(name=name):
                self.assertTrue(os.path.isfile(self.installed("share", "doc", "isp", name)))

    def test_the_description_names_the_serial_port_group(self):
        self.assertIn("dialout", self.field("Description"))

    def test_every_library_the_programs_link_comes_from_a_dependency(self):
        depends = {re.split(r"[\s(]", d.strip())[0] for d in self.field("Depends").split(",")}
        needed = []
        for program in PROGRAMS:
            binary = self.installed("bin", program)
            dynamic = subprocess.run(["readelf", "-d", binary], capture_output=True, text=True, check=True).stdout
            resolved = dict(re.findall(r"^\s*(\S+) => (/\S+)", subprocess.run(
                ["ldd", binary], capture_output=True, text=True, check=True).stdout, re.M))
            for library in re.findall(r"\(NEEDED\)\s+Shared library: \[(.+?)\]", dynamic):
                self.assertIn(library, resolved, f"{program}: {library} not found on this system")
                needed.append((program, library, resolved[library]))
        owners = owner_packages({path for _, _, path in needed})
        for program, library, path in needed:
            with self.subTest(program=program, library=library):
                self.assertIn(owners.get(path, f"(no package owns {path})"), depends)


def owner_packages(paths):
    """The Debian package that installed each of `paths`, looked up under either side of the
    /usr merge, in one query."""
    variants = {}
    for path in paths:
        for p in (path, os.path.realpath(path)):
            variants[p] = path
            variants[p[len("/usr"):] if p.startswith("/usr/") else "/usr" + p] = path
    listing = subprocess.run(["dpkg", "-S", *variants], capture_output=True, text=True).stdout
    owners = {}
    for line in listing.splitlines():
        package, _, found = line.partition(": ")
        if found in variants:
            owners[variants[found]] = package.split(":")[0].split(",")[0].strip()
    return owners


if __name__ == "__main__":
    unittest.main()

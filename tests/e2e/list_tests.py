"""Prints the ctest entries of end-to-end test files, one `name|script|selector` line each.

Every test is an entry of its own, so that ctest -j overlaps the slow ones. A class that
prepares shared work once (its own setUpClass) stays one entry: split, each entry would
repeat that work. The tests are found by unittest's own loader, as the script's run finds them."""
import importlib.util
import os
import sys
import unittest


def tests_of(suite):
    for item in suite:
        if isinstance(item, unittest.TestSuite):
            yield from tests_of(item)
        else:
            yield item


def entries(script):
    name = os.path.splitext(os.path.basename(script))[0]
    spec = importlib.util.spec_from_file_location(name, script)
    module = importlib.util.module_from_spec(spec)
    sys.modules[name] = module
    spec.loader.exec_module(module)
    selectors = []
    for test in tests_of(unittest.defaultTestLoader.loadTestsFromModule(module)):
        cls = type(test)
        if cls.setUpClass.__func__ is not unittest.TestCase.setUpClass.__func__:
            selector = cls.__name__
        else:
            selector = f"{cls.__name__}.{test._testMethodName}"
        if selector not in selectors:
            selectors.append(selector)
    return name, selectors


def main(scripts):
    sys.dont_write_bytecode = True  # the source folder stays clean
    sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
    for script in scripts:
        try:
            name, selectors = entries(script)
        except Exception as error:  # the whole file then runs as one entry, and fails there
            print(f"{script}: {error}", file=sys.stderr)
            name, selectors = os.path.splitext(os.path.basename(script))[0], []
        if not selectors:
            print(f"{name}|{script}")
        for selector in selectors:
            # A whole class is named after its file when it is the file's only entry.
            suffix = "" if selectors == [selector] and "." not in selector else "." + selector.split(".")[-1]
            print(f"{name}{suffix}|{script}|{selector}")

if __name__ == "__main__":
    main(sys.argv[1:])

#!/usr/bin/env python3
"""Fails on any #include that points up a layer.

The layers of src/, bottom to top; a file may include its own layer and the ones below it.
A layer's adapter folders (qt/, terminal/, posix/, hidapi/, usbsim/) belong to it. sim/ and tools/
stand beside the program and may use only the layers below `programming`, each other in the
order sim < tools, and their own files.
"""
import argparse
import os
import re
import sys

LAYERS = [
    "platform",
    "console",
    "config",
    "devices",
    "firmware",
    "transport",
    "link",
    "link/session",
    "programming",
    "ui",
    "app",
]
# What stands outside src/: the highest layer each may use, and the outside folders below it.
OUTSIDE = {
    "sim": ("link/session", ()),
    "tools": ("link/session", ("sim",)),
}

INCLUDE = re.compile(r'^[ \t]*#[ \t]*include[ \t]*"([^"]+)"', re.M)
SOURCES = (".h", ".hpp", ".cpp", ".cc")


def layer_of(path):
    """The layer a src/-relative path belongs to (the longest layer name it starts with)."""
    best = None
    for name in LAYERS:
        if path == name or path.startswith(name + "/"):
            if best is None or len(name) > len(best):
                best = name
    return best


def rank(layer):
    return LAYERS.index(layer)


def check_include(owner, included):
    """Why `owner` (a layer, or an OUTSIDE folder) may not include `included`; None if it may."""
    top = included.split("/", 1)[0]
    target = layer_of(included)
    if owner in OUTSIDE:
        highest, below = OUTSIDE[owner]
        if top == owner or top in below:
            return None
        if target is None:
            return None if top not in OUTSIDE else f"{owner}/ may not include {top}/"
        if rank(target) > rank(highest):
            return f"{owner}/ may use layers up to {highest}/ only, not {target}/"
        return None
    if top in OUTSIDE:
        return f"{owner}/ may not include {top}/"
    if target is None:
        return None  # a generated header or a library's
    if rank(target) > rank(owner):
        return f"{owner}/ is below {target}/"
    return None


def violations(root):
    found = []
    folders = [("src", None)] + [(name, name) for name in OUTSIDE]
    for folder, owner_fixed in folders:
        base = os.path.join(root, folder)
        for dirpath, dirnames, files in os.walk(base):
            dirnames.sort()
            for name in sorted(files):
                if not name.endswith(SOURCES):
                    continue
                path = os.path.join(dirpath, name)
                rel = os.path.relpath(path, base).replace(os.sep, "/")
                owner = owner_fixed or layer_of(rel)
                if owner is None:
                    if "/" in rel:
                        found.append(f"{folder}/{rel}: lies in no layer")
                    continue
                with open(path, encoding="utf-8", errors="replace") as f:
                    text = f.read()
                for match in INCLUDE.finditer(text):
                    included = match.group(1)
                    if "/" not in included:
                        continue  # a file beside it, or a generated one
                    why = check_include(owner, included)
                    if why:
                        line = text.count("\n", 0, match.start()) + 1
                        found.append(f'{folder}/{rel}:{line}: includes "{included}": {why}')
    return found


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("root", nargs="?", default=os.path.join(os.path.dirname(__file__), ".."))
    args = parser.parse_args(argv)
    found = violations(args.root)
    for line in found:
        print(line)
    if found:
        print(f"{len(found)} include(s) point up a layer; layers from the bottom: {' < '.join(LAYERS)}")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))

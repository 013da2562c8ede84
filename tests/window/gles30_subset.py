#!/usr/bin/env python3
"""Fails when the window's drawing code names an OpenGL function or constant
that OpenGL ES 3.0 (and so WebGL 2) does not have.

    gles30_subset.py GLES3/gl3.h SOURCE_DIR...

The ES 3.0 header is the list of what exists; every gl* call and GL_* constant
in the .cpp/.h files under the given folders must be declared in it.
"""
import pathlib
import re
import sys


def main():
    if len(sys.argv) < 3:
        print("usage: gles30_subset.py GLES3/gl3.h SOURCE_DIR...", file=sys.stderr)
        return 2
    header = pathlib.Path(sys.argv[1])
    if not header.is_file():
        print(f"{header}: not found (tools/install-deps.sh installs libgles-dev)", file=sys.stderr)
        return 2
    text = header.read_text()
    functions = set(re.findall(r"GL_APIENTRY\s+(gl[A-Z]\w*)\s*\(", text))
    constants = set(re.findall(r"#define\s+(GL_[A-Z0-9_]+)\b", text))
    if len(functions) < 200 or len(constants) < 500:
        print(f"{header}: does not look like the OpenGL ES 3.0 header", file=sys.stderr)
        return 2

    faults = []
    files = 0
    for folder in sys.argv[2:]:
        for path in sorted(pathlib.Path(folder).rglob("*")):
            if path.suffix not in (".cpp", ".h"):
                continue
            files += 1
            for n, line in enumerate(path.read_text().splitlines(), 1):
                code = line.split("//", 1)[0]
                for name in re.findall(r"(?<![\w])(gl[A-Z]\w*)\s*\(", code):
                    if name not in functions:
                        faults.append(f"{path}:{n}: {name} is not an OpenGL ES 3.0 function")
                for name in re.findall(r"(?<![\w])(GL_[A-Z0-9_]+)\b", code):
                    if name not in constants:
                        faults.append(f"{path}:{n}: {name} is not an OpenGL ES 3.0 constant")
    for f in faults:
        print(f, file=sys.stderr)
    if files == 0:
        print("no sources found under " + " ".join(sys.argv[2:]), file=sys.stderr)
        return 2
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""Prints the browser build's download, each file as served compressed (gzip),
and fails (exit 1) when the whole is over the limit.

    tools/web/size.py [DIR] [--limit-mb 25]
"""
import argparse
import gzip
import pathlib
import sys


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("dir", nargs="?", default="build/web/app")
    ap.add_argument("--limit-mb", type=float, default=25)
    a = ap.parse_args()
    d = pathlib.Path(a.dir)
    names = ["game.html", "game.js", "game.worker.js", "game.wasm", "game.data"]
    total_raw = total_gz = 0
    for n in names:
        p = d / n
        if not p.is_file():
            print(f"web size: {p} missing (cmake --build --preset web)", file=sys.stderr)
            return 2
        raw = p.read_bytes()
        gz = len(gzip.compress(raw, compresslevel=6))
        total_raw += len(raw)
        total_gz += gz
        print(f"  {n:16} {len(raw) / 1e6:7.2f} MB, {gz / 1e6:7.2f} MB compressed")
    limit = a.limit_mb * 1e6
    verdict = "within" if total_gz <= limit else "OVER"
    print(f"web size: {total_raw / 1e6:.2f} MB, {total_gz / 1e6:.2f} MB compressed ({verdict} the {a.limit_mb:g} MB limit)")
    return 0 if total_gz <= limit else 1


if __name__ == "__main__":
    sys.exit(main())

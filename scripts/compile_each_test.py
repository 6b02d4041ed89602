#!/usr/bin/env python3
"""Compiles every test source by itself, syntax only, with the flags its
executable gives it: the builds compile the tests in batches (a unity build)
and, under clang, over a precompiled header, so that a test source that
lacks an include of its own would still build there.

Usage: scripts/compile_each_test.py BUILD-DIR [cmake args...]
BUILD-DIR is configured (not built) with the test batches off and the
compile commands written; every test source is then compiled with
-fsyntax-only, as many at a time as there are processors. Exit 1 when one
fails (its messages are printed)."""

import concurrent.futures
import json
import os
import shlex
import subprocess
import sys


def syntax_only(entry):
    """The compile command of entry with -fsyntax-only in place of its output
    and optimisation, without a compiler launcher or a precompiled header:
    the compiler reads and checks the source by itself, and writes nothing."""
    args = shlex.split(entry["command"]) if "command" in entry else list(entry["arguments"])
    if os.path.basename(args[0]) == "ccache":
        args = args[1:]
    out = [args[0], "-fsyntax-only"]
    i = 1
    while i < len(args):
        a = args[i]
        if a == "-o":
            i += 2
            continue
        if a == "-Xclang" and i + 1 < len(args) and args[i + 1] in ("-include-pch", "-include"):
            i += 4
            continue
        if a != "-c" and a != "-Winvalid-pch" and not a.startswith("-O"):
            out.append(a)
        i += 1
    return out


def main():
    if len(sys.argv) < 2:
        print(__doc__.split("\n\n")[1], file=sys.stderr)
        return 2
    root = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
    build = os.path.abspath(sys.argv[1])
    cmake = ["cmake", "-S", root, "-B", build, "-G", "Ninja", "-DPRX_UNITY_TESTS=OFF",
             "-DCMAKE_EXPORT_COMPILE_COMMANDS=ON", "-DPRX_WERROR=ON"] + sys.argv[2:]
    subprocess.run(cmake, check=True, stdout=subprocess.DEVNULL)
    with open(os.path.join(build, "compile_commands.json")) as fh:
        entries = [e for e in json.load(fh) if os.path.realpath(e["file"]).startswith(os.path.join(root, "tests") + os.sep)]
    if not entries:
        print("compile_each_test: no test source in the compile commands", file=sys.stderr)
        return 1

    def one(e):
        res = subprocess.run(syntax_only(e), cwd=e["directory"], capture_output=True, text=True)
        return os.path.relpath(e["file"], root), res.returncode, res.stderr

    with concurrent.futures.ThreadPoolExecutor(max_workers=len(os.sched_getaffinity(0))) as pool:
        results = list(pool.map(one, entries))
    failed = [r for r in results if r[1] != 0]
    for path, _, err in failed:
        print("%s does not compile by itself:\n%s" % (path, err), file=sys.stderr)
    print("compile_each_test: %d test sources, %d failed" % (len(results), len(failed)))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""The effect marks' tool on a small interpreter (fixture/): what its check
reports, and what its rewrite leaves. Exit 77 (skipped) without clang."""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
TOOL = os.path.join(HERE, "..", "..", "scripts", "effect_marks.py")
FIXTURE = os.path.join(HERE, "fixture")
FIXTURE_DOOR = os.path.join(HERE, "fixture_door")


def run(root, *args):
    res = subprocess.run([sys.executable, TOOL, "--root", root, "--cache", os.path.join(root, ".cache")] +
                         list(args), capture_output=True, text=True)
    return res.returncode, res.stdout, res.stderr


class EffectMarks(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp()
        self.root = os.path.join(self.dir, "tree")
        shutil.copytree(FIXTURE, self.root)

    def tearDown(self):
        shutil.rmtree(self.dir)

    def line(self, path, n):
        with open(os.path.join(self.root, path)) as fh:
            return fh.read().split("\n")[n - 1]

    def test_check_reports_each_wrong_or_missing_mark(self):
        code, out, err = run(self.root)
        self.assertEqual(err, "")
        self.assertEqual(code, 1)
        self.assertEqual(out.split("\n"), [
            "ds/src/prx.h:24: wrong_mark: marks [nojump], computed [runs]",
            "ds/src/prxrows.def:4: row_jumps, row_unmarked: marks none, computed [jumps] [nojump]",
            "ds/src/prxppfix.cpp:7:5: may run code (_Z7run_opsP7PERLGCB) but is not marked",
            "ds/src/prxppfix.cpp:11:5: may run code (_Z10wrong_markP7PERLGCB) but is not marked",
            "ds/src/prxppfix.cpp:14:5: may run code (_Z9call_hookP7PERLGCBPFvS0_E) but is not marked",
            "ds/src/prxppfix.cpp:14:21: may run code (_Z10wrong_markP7PERLGCB) but is not marked",
            "ds/src/prxppfix.cpp:8:5: marked, but no call here may run code",
            "effect marks: 14 routines (5 nojump, 2 oom, 3 jumps, 4 runs), 6 code-running call places in the "
            "ops and the bridge; 7 problems",
            "",
        ])

    def test_print_gives_every_declared_routine_its_mark(self):
        code, out, _ = run(self.root, "--print")
        printed = [l.split()[:2] for l in out.split("\n") if l and not l.startswith(("ds/", "effect"))]
        self.assertEqual(printed, [
            ["jumps", "jump_to"], ["oom", "pool_out_of_memory"], ["oom", "pool_take"], ["runs", "run_ops"],
            ["jumps", "die_after_hook"], ["nojump", "plain"], ["runs", "wrong_mark"], ["nojump", "caught_jump"],
            ["runs", "call_hook"], ["nojump", "twice"], ["runs", "row_runs"], ["nojump", "row_plain"],
            ["jumps", "row_jumps"], ["nojump", "row_unmarked"],
        ])

    def test_write_fixes_the_marks_and_leaves_a_needless_one_to_the_hand(self):
        code, out, _ = run(self.root, "--write")
        self.assertEqual(code, 0)
        self.assertEqual(self.line("ds/src/prx.h", 24), "void wrong_mark(PERLGCB* gcb);  // [runs] said wrongly")
        self.assertEqual(self.line("ds/src/prxrows.def", 4), "        row_unmarked)  // [jumps] [nojump]")
        self.assertEqual(self.line("ds/src/prxppfix.cpp", 7), "    RUNS(run_ops(gcb));")
        self.assertEqual(self.line("ds/src/prxppfix.cpp", 8), "    RUNS(plain(1));")
        self.assertEqual(self.line("ds/src/prxppfix.cpp", 11), "    RUNS(wrong_mark(gcb));")
        # The outer call's mark covers the inner one's.
        self.assertEqual(self.line("ds/src/prxppfix.cpp", 14), "    RUNS(call_hook(gcb, (wrong_mark(gcb), row_plain)));")
        code, out, _ = run(self.root)
        self.assertEqual(code, 1)
        self.assertEqual(out.split("\n")[0], "ds/src/prxppfix.cpp:8:5: marked, but no call here may run code")
        self.assertIn("; 1 problems", out)


class EngineDoor(unittest.TestCase):
    """The pattern engine's calls through its door: a call through a field is
    a call of the routine the field holds, whatever else has its type."""

    def setUp(self):
        self.dir = tempfile.mkdtemp()
        self.root = os.path.join(self.dir, "tree")
        shutil.copytree(FIXTURE_DOOR, self.root)

    def tearDown(self):
        shutil.rmtree(self.dir)

    def test_check_wants_exactly_the_code_running_door_calls_marked(self):
        code, out, err = run(self.root)
        self.assertEqual(err, "")
        self.assertEqual(code, 1)
        self.assertEqual(out.split("\n"), [
            "ds/src/prxregfix.cpp:7:5: may run code (_Z7run_opsP7PERLGCB) but is not marked",
            "ds/src/prxregfix.cpp:9:5: marked, but no call here may run code",
            "effect marks: 4 routines (2 nojump, 0 oom, 0 jumps, 2 runs), 0 code-running call places in the ops "
            "and the bridge, 2 of the 5 calls through the engine's door; 2 problems",
            "",
        ])

    def test_write_marks_the_door_call_that_runs_code(self):
        code, _, _ = run(self.root, "--write")
        self.assertEqual(code, 0)
        with open(os.path.join(self.root, "ds/src/prxregfix.cpp")) as fh:
            self.assertEqual(fh.read().split("\n")[6:8], ["    RUNS(re_door.warn(gcb));", "    re_door.note(gcb);"])


if __name__ == "__main__":
    if not shutil.which("clang++"):
        print("clang++ is not installed")
        sys.exit(77)
    unittest.main()

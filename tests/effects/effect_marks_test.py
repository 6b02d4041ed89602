#!/usr/bin/env python3
"""The effect marks' tool on a small interpreter (fixture/): what its check
reports, what its rewrite leaves, that IR with typed and with opaque
pointers gives the same marks, and that it refuses IR in which it finds no
source of an effect. Exit 77 (skipped) without clang."""

import json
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
NEEDLESS = "marked, but no call here needs it (none may run code, or its routine only returns after it)"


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

    def path(self, name):
        return os.path.join(self.root, name)

    def line(self, name, n):
        with open(self.path(name)) as fh:
            return fh.read().split("\n")[n - 1]

    def replace(self, name, old, new):
        with open(self.path(name)) as fh:
            text = fh.read()
        self.assertIn(old, text)
        with open(self.path(name), "w") as fh:
            fh.write(text.replace(old, new))

    def test_check_reports_each_wrong_or_missing_mark(self):
        code, out, err = run(self.root)
        self.assertEqual(err, "")
        self.assertEqual(code, 1)
        self.assertEqual(out.split("\n"), [
            "ds/src/prx.h:28: wrong_mark: marks [nojump], computed [runs]",
            "ds/src/prxrows.def:4: row_jumps, row_unmarked: marks none, computed [jumps] [nojump]",
            "ds/src/prxppfix.cpp:7:5: may run code (_Z7run_opsP7PERLGCB) but is not marked",
            "ds/src/prxppfix.cpp:11:5: may run code (_Z10wrong_markP7PERLGCB) but is not marked",
            "ds/src/prxppfix.cpp:14:5: may run code (_Z9call_hookP7PERLGCBPFvS0_E) but is not marked",
            "ds/src/prxppfix.cpp:14:21: may run code (_Z10wrong_markP7PERLGCB) but is not marked",
            "ds/src/prxppfix.cpp:31:16: may run code (_Z6op_runP7PERLGCBP2OP) but is not marked",
            "ds/src/prxppfix.cpp:8:5: " + NEEDLESS,
            "ds/src/prxppfix.cpp:26:5: " + NEEDLESS,
            "ds/src/prxppfix.cpp:28:16: " + NEEDLESS,
            "effect marks: 18 routines (7 nojump, 2 oom, 3 jumps, 6 runs), 7 code-running call places in the "
            "ops and the bridge; 10 problems",
            "",
        ])

    def test_print_gives_every_declared_routine_its_mark(self):
        code, out, _ = run(self.root, "--print")
        printed = [l.split()[:2] for l in out.split("\n") if l and not l.startswith(("ds/", "effect"))]
        self.assertEqual(printed, [
            ["runs", "op_run"], ["jumps", "jump_to"], ["oom", "pool_out_of_memory"], ["oom", "pool_take"],
            ["runs", "run_ops"], ["jumps", "die_after_hook"], ["nojump", "plain"], ["runs", "wrong_mark"],
            ["nojump", "caught_jump"], ["runs", "call_hook"], ["nojump", "twice"], ["nojump", "count_with"],
            ["nojump", "count_up"], ["runs", "visit_runs"], ["runs", "row_runs"], ["nojump", "row_plain"],
            ["jumps", "row_jumps"], ["nojump", "row_unmarked"],
        ])

    def test_typed_and_opaque_pointers_give_the_same_marks(self):
        outs = {}
        for pointers in ("typed", "opaque"):
            code, out, _ = run(self.root, "--print", "--sites", "--pointers", pointers)
            if code == 77:
                self.skipTest(out.strip())
            outs[pointers] = out
            with open(os.path.join(self.root, ".cache", pointers, "ds_src_prxcore.cpp.json")) as fh:
                self.assertEqual(json.load(fh)["pointers"], pointers)
        self.assertEqual(outs["typed"], outs["opaque"])
        self.assertEqual(run(self.root, "--print", "--sites")[1], outs["opaque"])

    def test_write_fixes_the_marks_and_leaves_a_needless_protect_to_the_hand(self):
        code, out, _ = run(self.root, "--write")
        self.assertEqual(code, 0)
        self.assertEqual(self.line("ds/src/prx.h", 28), "void wrong_mark(PERLGCB* gcb);  // [runs] said wrongly")
        self.assertEqual(self.line("ds/src/prxrows.def", 4), "        row_unmarked)  // [jumps] [nojump]")
        self.assertEqual(self.line("ds/src/prxppfix.cpp", 7), "    RUNS(run_ops(gcb));")
        self.assertEqual(self.line("ds/src/prxppfix.cpp", 8), "    plain(1);")
        self.assertEqual(self.line("ds/src/prxppfix.cpp", 11), "    RUNS(wrong_mark(gcb));")
        # The outer call's mark covers the inner one's.
        self.assertEqual(self.line("ds/src/prxppfix.cpp", 14), "    RUNS(call_hook(gcb, (wrong_mark(gcb), row_plain)));")
        # A call after which the op only returns needs none.
        self.assertEqual(self.line("ds/src/prxppfix.cpp", 28), "        return op_run(gcb, gcb->op);")
        self.assertEqual(self.line("ds/src/prxppfix.cpp", 30), "        return op_run(gcb, gcb->op);")
        self.assertEqual(self.line("ds/src/prxppfix.cpp", 31), "    OP* next = RUNS(op_run(gcb, gcb->op));")
        self.assertEqual(self.line("ds/src/prxppfix.cpp", 34), "void tail_void(PERLGCB* gcb) { run_ops(gcb); }")
        code, out, _ = run(self.root)
        self.assertEqual(code, 1)
        self.assertEqual(out.split("\n")[0], "ds/src/prxppfix.cpp:26:5: " + NEEDLESS)
        self.assertIn("; 1 problems", out)

    def test_an_op_run_other_than_through_the_runner_is_reported(self):
        with open(self.path("ds/src/prxcore.cpp"), "a") as fh:
            fh.write("void run_directly(PERLGCB* gcb) { gcb->op = gcb->op->run(gcb); }\n")
        code, out, _ = run(self.root)
        self.assertEqual(code, 1)
        self.assertIn("ds/src/prxcore.cpp:61:45: run_directly runs an op other than through op_run\n", out)

    def test_without_a_source_of_runs_nothing_is_checked_or_written(self):
        # Every op run without the runner: the IR shows no source of runs,
        # and every mark computed from it would read too low.
        self.replace("ds/src/prxcore.cpp", "op_run(gcb, gcb->op)", "gcb->op->run(gcb)")
        with open(self.path("ds/src/prxppfix.cpp")) as fh:
            text = fh.read().replace("op_run(gcb, gcb->op)", "gcb->op->run(gcb)")
        with open(self.path("ds/src/prxppfix.cpp"), "w") as fh:
            fh.write(text)
        for args in ((), ("--write",)):
            code, out, _ = run(self.root, *args)
            self.assertEqual(code, 2)
            self.assertTrue(out.endswith(" shows no source of runs (no call of op_run, which runs an op); "
                                         "nothing is checked or written\n"), out)
        self.assertEqual(self.line("ds/src/prx.h", 28), "void wrong_mark(PERLGCB* gcb);  // [nojump] said wrongly")
        with open(self.path("ds/src/prxppfix.cpp")) as fh:
            self.assertEqual(fh.read(), text)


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
        # The same from either IR form; a door call after which its routine
        # only returns wants its mark all the same.
        for pointers in ("typed", "opaque"):
            code, out, err = run(self.root, "--pointers", pointers)
            self.assertEqual(err, "")
            self.assertEqual(code, 1)
            self.assertEqual(out.split("\n"), [
                "ds/src/prxregfix.cpp:7:5: may run code (_Z7run_opsP7PERLGCB) but is not marked",
                "ds/src/prxregfix.cpp:14:30: may run code (_Z7run_opsP7PERLGCB) but is not marked",
                "ds/src/prxregfix.cpp:9:5: " + NEEDLESS,
                "effect marks: 9 routines (2 nojump, 2 oom, 1 jumps, 4 runs), 0 code-running call places in the ops "
                "and the bridge, 3 of the 6 calls through the engine's door; 3 problems",
                "",
            ])

    def test_a_direct_call_that_runs_code_is_reported(self):
        # The engine reaches code in the interpreter only through the door:
        # a direct call of a routine that runs code is reported wherever it
        # stands, marked or not; one that runs none is not.
        with open(os.path.join(self.root, "ds/src/prxregfix.cpp"), "a") as fh:
            fh.write("void re_direct(PERLGCB* gcb)\n{\n    quiet(gcb);\n    run_ops(gcb);\n}\n")
        code, out, _ = run(self.root)
        self.assertEqual(code, 1)
        self.assertIn("ds/src/prxregfix.cpp:18:5: calls run_ops, which may run code, other than through the "
                      "engine's door\n", out)
        self.assertIn("; 4 problems", out)

    def test_a_family_behind_the_door_is_reported_when_reached_directly(self):
        # The scope family is reached through the door alone: a direct call
        # of its routine is reported, although that runs no code.
        with open(os.path.join(self.root, "ds/src/prxscope.h"), "w") as fh:
            fh.write('#pragma once\n#include "prx.h"\nvoid scope_enter(PERLGCB* gcb);  // [oom]\n')
        with open(os.path.join(self.root, "ds/src/prxscope.cpp"), "w") as fh:
            fh.write('#include "prxscope.h"\nvoid scope_enter(PERLGCB* gcb) { pool_take(gcb, 200); }\n')
        with open(os.path.join(self.root, "ds/src/prxregfix.cpp"), "a") as fh:
            fh.write('#include "prxscope.h"\nvoid re_scoped(PERLGCB* gcb) { scope_enter(gcb); }\n')
        code, out, _ = run(self.root)
        self.assertEqual(code, 1)
        self.assertIn("ds/src/prxregfix.cpp:16:32: calls scope_enter, a routine the engine reaches only through "
                      "its door\n", out)
        self.assertIn("; 4 problems", out)

    def test_a_door_that_no_unit_fills_is_refused(self):
        os.remove(os.path.join(self.root, "ds/src/prxdoor.cpp"))
        code, out, _ = run(self.root)
        self.assertEqual(code, 2)
        self.assertIn("the door's routines (calls through re_door, which no unit fills)", out)

    def test_write_marks_the_door_calls_that_run_code(self):
        code, _, _ = run(self.root, "--write")
        self.assertEqual(code, 0)
        with open(os.path.join(self.root, "ds/src/prxregfix.cpp")) as fh:
            lines = fh.read().split("\n")
        self.assertEqual(lines[6:9], ["    RUNS(re_door.warn(gcb));", "    re_door.note(gcb);",
                                      "    re_door.width(2);"])
        self.assertEqual(lines[13], "void re_last(PERLGCB* gcb) { RUNS(re_door.warn(gcb)); }")
        self.assertEqual(run(self.root)[0], 0)

if __name__ == "__main__":
    if not shutil.which("clang++"):
        print("clang++ is not installed")
        sys.exit(77)
    unittest.main()

#!/usr/bin/env python3
"""The hot-function list's generator: how it reads callgrind's instruction
positions, and that its placement of the loops' functions keeps every
case's hot lines at most eight to a cache set where a naive order does not."""

import collections
import importlib.util
import os
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
spec = importlib.util.spec_from_file_location("gen_hot_order",
                                              os.path.join(HERE, "..", "..", "scripts", "gen_hot_order.py"))
gen = importlib.util.module_from_spec(spec)
spec.loader.exec_module(gen)


def lines_per_set(order, functions, profiles):
    """Per case and set, the hot lines of the functions laid out in order
    from a page, at the generator's alignment."""
    load = collections.Counter()
    for f, address in gen.layout(order, functions).items():
        for c, (_, offsets, _) in enumerate(profiles):
            for line in {(address + o) // gen.LINE for o in offsets.get(f, ())}:
                load[(c, line % gen.SETS)] += 1
    return load


class InstructionCounts(unittest.TestCase):
    def test_positions_absolute_relative_and_calls(self):
        # Relative positions are decimal; the line after calls= is the
        # call's inclusive cost and counts for nothing here (its position
        # still moves).
        text = ("positions: instr line\nevents: Ir\nob=(1) /x/librexhost.so\nfn=(1) f\n"
                "0x1000 0 5\n+3 0 5\n+12 0 4\ncob=(2) /lib/libc.so.6\ncfn=(2) g\ncalls=2 0x2000 0\n"
                "+4 0 100\n-2 0 7\nob=(2)\nfn=(2)\n0x2000 0 9\n")
        with tempfile.NamedTemporaryFile("w", suffix=".out", delete=False) as f:
            f.write(text)
        try:
            counts, total = gen.instruction_counts(f.name)
        finally:
            os.unlink(f.name)
        self.assertEqual(dict(counts), {("/x/librexhost.so", 0x1000): 5, ("/x/librexhost.so", 0x1003): 5,
                                        ("/x/librexhost.so", 0x100f): 4, ("/x/librexhost.so", 0x1011): 7,
                                        ("/lib/libc.so.6", 0x2000): 9})
        self.assertEqual(total, 30)


class Placement(unittest.TestCase):
    def test_no_set_overfills_where_the_naive_order_does(self):
        # Nine page-long functions, each hot in its first line: laid out one
        # after another they put nine lines in set 0. A second case has a
        # function whose hot instruction crosses from one line into the
        # next (its first and last bytes), so it takes two sets wherever it
        # lands unless it starts on a line.
        functions = {f"big{i}": (0, 4096) for i in range(9)}
        functions.update({"cross": (0, 128), "pad": (0, 48), "pad2": (0, 200), "cold": (0, 4000)})
        first = {f"big{i}": {0} for i in range(9)}
        second = {"cross": {60, 66}, "big0": {64 * 40}}
        profiles = [("one", first, collections.Counter()), ("two", second, collections.Counter({1: 8}))]
        naive = lines_per_set(sorted(first), functions, profiles)
        self.assertEqual(naive[(0, 0)], 9)
        order, over = gen.place([], functions, profiles)
        self.assertEqual(over, {})
        self.assertEqual(sorted(f for f in order if f not in ("pad", "pad2", "cold")), sorted(set(first) | {"cross"}))
        load = lines_per_set(order, functions, profiles)
        load.update({(1, 1): 8})  # the other objects' lines of the second case
        self.assertLessEqual(max(load.values()), gen.WAYS)

    def test_the_releasing_block_comes_first_and_counts(self):
        # The releasing block's own hot lines fill set 0 in the case; the
        # loop function with a line there must not land on it: a 16-byte
        # function before it would leave it in the same line, a 64-byte one
        # moves it on.
        functions = {f"rel{i}": (0, 4096) for i in range(8)}
        functions.update({"loop": (0, 64), "pad": (0, 16), "pad2": (0, 64)})
        hot = {f"rel{i}": {0} for i in range(8)}
        hot["loop"] = {0}
        profiles = [("case", hot, collections.Counter())]
        order, over = gen.place([f"rel{i}" for i in range(8)], functions, profiles)
        self.assertEqual(over, {})
        self.assertIn("loop", order)
        load = lines_per_set([f"rel{i}" for i in range(8)] + order, functions, profiles)
        self.assertEqual(max(load.values()), gen.WAYS)

    def test_a_function_that_asks_for_a_line_lands_on_one(self):
        # The other objects fill set 0. A 16-byte function ends the releasing
        # block; a scan whose section asks for 64-byte alignment lands on the
        # next line, in set 1, with no filler before it. Taken at 16 bytes,
        # it would land in set 0 and need one.
        functions = {"rel": (0, 16), "scan": (0, 64), "pad": (0, 48)}
        profiles = [("case", {"rel": set(), "scan": {0}}, collections.Counter({0: 8}))]
        self.assertEqual(gen.place(["rel"], functions, profiles, {"scan": 64}), (["scan"], {}))
        self.assertEqual(gen.place(["rel"], functions, profiles), (["pad", "scan"], {}))


class Layout(unittest.TestCase):
    def test_the_recorded_offsets_find_a_function_that_moved(self):
        # The list records where its loop block lands; a function grown by
        # a change moves every one after it, and one gone is named too.
        functions = {"a": (0, 40), "scan": (0, 100), "b": (0, 8)}
        where = gen.layout(["a", "scan", "b"], functions, {"scan": 64})
        self.assertEqual(where, {"a": 0, "scan": 64, "b": 176})
        with tempfile.NamedTemporaryFile("w", suffix=".order", delete=False) as f:
            f.write("# comment\na\nscan\nb\n" + gen.LAYOUT_BY + "GCC: (X) 1.0\n"
                    + "".join(f"{gen.LAYOUT_AT}{o:#x} {n}\n" for n, o in where.items()))
        try:
            self.assertEqual(gen.listed(f.name), ["a", "scan", "b"])
            made_by, offsets = gen.recorded_layout(f.name)
        finally:
            os.unlink(f.name)
        self.assertEqual((made_by, offsets), ("GCC: (X) 1.0", where))
        linked = {"a": 0x1000, "scan": 0x1040, "b": 0x10b0}
        self.assertEqual(gen.moved(offsets, linked, "a"), [])
        linked.update(scan=0x1080, b=0x10f0)
        self.assertEqual(gen.moved(offsets, linked, "a"), [("scan", 64, 128), ("b", 176, 240)])
        del linked["b"]
        self.assertEqual(gen.moved(offsets, linked, "a")[-1], ("b", 176, None))


if __name__ == "__main__":
    unittest.main()

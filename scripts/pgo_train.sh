#!/bin/sh
# The training run of rexhost's profile-guided build (CMakeLists.txt): the
# benchmarks' own work at fixed counts, so that the counts, and the library
# compiled from them, are the same from one build to the next.
# Usage: pgo_train.sh MODULE_DIR PRXMATCH_BENCH TEXT_BENCH RE_BENCH CORPUS
#   MODULE_DIR holds the counted librexhost.so and a libmatchmod.so; the two
#   bench programs load them from it, and RE_BENCH has the counted engine
#   linked in.
set -eu
if [ $# -ne 5 ]; then
  echo "usage: pgo_train.sh MODULE_DIR PRXMATCH_BENCH TEXT_BENCH RE_BENCH CORPUS" >&2
  exit 2
fi
dir=$1 prxmatch_bench=$2 text_bench=$3 re_bench=$4 corpus=$5
# The counts follow what the programs do, and some of it follows where
# things lie in memory (a buffer that grows in place or moves, a reference's
# address as a key): each program runs with the same addresses wherever the
# build is (no randomised layout where setarch can turn it off, from the
# module directory, under the same names and a bare environment), so that
# two builds of the same sources get the same counts, and the same library.
cd "$dir"
cp "$corpus" corpus.txt
for p in "$prxmatch_bench" "$text_bench" "$re_bench"; do
  cp "$p" .
done
prxmatch_bench=./$(basename "$prxmatch_bench") text_bench=./$(basename "$text_bench") re_bench=./$(basename "$re_bench")
fixed=
if setarch "$(uname -m)" -R true 2>/dev/null; then
  fixed="setarch $(uname -m) -R"
fi
listing=
bare() {  # PROGRAM ARGS...
  env -i PATH=/usr/bin:/bin PRX_MODULE_DIR=. PRX_BENCH_CORPUS=corpus.txt ${listing:+PRX_BENCH_CASES=none} \
    $fixed "$@"
}

# Every case of each benchmark, from its own list; an empty one stops the
# build (a run that trained nothing would leave no counts of that work). A
# benchmark prints its summary table after the list, timed rounds whose
# work, and counts, follow the machine's speed: the list is taken with a
# table of no case.
list() {  # PROGRAM SED-SCRIPT
  listing=1
  all=$(bare "$1" --benchmark_list_tests=true) || { echo "pgo_train.sh: $1 could not list its cases" >&2; exit 1; }
  listing=
  chosen=$(printf '%s\n' "$all" | sed -n "$2")
  [ -n "$chosen" ] || { echo "pgo_train.sh: $1 lists no case to train on" >&2; exit 1; }
  printf '%s\n' "$chosen"
}
run() {  # PROGRAM ARGS...: quiet, but a failure stops the build with what it said
  if ! out=$(bare "$@" 2>&1); then
    printf 'pgo_train.sh: %s failed:\n%s\n' "$*" "$out" >&2
    exit 1
  fi
}

calls=$(list "$prxmatch_bench" 's|^prxmatch/\(.*\)/releasing$|\1|p')
texts=$(list "$text_bench" 'p')
engine=$(list "$re_bench" 's|^ours/||p')

# PRXMATCH: releasing calls (each compiles its pattern, matches a record and
# lets the interpreter go) and calls at a cached site, over the corpus.
for c in $calls; do
  run "$prxmatch_bench" --calls "$c" 2000 releasing
  run "$prxmatch_bench" --calls "$c" 20000
done
# Program text: two evaluations of each case.
for c in $texts; do
  run "$text_bench" --count "$c" 2
done
# The engine: one pass of each case over its subject, whole and by lines.
for t in $engine; do
  run "$re_bench" --pass ours "${t%/*}" "${t#*/}" 1
done

#!/usr/bin/env bash
# prxmatch piped a file beside a PCRE2 filter of the same shape (one position
# printed per line), at a cached site (kind X with a constant pattern argument:
# compiled once) and at a
# releasing site (kind D, compiled and released on every line, and with it
# the task's interpreter), with each run's peak resident size.
#
#   bench/piped.sh [BUILD_DIR] [LINES] [CPU]
#
# LINES lines (default 1000000) are taken from the corpus, repeated as
# needed; the runs are pinned to CPU (default 6) when taskset is there. Each
# run is made RUNS times (default 5, PRX_PIPED_RUNS), so that one hiccup
# does not sway it; the fastest time and the largest peak are kept.
#
# A run's time includes its start-up: starting the process, loading the
# modules, and the first call's one-off work (the first interpreter, the
# first compile). That is measured apart, as a run over the first line
# alone; the per-line times and the second ratio leave it out, the first
# ratio is of whole runs. A line at a cached site costs well under a
# microsecond, so even at a million lines start-up is a good part of a
# whole cached run.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build=${1:-$root/build}
lines=${2:-1000000}
cpu=${3:-6}
runs=${PRX_PIPED_RUNS:-5}
corpus=${PRX_BENCH_CORPUS:-$root/bench/corpus/sherlock.txt}
prxmatch=$build/hostsim/prxmatch
peer=$build/bench/pcre2_filter
for tool in "$prxmatch" "$peer"; do
  [ -x "$tool" ] || { echo "piped.sh: $tool is not built" >&2; exit 1; }
done

input=$(mktemp)
first=$(mktemp)
out_ours=$(mktemp)
out_peer=$(mktemp)
rss_file=$(mktemp)
trap 'rm -f "$input" "$first" "$out_ours" "$out_peer" "$rss_file"' EXIT
while [ "$(wc -l < "$input")" -lt "$lines" ]; do cat "$corpus" >> "$input"; done
head -n "$lines" "$input" > "$input.cut" && mv "$input.cut" "$input"
head -n 1 "$input" > "$first"

pin=()
command -v taskset >/dev/null && pin=(taskset -c "$cpu")

# Runs a command on a file RUNS times; prints "seconds peak-KiB" (the
# fastest run's seconds, the largest peak).
measure() {
  local in=$1 out=$2
  shift 2
  local t0 t1 t best="" peak=0 rss
  for ((r = 0; r < runs; r++)); do
    t0=$(date +%s.%N)
    /usr/bin/time -o "$rss_file" -f "%M" "${pin[@]}" "$@" < "$in" > "$out" 2>/dev/null
    t1=$(date +%s.%N)
    t=$(echo "$t1 - $t0" | bc -l)
    if [ -z "$best" ] || [ "$(echo "$t < $best" | bc -l)" = 1 ]; then best=$t; fi
    rss=$(tail -n 1 "$rss_file")
    [ "$rss" -gt "$peak" ] && peak=$rss
  done
  echo "$best $peak"
}

printf "%-9s %-9s | %8s %8s %6s | %8s %8s %9s %9s %6s | %9s %9s | %s\n" case site "ours s" "pcre2 s" ratio \
  "ours st" "pcre2 st" "ours us/l" "pcre2 us/l" ratio "ours KiB" "pcre2 KiB" agree
# name, prxmatch pattern, PCRE2 pattern, PCRE2 options
while IFS='|' read -r name prx pcre opts; do
  for site in cached releasing; do
    if [ $site = cached ]; then ours=(--kind X --constant); per=(); else ours=(--kind D); per=(--per-line); fi
    read -r ts rs < <(measure "$input" "$out_ours" "$prxmatch" "${ours[@]}" "$prx")
    read -r ss _ < <(measure "$first" /dev/null "$prxmatch" "${ours[@]}" "$prx")
    # shellcheck disable=SC2086
    read -r tp rp < <(measure "$input" "$out_peer" "$peer" "${per[@]}" $opts "$pcre")
    # shellcheck disable=SC2086
    read -r sp _ < <(measure "$first" /dev/null "$peer" "${per[@]}" $opts "$pcre")
    agree=yes
    cmp -s <(cut -f1 "$out_ours") "$out_peer" || agree=NO
    lo=$(echo "($ts - $ss) * 1000000 / ($lines - 1)" | bc -l)
    lp=$(echo "($tp - $sp) * 1000000 / ($lines - 1)" | bc -l)
    printf "%-9s %-9s | %8.3f %8.3f %6.2f | %8.3f %8.3f %9.3f %9.3f %6.2f | %9s %9s | %s\n" "$name" $site \
      "$ts" "$tp" "$(echo "$tp / $ts" | bc -l)" "$ss" "$sp" "$lo" "$lp" "$(echo "$lp / $lo" | bc -l)" "$rs" "$rp" $agree
  done
done <<'EOF'
literal|/Holmes/|Holmes|
fold-lit|/holmes/i|holmes|--caseless
class|/[A-Z][a-z]+ Holmes/|[A-Z][a-z]+ Holmes|
anchored|/^The /|^The |
EOF
echo "ratio = PCRE2's time / ours, the fastest of $runs runs: first of whole runs, then of the lines' own work;"
echo "st = start-up s, a run over the first line alone; us/l = (run - start-up) / (lines - 1); $lines lines; load: $(uptime)"

#!/usr/bin/env bash
# Runs every fuzz target of a fuzz build, several at once: each first
# replays its corpus (the starting inputs in fuzz/corpus/NAME and what earlier runs
# found, kept in BUILD/corpus/NAME), then fuzzes for SECONDS in all.
# Per target: fuzz/NAME.options holds libFuzzer flags (one a line, # starts
# a comment), fuzz/NAME.dict a dictionary. A crash leaves its input in
# BUILD/crashes/ and ends the run with the target's log.
#
#   fuzz/run.sh BUILD SECONDS [JOBS]
set -euo pipefail

build=$1
seconds=$2
jobs=${3:-$(nproc)}
here=$(cd "$(dirname "$0")" && pwd)

run_one() {
  local target=$1 seconds=$2 here=$3 build=$4
  local name flags=()
  name=$(basename "$target")
  if [[ -f $here/$name.options ]]; then
    while read -r line; do
      line=${line%%#*}
      [[ -n ${line// /} ]] && flags+=($line)
    done <"$here/$name.options"
  fi
  [[ -f $here/$name.dict ]] && flags+=("-dict=$here/$name.dict")
  mkdir -p "$build/corpus/$name" "$build/crashes"
  local corpora=("$build/corpus/$name")
  [[ -d $here/corpus/$name ]] && corpora+=("$here/corpus/$name")
  local log=$build/$name.log
  if "$target" "${flags[@]}" -max_total_time="$seconds" -timeout=10 -print_final_stats=1 \
      -artifact_prefix="$build/crashes/$name-" "${corpora[@]}" >"$log" 2>&1; then
    local runs
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    printf '%-24s %8s inputs in %ss, corpus %s\n' "$name" "${runs:-?}" "$seconds" \
      "$(find "${corpora[@]}" -type f | wc -l)"
  else
    echo "== $name failed; its input is in $build/crashes/"
    tail -60 "$log"
    return 1
  fi
}
export -f run_one

targets=("$build"/*_fuzz)
[[ -x ${targets[0]} ]] || { echo "no fuzz targets in $build"; exit 1; }
printf '%s\n' "${targets[@]}" |
  xargs -P "$jobs" -I{} bash -c 'run_one "$@"' _ {} "$seconds" "$here" "$build"

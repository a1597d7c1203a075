#!/usr/bin/env bash
# The module's share of a sample in instruction counts, which a busy machine does not blur:
# runs output_share_bench --callgrind under callgrind and compares the inclusive counts of its
# two loops (Output for 256 samples, four times; the same rays traced through the host).
#   bench/callgrind_share.sh BUILD_DIR OUT_DIR
set -euo pipefail
build=$1 out=$2
mkdir -p "$out"
valgrind --tool=callgrind --callgrind-out-file="$out/output_share.callgrind" \
  "$build/bench/output_share_bench" --callgrind >"$out/output_share.callgrind.log" 2>&1
callgrind_annotate --inclusive=yes --threshold=100 "$out/output_share.callgrind" >"$out/output_share.callgrind.txt" 2>/dev/null
count() { grep -E "[:]$1( |\$)" "$out/output_share.callgrind.txt" | head -1 | awk '{gsub(",", "", $1); print $1}'; }
outputs=$(count vorn_bench_outputs) traces=$(count vorn_bench_traces)
if [ -z "$outputs" ] || [ -z "$traces" ]; then echo "callgrind: loops not found in the report" >&2; exit 1; fi
awk -v o="$outputs" -v t="$traces" 'BEGIN {
  printf "\n== the module'"'"'s share of a sample, in instructions (callgrind)\n";
  printf "Output per sample        %8.0f\n", o / 1024;
  printf "host trace per sample    %8.0f\n", t / 1024;
  share = (o - t) / t * 100;
  printf "module share, %% of trace %8.1f   target <= 5 %%   %s\n", share, share <= 5 ? "met" : "MISSED" }'

#!/usr/bin/env bash
# cryptutil throughput beside its peers on one 1 GiB file:
#   "ed" aes cbc and ctr (encrypt) against `openssl enc` with the same cipher, key and IV,
#   "f2" against `sha256sum`.
# Usage: cryptutil_bench.sh PATH-TO-cryptutil [SIZE-MiB]   (default 1024)
set -euo pipefail
program=${1:?usage: cryptutil_bench.sh PATH-TO-cryptutil [SIZE-MiB]}
size_mib=${2:-1024}
work=$(mktemp -d "${TMPDIR:-/tmp}/cryptutil-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

key=0123456789abcdef0123456789abcdef
iv=fedcba9876543210
key_hex=$(printf %s "$key" | od -An -v -tx1 | tr -d ' \n')
iv_hex=$(printf %s "$iv" | od -An -v -tx1 | tr -d ' \n')

head -c "$((size_mib * 1024 * 1024))" /dev/urandom >"$work/input"
cat "$work/input" >/dev/null # warm the page cache for both sides

# Best of three wall-clock runs, in seconds.
best_time() {
  local best=0
  for _ in 1 2 3; do
    local start took
    start=$(date +%s%N)
    "$@"
    took=$(($(date +%s%N) - start))
    if [ "$best" -eq 0 ] || [ "$took" -lt "$best" ]; then best=$took; fi
  done
  awk -v ns="$best" 'BEGIN { printf "%.3f", ns / 1e9 }'
}

report() { # name, ours seconds, peer seconds
  awk -v name="$1" -v ours="$2" -v peer="$3" -v mib="$size_mib" 'BEGIN {
    printf "%-16s cryptutil %8.1f MiB/s   peer %8.1f MiB/s   ratio %.2f\n",
      name, mib / ours, mib / peer, peer / ours }'
}

# Timed runs write to /dev/null so the page cache's write-back does not
# drown the cipher; one more run of each side to real files checks that the
# outputs agree.
for mode in cbc ctr; do
  ours_run=("$program" ed "$work/input" /dev/null "$key" "$iv" e aes "$mode")
  peer_run=(openssl enc -aes-256-$mode -K "$key_hex" -iv "$iv_hex" -in "$work/input" -out /dev/null)
  ours=$(best_time "${ours_run[@]}")
  peer=$(best_time "${peer_run[@]}")
  report "ed aes-256-$mode" "$ours" "$peer"
  "$program" ed "$work/input" "$work/ours" "$key" "$iv" e aes "$mode"
  openssl enc -aes-256-$mode -K "$key_hex" -iv "$iv_hex" -in "$work/input" -out "$work/peer"
  cmp "$work/ours" "$work/peer" || { echo "aes-256-$mode: outputs differ" >&2; exit 1; }
  rm -f "$work/ours" "$work/peer"
done

ours=$(best_time sh -c '"$0" f2 "$1" >"$2"' "$program" "$work/input" "$work/ours.sha")
peer=$(best_time sh -c 'sha256sum "$0" >"$1"' "$work/input" "$work/peer.sha")
[ "$(cat "$work/ours.sha")" = "$(cut -d' ' -f1 "$work/peer.sha")" ] || { echo "f2: digests differ" >&2; exit 1; }
report "f2 / sha256sum" "$ours" "$peer"

#!/usr/bin/env bash
# Resident memory of a running page_bench and every WebKit process below it, twice a second,
# split by the kind of mapping (from /proc/<pid>/smaps): `file` (libraries and other mapped
# files, shared between processes), `anon` (anonymous mappings: the script engine's heap and
# most of the allocator's memory), `brk` (the C heap), `shm` (shared memory and graphics
# buffers), `stack`. One line per process and sample, in MiB, until page_bench has ended.
#   bench/memory_over_time.sh out.log & xvfb-run -a build-bench/bench/page_bench 1 60 1
set -u
out=${1:?usage: memory_over_time.sh <log file>}

descendants() {
  echo "$1"
  for child in $(pgrep -P "$1"); do descendants "$child"; done
}

seen=0
while true; do
  root=$(pgrep -o -x page_bench || true)
  if [ -z "$root" ]; then
    [ "$seen" = 1 ] && break
    sleep 0.5
    continue
  fi
  seen=1
  for pid in $(descendants "$root"); do
    comm=$(cat "/proc/$pid/comm" 2>/dev/null) || continue
    case "$comm" in WebKit*|page_bench) ;; *) continue ;; esac
    awk -v pid="$pid" -v comm="$comm" -v at="$(date +%H:%M:%S.%N | cut -c1-12)" '
      /^[0-9a-f]+-[0-9a-f]+ / {
        name = $6; kind = "anon"
        if (name == "[heap]") kind = "brk"
        else if (name ~ /^\[stack/) kind = "stack"
        else if (name ~ /memfd|SYSV|\/dev\/shm|\/dev\/dri/) kind = "shm"
        else if (name ~ /^\//) kind = "file"
        else if (name ~ /^\[/) kind = "other"
        next
      }
      /^Rss:/ { rss[kind] += $2; total += $2 }
      END {
        printf "%s %s %-16s total=%d", at, pid, comm, total / 1024
        for (kind in rss) printf " %s=%d", kind, rss[kind] / 1024
        printf "\n"
      }' "/proc/$pid/smaps" 2>/dev/null
  done >> "$out"
  sleep 0.5
done

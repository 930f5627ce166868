#!/bin/sh
# SPDX-License-Identifier: MIT
# Start-to-exit time of the built variants, beside coreutils' printf 25.
#
# usage: bench/startup.sh [ROUNDS [RUNS]]
#
# Build the variants first (cmake --preset NAME && cmake --build --preset
# NAME, for default, static and musl).  Each round times every command RUNS
# times with hyperfine, so the commands take turns and share whatever else
# the machine is doing; a command's time is the median of its round
# medians.  Times are also given as ratios to the default build's and to
# printf's.  The instruction count, from callgrind, is the same on every
# run of the same binary.
set -eu
cd "$(dirname "$0")/.."
rounds=${1:-10} runs=${2:-100}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

set -- out/default/included out/static/included out/musl/included
for prog; do
	[ -x "$prog" ] || { echo "bench/startup.sh: build $prog first" >&2; exit 1; }
done

round=1
while [ "$round" -le "$rounds" ]; do
	hyperfine -N --style none --warmup 20 --runs "$runs" \
		--export-csv "$tmp/round$round.csv" "$@" 'printf 25' \
		>"$tmp/log" 2>&1 || { cat "$tmp/log" >&2; exit 1; }
	round=$((round + 1))
done

# median COMMAND: the median, in ms, of COMMAND's round medians
median() {
	cat "$tmp"/round*.csv | awk -F, -v c="$1" '$1 == c { print $4 * 1000 }' |
		sort -n | awk '{ v[NR] = $1 }
			END { print NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

instructions() {
	valgrind --tool=callgrind --callgrind-out-file=/dev/null "$@" 2>&1 >/dev/null |
		sed -n 's/.*Collected : //p'
}

default=$(median out/default/included)
printf25=$(median 'printf 25')
echo "$(sed -n 's/^model name[^:]*: //p' /proc/cpuinfo | sed 1q)," \
	"$(nproc) cores; $rounds rounds of $runs runs"
echo
echo '| command | median ms | / default | / printf 25 | instructions |'
echo '|---|---:|---:|---:|---:|'
for command in "$@" 'printf 25'; do
	# shellcheck disable=SC2086 # 'printf 25' is split into command and argument
	awk -v c="$command" -v t="$(median "$command")" -v d="$default" \
		-v p="$printf25" -v i="$(instructions $command)" \
		'BEGIN { printf "| %s | %.3f | %.2f | %.2f | %s |\n", c, t, t / d, t / p, i }'
done

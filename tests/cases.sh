#!/bin/sh
# Runs one named case against the built program the way a shell script
# would, then compares its exit status, standard output and standard error
# with what the case expects.
#
# usage: tests/cases.sh PROGRAM CASE

prog=$1
tmp=$(mktemp -d) || exit 1
trap 'rm -rf "$tmp"' EXIT
cd "$tmp" || exit 1

# run [ARG...]: run the program with the caller's redirections and record
# its exit status in the file status.
run() {
	"$prog" "$@"
	echo $? >status
}

# expect STATUS STDOUT STDERR: compare the last run with what is expected.
# STDOUT is compared byte for byte, "-" skips it; a non-empty STDERR is one
# line.
expect() {
	printf %s "$2" >want.out
	if [ -n "$3" ]; then printf '%s\n' "$3"; fi >want.err
	ok=true
	if [ "$(cat status)" != "$1" ]; then
		echo "exit status $(cat status), want $1"
		ok=false
	fi
	if [ "$2" != - ] && ! cmp -s out want.out; then
		echo "standard output:" && od -An -c out
		echo "want:" && od -An -c want.out
		ok=false
	fi
	if ! cmp -s err want.err; then
		echo "standard error:" && cat err
		echo "want:" && cat want.err
		ok=false
	fi
	$ok
}

# A reader that has already closed its end of the pipe when the program
# starts, so that the write fails with EPIPE every time.
closed_pipe() {
	mkfifo reader-gone
	{ read -r _ <reader-gone; "$@"; } | { exec <&-; echo >reader-gone; }
}

ignore_sigpipe() {
	trap '' PIPE
	"$@"
}

case $2 in
exact-bytes)	run >out 2>err
		expect 0 25 '' ;;
arguments)	run '' - -- --help -n '%s' 'two words' "$(printf 'a\nb')" \
			$(seq 1000) >out 2>err
		expect 0 25 '' ;;
stdout-pipe)	run 2>err | cat >out
		expect 0 25 '' ;;
stdin-closed)	run <&- >out 2>err
		expect 0 25 '' ;;
stdin-empty)	run </dev/null >out 2>err
		expect 0 25 '' ;;
stdin-unread)	# the file offset is shared: whatever the program read, cat misses
		printf 'data\n' >in
		{ run >out 2>err; cat >rest; } <in
		expect 0 25 '' && cmp in rest ;;
repeated-runs)	run >out 2>err; run >>out 2>>err; run >>out 2>>err
		expect 0 252525 '' ;;
full-device)	run >/dev/full 2>err
		expect 1 - 'included: write error: No space left on device' ;;
closed-stdout)	run >&- 2>err
		expect 1 - 'included: write error: Bad file descriptor' ;;
broken-pipe)	closed_pipe ignore_sigpipe run 2>err
		expect 1 - 'included: write error: Broken pipe' ;;
*)		echo "tests/cases.sh: no case named '$2'" >&2
		exit 2 ;;
esac

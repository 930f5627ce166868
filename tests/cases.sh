#!/bin/sh
# SPDX-License-Identifier: MIT
# Runs one named case against the built program the way a shell script
# would, then compares its exit status, standard output and standard error
# with what the case expects.  CMake makes one test of each case in the
# table at the end.
#
# usage: tests/cases.sh PROGRAM CASE [EMULATOR]
#
# EMULATOR, if given, runs PROGRAM: qemu-user for another processor, wine
# for Windows.  A PROGRAM named *.exe is a Windows one; where Windows' own
# rules give another outcome, the case says so and why.

# absolute PATH: PATH from / when it is relative (the cases run in a
# directory of their own); a bare command name is left to the search path.
absolute() {
	case $1 in
	[!/]*/*) printf '%s\n' "$PWD/$1" ;;
	*)	printf '%s\n' "$1" ;;
	esac
}

prog=$(absolute "$1") case=$2 emulator=$(absolute "${3-}")
windows=false
case $prog in
*.exe)	windows=true ;;
esac

tmp=$(mktemp -d) || exit 1
trap 'rm -rf "$tmp"' EXIT
trap 'exit 1' HUP INT TERM # or sh leaves without running the EXIT trap
cd "$tmp" || exit 1

# How the program is started; a case may change these before it runs it.
sigpipe=default		# the action for SIGPIPE: default or ignore
buffering=		# stdbuf's option for standard output, if any

# run [ARG...]: run the program with the caller's redirections and record
# its exit status in the file status.
run() {
	env --"$sigpipe"-signal=PIPE ${buffering:+stdbuf "$buffering"} \
		${emulator:+"$emulator"} "$prog" "$@"
	echo $? >status
}

# expect STATUS STDOUT STDERR: compare the last run with what is expected.
# STDOUT is compared byte for byte, "-" skips it; a non-empty STDERR is one
# line.
expect() {
	printf %s "$2" >want.out
	if [ -z "$3" ]; then
		:
	elif $windows; then # the C runtime writes standard error in text mode
		printf '%s\r\n' "$3"
	else
		printf '%s\n' "$3"
	fi >want.err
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
		echo "standard error:" && od -An -c err
		echo "want:" && od -An -c want.err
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

# The reasons compared below are worded alike by glibc, musl and Windows'
# C runtime.
case $case in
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
unbuffered-full-device) # the write fails inside printf, not at the flush
		buffering=-o0
		run >/dev/full 2>err
		expect 1 - 'included: write error: No space left on device' ;;
closed-stdout)	run >&- 2>err
		expect 1 - 'included: write error: Bad file descriptor' ;;
broken-pipe)	sigpipe=ignore
		closed_pipe run 2>err
		if $windows; then # the C runtime's word for a broken pipe
			expect 1 - 'included: write error: Invalid argument'
		else
			expect 1 - 'included: write error: Broken pipe'
		fi ;;
sigpipe-default) closed_pipe run 2>err
		if $windows; then # no SIGPIPE: the write fails as when ignored
			expect 1 - 'included: write error: Invalid argument'
		else # killed by SIGPIPE: the shell's status is 128 + 13
			expect 141 - ''
		fi ;;
*)		echo "tests/cases.sh: no case named '$case'" >&2
		exit 2 ;;
esac

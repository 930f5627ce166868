#!/bin/sh
# SPDX-License-Identifier: MIT
# Runs one named case against the built program the way a shell script
# would, then compares its exit status, standard output and standard error
# with what the case expects.  It needs a POSIX shell and utilities only.
# A case that cannot check its behaviour here (a tool or device missing, a
# build its mechanism cannot reach) says why and exits with status 77,
# which CTest reports as skipped.
#
# usage: tests/cases.sh --list
#        tests/cases.sh PROGRAM CASE [EMULATOR [ARG...]]
#
# The cases are defined in the files of tests/cases/, each a shell
# function, anywhere in its file, whose first line gives its name and what
# it shows:
#
#	case_NAME() { # what it shows
#
# --list prints them, one a line: its name, a tab, its file's name without
# .sh, a tab and what it shows.  CMake makes one test of each.
#
# EMULATOR, with its own arguments, runs PROGRAM: qemu-user for another
# processor, wine for Windows.  A PROGRAM named *.exe is a Windows one;
# where Windows' own rules give another outcome, the case says so and why.
#
# SIGPIPE_DEFAULT, if set, names a helper that runs a command with SIGPIPE's
# default action (the build's sigpipe-default).  A shell cannot give a
# command that action once the shell itself was started with SIGPIPE
# ignored, so without the helper, sigpipe-default is skipped there.

# shellcheck source=tests/common.sh
. "$(dirname "$0")/common.sh"
# the files that define the cases
cases=$(cd "$(dirname "$0")/cases" && pwd) || exit 2

# absolute PATH: PATH from / when it is relative (the cases run in a
# directory of their own); a bare command name is left to the search path.
absolute() {
	case $1 in
	[!/]*/*) printf '%s\n' "$PWD/$1" ;;
	*)	printf '%s\n' "$1" ;;
	esac
}

# quote WORD: WORD as the shell reads it back, for eval
quote() {
	printf "'%s'" "$(printf '%s\n' "$1" | sed "s/'/'\\\\''/g")"
}

if [ "$1" = --list ]; then
	definitions case "$cases"/*.sh
	exit
fi
if [ $# -lt 2 ]; then
	echo "usage: tests/cases.sh --list | PROGRAM CASE [EMULATOR [ARG...]]" >&2
	exit 2
fi
listed=$(definitions case "$cases"/*.sh) || exit 2
if ! printf '%s\n' "$listed" | cut -f 1 | grep -qxF -e "$2"; then
	echo "tests/cases.sh: no case named '$2'" >&2
	exit 2
fi

prog=$(absolute "$1") name=$2
shift 2
emulator= # its words, quoted
if [ $# -gt 0 ]; then
	emulator=$(quote "$(absolute "$1")")
	shift
	for word; do
		emulator="$emulator $(quote "$word")"
	done
fi
if [ -n "${SIGPIPE_DEFAULT-}" ]; then
	SIGPIPE_DEFAULT=$(absolute "$SIGPIPE_DEFAULT")
fi
windows=false
case $prog in
*.exe)	windows=true ;;
esac
tmp=$(mktemp -d "${TMPDIR:-/tmp}/cases.XXXXXX") || exit 1
trap 'rm -rf "$tmp"' EXIT
trap 'exit 1' HUP INT TERM # or sh leaves without running the EXIT trap
cd "$tmp" || exit 1

# How the program is started: through $via, a command that runs the rest
# of the line, if a case sets it.
via=

# run [ARG...]: run the program with the caller's redirections and record
# its exit status in the file status.
run() {
	eval "$via $emulator \"\$prog\" \"\$@\""
	echo $? >status
}

ignore_sigpipe() (
	trap '' PIPE
	exec "$@"
)

# The helper is built for the target, so the emulator runs it too.
default_sigpipe() {
	eval "$emulator \"\$SIGPIPE_DEFAULT\" \"\$@\""
}

# Without the helper, the program gets the caller's action for SIGPIPE,
# which a shell that is killed by one shows.
need_default_sigpipe() {
	# shellcheck disable=SC2016 # the inner shell's own pid
	if [ -n "${SIGPIPE_DEFAULT-}" ]; then
		via=default_sigpipe
	elif sh -c 'kill -s PIPE $$'; then
		skip "SIGPIPE is ignored here, and SIGPIPE_DEFAULT names no helper to restore it"
	fi
}

unbuffered() {
	stdbuf -o0 "$@"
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
		echo "standard output, as wanted (-) and as written (+):"
		diff -u want.out out | cat -v
		ok=false
	fi
	if ! cmp -s err want.err; then
		echo "standard error, as wanted (-) and as written (+):"
		diff -u want.err err | cat -v
		ok=false
	fi
	$ok
}

# A reader that has already closed its end of the pipe when the program
# starts, so that the write fails with EPIPE every time.  The pipe is a
# named one, whose reading end no other process holds: a shell's own copy
# of an unnamed pipe's reading end may outlive the reader.
closed_pipe() {
	mkfifo data gate
	{ read -r _ <gate; "$@"; } >data &
	exec 3<data
	exec 3<&-
	echo >gate
	wait $!
}

# Without a real /dev/full, a write there would make an ordinary file.
need_full_device() {
	[ -c /dev/full ] || skip "/dev/full is not a character device here"
}

# stdbuf works by preloading a library into the program; the dynamic
# loader's listing of what it loads shows whether it got there.
need_preload() {
	[ -z "$emulator" ] ||
		skip "stdbuf's library would be preloaded into the emulator, not the program"
	command -v stdbuf >/dev/null || skip "needs stdbuf (GNU coreutils)"
	case $(stdbuf -o0 env LD_TRACE_LOADED_OBJECTS=1 "$prog" 2>/dev/null) in
	*libstdbuf*) ;;
	*)	skip "stdbuf's preloaded library does not reach $prog: static, or its loader preloads nothing" ;;
	esac
}

# Every file of cases is read, defining them all, wherever in a file each
# is, and then the case is run.
for file in "$cases"/*.sh; do
	# shellcheck source=/dev/null # tests/cases/
	. "$file"
done
run_definition case "$name"

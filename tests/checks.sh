#!/bin/sh
# SPDX-License-Identifier: MIT
# Runs one named check of a build or of the project.  The checks are the
# arms of the tables in tests/checks/, a file for each group (the CTest
# label): build, lint, tests and release; the comment on an arm's first
# line says what it checks.  The helpers here are those that more than one
# group uses; a group's own are in its file.  A check whose tool is missing
# is skipped, naming the Debian package to install.  A check changes
# nothing outside the build directory and a temporary one.
#
# usage: tests/checks.sh --list
#        tests/checks.sh BUILD_DIR CHECK
#
# --list prints each check, a tab, its group, a colon and what it checks.
#
# What a check needs to know of the build, it reads in BUILD_DIR's
# tests/build-facts, which CMake writes: SOURCE_DIR, BUILD_DIR, PROGRAM,
# VERSION, DATE (the manual's), SYSTEM, COMPILER, TARGET, STATIC,
# STATIC_PIE, PROTECTIONS (the flags the build hardens the program with, if
# any), INCLUDED_EXPECTED_SKIPS, BUILD_CHECKS (this build's checks of the
# build group), and the tools that built it, which the checks run rather
# than whatever PATH finds: CMAKE, CTEST, READELF and OBJDUMP.
set -eu
# Some checks run programs as nobody, who must read what they copy.
umask 022

# shellcheck source=tests/common.sh
. "$(dirname "$0")/common.sh"

groups=$(dirname "$0")/checks
if [ "${1-}" = --list ]; then
	for group in "$groups"/*.sh; do
		group=${group##*/}
		list "$groups/$group" | sed "s/\t/\t${group%.sh}: /"
	done
	exit
fi
[ $# -eq 2 ] || { echo "usage: tests/checks.sh --list | BUILD_DIR CHECK" >&2; exit 2; }
[ -f "$1/tests/build-facts" ] || { echo "tests/checks.sh: $1 is not a configured build" >&2; exit 2; }
# shellcheck source=/dev/null # written by the build
. "$1/tests/build-facts"
shift
name=$1
group=
for file in "$groups"/*.sh; do
	if list "$file" | cut -f 1 | grep -qxF -e "$name"; then group=$file; fi
done
[ -n "$group" ] || { echo "tests/checks.sh: no check named '$name'" >&2; exit 2; }
tmp=$(mktemp -d)
gnupg='' status=0
# undo: what a check that starts programs that may outlast it does when it
# ends, however it ends, before $tmp goes; the check fails if it fails.
undo() { :; }
# shellcheck disable=SC2016 # expanded when the trap is taken
trap 'status=$?; undo || status=1
	if [ -n "$gnupg" ]; then GNUPGHOME=$gnupg gpgconf --kill all; fi
	chmod -R u+w "$tmp"; rm -rf "$tmp"; exit "$status"' EXIT
trap 'exit 1' HUP INT TERM
# shellcheck disable=SC2034 # the groups' checks use them
cases=$SOURCE_DIR/tests/cases.sh helper=$BUILD_DIR/tests/sigpipe-default

# need COMMAND PACKAGE: skip unless COMMAND, from the Debian package
# PACKAGE, is here.
need() {
	command -v "$1" >/dev/null || skip "needs $1: install the Debian package $2"
}

fail() {
	echo "$*"
	exit 1
}

# copy_source: a copy of the tracked files, as they are, in $tmp/source
copy_source() {
	need git git
	mkdir "$tmp/source"
	git -C "$SOURCE_DIR" ls-files -z >"$tmp/tracked"
	(cd "$SOURCE_DIR" && xargs -0 tar cf "$tmp/source.tar" <"$tmp/tracked")
	tar xf "$tmp/source.tar" -C "$tmp/source"
}

# configure DIR [ARG...]: configure the copy of the source in DIR
configure() {
	dir=$1
	shift
	"$CMAKE" -S "$tmp/source" -B "$dir" "$@" >"$tmp/log" 2>&1 || { cat "$tmp/log"; return 1; }
}

# elf PROGRAM: its headers, dynamic section and symbols
elf() {
	[ -n "$READELF" ] || need readelf binutils
	"${READELF:-readelf}" -lhdW --dyn-syms "$1"
}

# windows: the program's PE headers
windows() {
	[ -n "$OBJDUMP" ] || skip "needs objdump for Windows: install binutils-mingw-w64-x86-64"
	# shellcheck disable=SC2153 # the build's, from build-facts
	"$OBJDUMP" -p "$PROGRAM"
}

# shellcheck source=/dev/null # one of tests/checks/
. "$group"

#!/bin/sh
# SPDX-License-Identifier: MIT
# Runs the cases of SOURCE's tests/cases.sh on every program that the
# packages in DIR ship, as packaged: each unpacked from its .deb, RPM
# package, static archive or Windows archive, and run through qemu-user
# for another processor (named as SOURCE's cmake/cross.cmake names it) and
# wine for Windows, the programs side by side, each in a sandbox of its
# own.  An RPM package must hold the program of the static archive of its
# architecture, byte for byte, and runs as that one does.  It says how
# many cases each passes and which it skips, and fails if one fails.
# DIR's source tarball is left alone.
#
# usage: tools/test-shipped.sh SOURCE DIR
set -eu

tools=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=tools/common.sh
. "$tools/common.sh"
[ $# -eq 2 ] || { echo "usage: tools/test-shipped.sh SOURCE DIR" >&2; exit 2; }
src=$(cd "$1" && pwd) dir=$(cd "$2" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
trap 'exit 1' HUP INT TERM

version=$(sed -n 's/^project(included VERSION \([0-9.]*\)$/\1/p' "$src/CMakeLists.txt")
[ -n "$version" ] || die "$src/CMakeLists.txt sets no version"
# shipped KIND TRIPLE: fail unless the platform table ships a build of
# KIND (a regular expression) for TRIPLE
shipped() {
	builds "$src/tools/builds.txt" kind ships triple |
		awk -v kind="^($1)\$" -v triple="$2" '$1 ~ kind && $2 == "yes" && $3 == triple { found = 1 }
			END { exit !found }'
}

# One line a program: its package's name, the program, and the emulator
# that runs it with its words.  Every package but the source is one the
# platform table ships, and is tested, or refused.  They are unpacked
# where only this user can reach, as what a build wrote: no owner, no
# set-user-ID or writable-by-others mode of theirs is kept.
for package in "$dir"/*.deb "$dir"/*.tar.gz "$dir"/*.zip; do
	[ -f "$package" ] || continue
	name=${package##*/}
	unpacked=$work/$name.d
	triple=${name#"included-$version-"}
	triple=${triple%.tar.gz}
	triple=${triple%.zip}
	case $name in
	"included-$version.tar.gz")
		continue ;; # the source
	"included-$version-"*.tar.gz)
		shipped 'host|static' "$triple" || die "$name: the platform table ships no archive for $triple"
		mkdir "$unpacked"
		tar xzf "$package" -C "$unpacked" --no-same-owner --no-same-permissions
		program=$(echo "$unpacked"/*/bin/included)
		cpu=${triple%%-*} libraries= ;;
	"included_${version}_"*.deb)
		dpkg-deb -x "$package" "$unpacked"
		program=$unpacked/usr/bin/included
		arch=$(dpkg-deb -f "$package" Architecture)
		[ "$name" = "included_${version}_$arch.deb" ] || die "$name: not named after its architecture, $arch"
		cpu=$(dpkg-architecture -a "$arch" -qDEB_HOST_GNU_CPU 2>/dev/null)
		# its loader and libraries, as the cross packages lay them
		libraries="-L /usr/$(dpkg-architecture -a "$arch" -qDEB_HOST_GNU_TYPE 2>/dev/null)" ;;
	"included-$version-"*.zip)
		shipped static "$triple" || die "$name: the platform table ships no archive for $triple"
		unzip -q "$package" -d "$unpacked"
		program=$(echo "$unpacked"/*/bin/included.exe)
		cpu=windows libraries= ;;
	*)	die "$name: no package of included $version" ;;
	esac
	case $cpu in
	x86_64)		emulator= ;;
	windows)	emulator=/cases/wine.sh ;;
	*)		emulator="$(qemu_for "$cpu" "$src/cmake/cross.cmake") $libraries" ;;
	esac
	# no trailing blank, which xargs -L would join to the next line
	echo "$name $program $emulator" | sed 's/ *$//'
done >"$work/archives"
for package in "$dir"/*.rpm; do
	[ -f "$package" ] || continue
	name=${package##*/}
	mkdir "$work/$name.d"
	{ rpm2archive - <"$package" >"$work/$name.tar.gz" &&
		tar xzf "$work/$name.tar.gz" -C "$work/$name.d" --no-same-owner --no-same-permissions; } ||
		die "cannot unpack $name"
	program=$work/$name.d/usr/bin/included
	# the static archive of its architecture, as the platform table has it
	arch=${name%.rpm}
	arch=${arch##*.}
	triple=$(builds "$src/tools/builds.txt" rpm triple | awk -v arch="$arch" '$1 == arch { print $2; exit }')
	[ -n "$triple" ] || die "$name: tools/builds.txt makes no RPM package for $arch"
	while read -r archive shipped emulator; do
		case $archive in included-*-"$triple".tar.gz) ;; *) continue ;; esac
		if cmp -s "$program" "$shipped"; then
			echo "$name $program $emulator" | sed 's/ *$//'
			continue 2
		fi
	done <"$work/archives"
	die "$name does not hold the program of the static archive for $triple"
done >"$work/rpms"
cat "$work/archives" "$work/rpms" >"$work/programs"
[ -s "$work/programs" ] || die "$dir ships no program"

# Each program runs in a sandbox of its own, as RELEASING.md describes:
# it sees this machine's /usr and /etc, read-only, the cases and its
# package's files at /tested, read-only copies, and nothing else of the
# machine; what it prints is its log here.
mkdir -m 755 "$work/cases"
cp -R "$src/tests/cases.sh" "$src/tests/common.sh" "$src/tests/cases" "$src/cmake/wine.sh" "$work/cases"
cat >"$work/cases/each.sh" <<\EOF
# each.sh NAME PROGRAM [EMULATOR [ARG...]]: every case on PROGRAM, a line
# each, "NAME: CASE: STATUS"; fails if one fails
name=$1 program=$2
shift 2
cd /tmp || exit 1
sh /cases/cases.sh --list >cases && [ -s cases ] || exit 1
failed=0
for case in $(cut -f 1 cases); do
	status=0
	sh /cases/cases.sh "$program" "$case" "$@" || status=$?
	echo "$name: $case: $status"
	[ "$status" = 0 ] || [ "$status" = 77 ] || failed=1
done
exit "$failed"
EOF
chmod -R a-st,go-w,a+rX "$work"
chmod 711 "$work"
cd "$work"
# shellcheck disable=SC2016 # expanded by each shell
xargs -L 1 -P "$(nproc)" sh -c 'tools=$0 work=$1 name=$2 program=$3
	shift 3
	. "$tools/common.sh"
	sandboxed host --ro-bind "$work/$name.d" /tested --ro-bind "$work/cases" /cases \
		--setenv PATH /usr/bin:/bin --setenv HOME /tmp --setenv TZ UTC0 --setenv LC_ALL C \
		--setenv WINEPREFIX /tmp/wine-prefix -- \
		sh /cases/each.sh "$name" "/tested/${program#"$work/$name.d/"}" "$@" >"$name.log" 2>&1 ||
		touch "$name.failed"' "$tools" "$work" <"$work/programs" || die "cannot run the cases"
failed=
while read -r name _; do
	# a sandbox that ran no case passes none
	grep -q "^$name: .*: [0-9]*$" "$name.log" || touch "$name.failed"
	if [ -e "$name.failed" ]; then
		cat -v "$name.log" >&2
		failed="$failed $name"
		continue
	fi
	echo "tools/test-shipped.sh: $name passes its $(grep -c "^$name: .*: [0-9]*$" "$name.log") cases$(sed -n "s/^$name: \(.*\): 77$/\1/p" "$name.log" |
		tr '\n' ' ' | sed 's/^./, but skips &/; s/ $//' | cat -v)"
done <"$work/programs"
[ -z "$failed" ] || die "these fail their cases:$failed"

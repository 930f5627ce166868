#!/bin/sh
# SPDX-License-Identifier: MIT
# Runs the cases of SOURCE's tests/cases.sh on every program that the
# packages in DIR ship, as packaged: each unpacked from its .deb, RPM
# package, static archive or Windows archive, and run through qemu-user
# for another processor (named as SOURCE's cmake/cross.cmake names it) and
# wine for Windows, the programs side by side.  An RPM package must hold
# the program of the static archive of its architecture, byte for byte,
# and runs as that one does.  It says how many cases each passes and which it skips,
# and fails if one fails.  DIR's source tarball is left alone.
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

# One line a program: its package's name, the program, and the emulator
# that runs it with its words
for package in "$dir"/*.deb "$dir"/*.tar.gz "$dir"/*.zip; do
	[ -f "$package" ] || continue
	name=${package##*/}
	unpacked=$work/$name.d
	case $name in
	included-*-*-*.tar.gz)
		mkdir "$unpacked"
		tar xzf "$package" -C "$unpacked"
		program=$(echo "$unpacked"/*/bin/included)
		cpu=${name#included-*-}
		cpu=${cpu%%-*} libraries= ;;
	*.tar.gz)
		continue ;; # the source
	*.deb)
		dpkg-deb -x "$package" "$unpacked"
		program=$unpacked/usr/bin/included
		arch=$(dpkg-deb -f "$package" Architecture)
		cpu=$(dpkg-architecture -a "$arch" -qDEB_HOST_GNU_CPU 2>/dev/null)
		# its loader and libraries, as the cross packages lay them
		libraries="-L /usr/$(dpkg-architecture -a "$arch" -qDEB_HOST_GNU_TYPE 2>/dev/null)" ;;
	*.zip)
		unzip -q "$package" -d "$unpacked"
		program=$(echo "$unpacked"/*/bin/included.exe)
		cpu=windows libraries= ;;
	*)	continue ;; # RPM packages, below
	esac
	case $cpu in
	x86_64)		emulator= ;;
	windows)	emulator=$src/cmake/wine.sh ;;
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
		tar xzf "$work/$name.tar.gz" -C "$work/$name.d"; } || die "cannot unpack $name"
	program=$work/$name.d/usr/bin/included
	# the static archive of its architecture, RPM's name for the processor
	arch=${name%.rpm}
	arch=${arch##*.}
	case $arch in
	armv7hl)	triple=arm-linux-gnueabihf ;;
	ppc64le)	triple=powerpc64le-linux-gnu ;;
	*)		triple=$arch-linux-gnu ;;
	esac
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

cd "$work"
# shellcheck disable=SC2016 # expanded by each shell
env -i PATH="$PATH" HOME="$work" TZ=UTC0 LC_ALL=C \
	xargs -L 1 -P "$(nproc)" sh -c 'cases=$0 name=$1 program=$2
	shift 2
	sh "$cases" --list >"$name.cases" && [ -s "$name.cases" ] || touch "$name.failed"
	for case in $(cut -f 1 "$name.cases"); do
		status=0
		sh "$cases" "$program" "$case" "$@" >>"$name.log" 2>&1 || status=$?
		echo "$name: $case: $status" >>"$name.log"
		[ "$status" = 0 ] || [ "$status" = 77 ] || touch "$name.failed"
	done' "$src/tests/cases.sh" <"$work/programs" || die "cannot run the cases"
failed=
while read -r name _; do
	if [ -e "$name.failed" ]; then
		cat "$name.log" >&2
		failed="$failed $name"
		continue
	fi
	echo "tools/test-shipped.sh: $name passes its $(wc -l <"$name.cases") cases$(sed -n 's/: 77$//p' "$name.log" |
		sed 's/^[^:]*: //' | tr '\n' ' ' | sed 's/^./, but skips &/; s/ $//')"
done <"$work/programs"
[ -z "$failed" ] || die "these fail their cases:$failed"

#!/bin/sh
# SPDX-License-Identifier: MIT
# Verifies a release, as tools/release.sh made it in DIR, in four steps,
# each only when those before it hold:
#
# 1. every file matches SHA256SUMS, which lists every file;
# 2. where SHA256SUMS.asc is, gpgv finds it a good signature of SHA256SUMS
#    by a key of the keyring (FILE, or else gpgv's own, trustedkeys.kbx);
#    with --keyring, a release without SHA256SUMS.asc fails;
# 3. this machine has every package of the build record
#    (included-VERSION.buildinfo) at the version recorded, which a rebuild
#    needs to give the same bytes;
# 4. the release made again, by the release's own tools/release.sh, from
#    its own source tarball with the record's SOURCE_DATE_EPOCH, is the
#    same, file for file but the tarball, its input, and the signature.
#
# It prints a line for each file and each package that differs, and where
# a rebuilt file differs, what differs in it when diffoscope is installed.
# It needs no network.  Exit status: 0 when it all holds, 1 when not, 2
# for a wrong command line.
#
# usage: tools/verify.sh [--keyring FILE] DIR
set -eu
LC_ALL=C
export LC_ALL

usage() {
	echo "usage: tools/verify.sh [--keyring FILE] DIR" >&2
	exit 2
}
# absolute PATH: PATH from /, as gpgv takes a keyring
absolute() {
	case $1 in
	/*)	echo "$1" ;;
	*)	echo "$PWD/$1" ;;
	esac
}
keyring=
if [ "${1-}" = --keyring ]; then
	[ $# -eq 3 ] || usage
	keyring=$(absolute "$2")
	shift 2
fi
[ $# -eq 1 ] || usage
[ -d "$1" ] || { echo "tools/verify.sh: $1 is not a directory" >&2; exit 1; }
cd "$1"
dir=$PWD
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
trap 'exit 1' HUP INT TERM

# not_verified WHY: say WHY, and that the release is not verified
not_verified() {
	echo "$*"
	echo "not verified"
	exit 1
}
# need COMMAND PACKAGE: stop unless COMMAND, from the Debian package
# PACKAGE, is here
need() {
	command -v "$1" >/dev/null ||
		not_verified "needs $1: install the Debian package $2"
}

# 1. Checksums
[ -f SHA256SUMS ] || not_verified "SHA256SUMS: missing"
bad=
while read -r sum name; do
	name=${name#\*}
	case $name in
	*/*|'')	echo "$name: not a file of a release"; bad=1 ;;
	*)	if [ ! -f "$name" ]; then
			echo "$name: missing"; bad=1
		elif [ "$(sha256sum <"$name")" = "$sum  -" ]; then
			echo "$name: checksum OK"
		else
			echo "$name: checksum differs"; bad=1
		fi ;;
	esac
done <SHA256SUMS
for name in *; do
	case $name in SHA256SUMS|SHA256SUMS.asc) continue ;; esac
	sed 's/^[0-9a-f]* [ *]//' SHA256SUMS | grep -qxF -- "$name" ||
		{ echo "$name: not in SHA256SUMS"; bad=1; }
done
[ -z "$bad" ] || not_verified "not rebuilt: the files are not those that SHA256SUMS lists"

# 2. Signature
if [ -e SHA256SUMS.asc ]; then
	need gpgv gpgv
	if gpgv ${keyring:+--keyring "$keyring"} SHA256SUMS.asc SHA256SUMS >"$tmp/gpgv" 2>&1; then
		echo "SHA256SUMS.asc: good signature"
		sed 's/^/    /' "$tmp/gpgv"
	else
		echo "SHA256SUMS.asc: no good signature by a key of ${keyring:-trustedkeys.kbx}"
		sed 's/^/    /' "$tmp/gpgv"
		not_verified "not rebuilt: SHA256SUMS is not signed by a key of the keyring"
	fi
elif [ -n "$keyring" ]; then
	echo "SHA256SUMS.asc: missing"
	not_verified "not rebuilt: a signature by a key of $keyring was asked for, and there is none"
else
	echo "SHA256SUMS.asc: none; SHA256SUMS is not signed"
fi

# 3. Toolchain
set -- included-*.buildinfo
{ [ $# -eq 1 ] && [ -f "$1" ]; } || not_verified "included-VERSION.buildinfo: not one build record"
record=$1
field() {
	sed -n "s/^$1: //p" "$record"
}
version=$(field Version)
arch=$(field Build-Architecture)
epoch=$(sed -n 's/^ SOURCE_DATE_EPOCH="\([0-9]*\)"$/\1/p' "$record")
{ [ -n "$version" ] && [ -n "$arch" ] && [ -n "$epoch" ]; } ||
	not_verified "$record: no Version, Build-Architecture or SOURCE_DATE_EPOCH"
need dpkg-query dpkg
here=$(dpkg --print-architecture)
[ "$arch" = "$here" ] ||
	not_verified "not rebuilt: the release was built on $arch, and this machine is $here"
# shellcheck disable=SC2016 # dpkg-query's fields
dpkg-query -W -f '${db:Status-Status} ${Package} ${Architecture} ${Version}\n' |
	awk -v arch="$here" '$1 ~ /^(installed|triggers-(pending|awaited))$/ {
		if ($3 != "all" && $3 != arch)
			$2 = $2 ":" $3
		print $2, $4
	}' >"$tmp/here"
awk '/^[^ ]/ { field = $1 }
	field == "Installed-Build-Depends:" && /^ / {
		version = $3
		sub(/\),?$/, "", version)
		print $1, version
	}' "$record" >"$tmp/recorded"
awk 'FILENAME == ARGV[1] { here[$1] = $2; next }
	!($1 in here) { print "toolchain: " $1 " " $2 " is recorded, and is not installed here" }
	($1 in here) && here[$1] != $2 {
		print "toolchain: " $1 " " $2 " is recorded, and " here[$1] " is installed here"
	}' "$tmp/here" "$tmp/recorded" >"$tmp/differ"
if [ -s "$tmp/differ" ]; then
	cat "$tmp/differ"
	not_verified "not rebuilt: this machine's packages are not those of $record, and would build other bytes"
fi
echo "toolchain: the $(wc -l <"$tmp/recorded") packages of $record, at their versions"

# 4. Rebuild
source=included-$version
[ -f "$source.tar.gz" ] || not_verified "$source.tar.gz: missing"
need tar tar
mkdir "$tmp/source"
tar xzf "$source.tar.gz" -C "$tmp/source" ||
	not_verified "$source.tar.gz: cannot be unpacked"
echo "rebuilding from $source.tar.gz with SOURCE_DATE_EPOCH=$epoch"
SOURCE_DATE_EPOCH=$epoch sh "$tmp/source/$source/tools/release.sh" \
	--from "$dir/$source.tar.gz" "$tmp/rebuilt" >"$tmp/log" 2>&1 ||
	{ cat "$tmp/log"; not_verified "the rebuild failed"; }
bad=
for name in *; do
	case $name in
	"$source.tar.gz") echo "$name: the source of the rebuild" ;;
	SHA256SUMS.asc)	echo "$name: a signature, not rebuilt" ;;
	*)	if [ ! -e "$tmp/rebuilt/$name" ]; then
			echo "$name: not rebuilt"; bad=1
		elif cmp -s "$name" "$tmp/rebuilt/$name"; then
			echo "$name: identical"
		else
			echo "$name: differs"; bad=1
			if command -v diffoscope >/dev/null; then
				diffoscope --text - --max-text-report-size 20000 \
					"$name" "$tmp/rebuilt/$name" 2>&1 | sed 's/^/    /' || true
			fi
		fi ;;
	esac
done
for name in "$tmp/rebuilt"/*; do
	[ -e "${name##*/}" ] || { echo "${name##*/}: rebuilt, and not in the release"; bad=1; }
done
[ -z "$bad" ] || not_verified "the rebuild differs from the release"
echo "verified: every file is the same as rebuilt from $source.tar.gz"

#!/bin/sh
# SPDX-License-Identifier: MIT
# Makes a release in DIR: the source tarball of the last commit, the
# package of every build that tools/builds.txt ships, and SHA256SUMS over
# them.  The packages are built from the tarball itself, so they hold
# exactly what it does.  Every Debian package the builds need is looked
# for before anything is built, and the release is made elsewhere and moved
# into DIR when it is whole, so a release that fails leaves DIR as it was.
#
# The same commit gives the same bytes whoever runs this, from whichever
# directory, with whatever umask, time zone, locale or build flags: the
# builds run in an environment of the script's own, and the archives'
# owners are root, by fakeroot, as Debian's package builds do.  The time
# stamp is SOURCE_DATE_EPOCH, or else the last commit's.  Each build's
# tests run before it is packaged.
#
# usage: tools/release.sh DIR
#        tools/release.sh --missing
#
# --missing lists the Debian packages that a release needs and this system
# lacks.
set -eu

die() {
	echo "tools/release.sh: $*" >&2
	exit 1
}

for tool in git dpkg-query; do
	command -v "$tool" >/dev/null || die "needs $tool, which is not on PATH"
done
top=$(git -C "$(dirname "$0")" rev-parse --show-toplevel) ||
	die "run it in the project's git checkout"
builds=$top/tools/builds.txt
presets=$(awk '!/^#/ && $2 == "yes" { print $1 }' "$builds")
packages=$(awk '!/^#/ && $2 == "yes" { for (i = 3; i <= NF; i++) print $i }' \
	"$builds" | sort -u)

# missing: those of the packages that are not installed
missing() {
	# shellcheck disable=SC2086 # one package a word
	installed=$(dpkg-query -W -f '${Package} ${db:Status-Status}\n' $packages \
		2>/dev/null | awk '$2 == "installed" { print $1 }')
	for package in $packages; do
		echo "$installed" | grep -qxF "$package" || echo "$package"
	done
}

if [ "${1-}" = --missing ] && [ $# -eq 1 ]; then
	missing
	exit
fi
[ $# -eq 1 ] || { echo "usage: tools/release.sh DIR | --missing" >&2; exit 2; }
case $1 in
/*)	dir=$1 ;;
*)	dir=$PWD/$1 ;;
esac
lacking=$(missing)
# shellcheck disable=SC2086 # one package a word
[ -z "$lacking" ] || die "needs the Debian packages" $lacking

umask 022
TZ=UTC0 LC_ALL=C
export TZ LC_ALL
cd "$top"
git diff --quiet HEAD -- || die "tracked files differ from the last commit, which is what ships"
SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git -c log.showSignature=false log -1 --format=%ct)}
export SOURCE_DATE_EPOCH

if [ -e "$dir" ] && [ -n "$(ls -A "$dir")" ]; then
	die "$dir is not empty"
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
trap 'exit 1' HUP INT TERM
mkdir "$work/release"

# clean COMMAND...: run COMMAND with none of the caller's environment but
# PATH, so that no CXXFLAGS, CMAKE_BUILD_TYPE or the like reaches a build.
clean() {
	env -i PATH="$PATH" HOME="$work" TZ=UTC0 LC_ALL=C \
		SOURCE_DATE_EPOCH="$SOURCE_DATE_EPOCH" "$@"
}

# The version, as project() sets it; configuring also checks that NEWS
# begins with it.
clean cmake -S . -B "$work/version" -DBUILD_TESTING=OFF >"$work/log" 2>&1 ||
	{ cat "$work/log" >&2; die "cannot configure the project"; }
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$work/version/CMakeCache.txt")
source=included-$version

git -c tar.umask=0022 -c core.autocrlf=false archive --format=tar --prefix="$source/" HEAD |
	gzip -9n >"$work/release/$source.tar.gz"
tar xzf "$work/release/$source.tar.gz" -C "$work"
cd "$work/$source"
for preset in $presets; do
	echo "tools/release.sh: $preset"
	if ! { clean cmake --preset "$preset" -DINCLUDED_CHECKS=OFF &&
		clean cmake --build --preset "$preset" &&
		clean ctest --preset "$preset" &&
		clean fakeroot cmake --build --preset "$preset" --target package
	} >"$work/log" 2>&1; then
		cat "$work/log" >&2
		die "cannot package $preset"
	fi
	for package in "out/$preset/included"[-_]"$version"[-_]*.*; do
		cp "$package" "$work/release"
	done
done

cd "$work/release"
sha256sum -- * >SHA256SUMS
mkdir -p "$dir"
mv -- * "$dir"
cat "$dir/SHA256SUMS"

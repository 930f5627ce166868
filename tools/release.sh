#!/bin/sh
# SPDX-License-Identifier: MIT
# Makes a release in DIR: the source tarball of the last commit, the Debian
# package, the archive of every static platform build, and SHA256SUMS over
# them.  The packages are built from the tarball itself, so they hold
# exactly what it does.
#
# The same commit gives the same bytes whoever runs this, from whichever
# directory, with whatever umask, time zone or locale: the script sets its
# own, and the archives' owners are root, by fakeroot, as Debian's package
# builds do.  The time stamp is SOURCE_DATE_EPOCH, or else the last commit's.
#
# usage: tools/release.sh DIR
set -eu

# What ships: the Debian package of the dynamic build, and every static
# platform build's archive.
presets="default static musl aarch64 armel armhf i386 mips64el mipsel ppc64el
	riscv64 s390x windows"

die() {
	echo "tools/release.sh: $*" >&2
	exit 1
}

[ $# -eq 1 ] || { echo "usage: tools/release.sh DIR" >&2; exit 2; }
dir=$1
for tool in git cmake fakeroot gzip tar sha256sum dpkg-shlibdeps; do
	command -v "$tool" >/dev/null || die "needs $tool, which is not on PATH"
done

umask 022
TZ=UTC0 LC_ALL=C
export TZ LC_ALL
top=$(git rev-parse --show-toplevel) || die "run it in the project's git checkout"
cd "$top"
git diff --quiet HEAD -- || die "tracked files differ from the last commit, which is what ships"
SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct)}
export SOURCE_DATE_EPOCH

if [ -e "$dir" ] && [ -n "$(ls -A "$dir")" ]; then
	die "$dir is not empty"
fi
mkdir -p "$dir"
dir=$(cd "$dir" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
trap 'exit 1' HUP INT TERM

# The version, as project() sets it; configuring also checks that NEWS
# begins with it.
cmake -S . -B "$work/version" -DBUILD_TESTING=OFF >"$work/log" 2>&1 ||
	{ cat "$work/log" >&2; die "cannot configure the project"; }
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$work/version/CMakeCache.txt")
source=included-$version

git -c tar.umask=0022 archive --format=tar --prefix="$source/" HEAD |
	gzip -9n >"$dir/$source.tar.gz"
tar xzf "$dir/$source.tar.gz" -C "$work"
cd "$work/$source"
for preset in $presets; do
	echo "tools/release.sh: $preset"
	if ! { cmake --preset "$preset" && cmake --build --preset "$preset" &&
		fakeroot cmake --build --preset "$preset" --target package; } \
		>"$work/log" 2>&1; then
		cat "$work/log" >&2
		die "cannot package $preset"
	fi
	for package in "out/$preset/included"[-_]"$version"[-_]*.*; do
		cp "$package" "$dir"
	done
done

cd "$dir"
sha256sum -- * >"$work/SHA256SUMS"
mv "$work/SHA256SUMS" .
cat SHA256SUMS

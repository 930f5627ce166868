#!/bin/sh
# SPDX-License-Identifier: MIT
# Makes a release in DIR: the source tarball of the last commit, the Debian
# package, the archive of every static platform build, and SHA256SUMS over
# them.  The packages are built from the tarball itself, so they hold
# exactly what it does.
#
# The same commit gives the same bytes whoever runs this, from whichever
# directory, with whatever umask, time zone, locale or build flags: the
# builds run in an environment of the script's own, and the archives'
# owners are root, by fakeroot, as Debian's package builds do.  The time
# stamp is SOURCE_DATE_EPOCH, or else the last commit's.  Each preset's
# tests run before it is packaged.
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
case $1 in
/*)	dir=$1 ;;
*)	dir=$PWD/$1 ;;
esac
for tool in git cmake fakeroot gzip tar sha256sum dpkg-shlibdeps; do
	command -v "$tool" >/dev/null || die "needs $tool, which is not on PATH"
done

umask 022
TZ=UTC0 LC_ALL=C
export TZ LC_ALL
top=$(git rev-parse --show-toplevel) || die "run it in the project's git checkout"
cd "$top"
git diff --quiet HEAD -- || die "tracked files differ from the last commit, which is what ships"
SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git -c log.showSignature=false log -1 --format=%ct)}
export SOURCE_DATE_EPOCH

if [ -e "$dir" ] && [ -n "$(ls -A "$dir")" ]; then
	die "$dir is not empty"
fi
mkdir -p "$dir"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
trap 'exit 1' HUP INT TERM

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
	gzip -9n >"$dir/$source.tar.gz"
tar xzf "$dir/$source.tar.gz" -C "$work"
cd "$work/$source"
for preset in $presets; do
	echo "tools/release.sh: $preset"
	if ! { clean cmake --preset "$preset" &&
		clean cmake --build --preset "$preset" &&
		clean ctest --preset "$preset" &&
		clean fakeroot cmake --build --preset "$preset" --target package
	} >"$work/log" 2>&1; then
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

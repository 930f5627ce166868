#!/bin/sh
# SPDX-License-Identifier: MIT
# Makes a release in DIR: the source tarball of the last commit, the
# package of every build that tools/builds.txt ships, the build record
# (included-VERSION.buildinfo), and SHA256SUMS over them; with --sign, also
# SHA256SUMS.asc, KEY's detached signature of SHA256SUMS, made with gpg.
# The packages are built from the tarball itself, so they hold exactly
# what it does.  Every Debian package the builds need is looked for before
# anything is built, and the release is made elsewhere and moved into DIR
# when it is whole, so a release that fails leaves DIR as it was.
#
# The same commit gives the same bytes whoever runs this, from whichever
# directory, with whatever umask, time zone, locale or build flags: the
# builds run in an environment of the script's own, and the archives'
# owners are root, by fakeroot, as Debian's package builds do.  The time
# stamp is SOURCE_DATE_EPOCH, or else the last commit's.  The signature
# alone differs from one run to the next; the checks show it for all that
# is built from the tarball, which they make once.  Each build's tests run
# before it is packaged, but in a rebuild.
#
# usage: tools/release.sh [--sign KEY] DIR
#        tools/release.sh --from TARBALL DIR
#        tools/release.sh --missing
#
# --from makes the release again from a release's source tarball, without
# git, with the SOURCE_DATE_EPOCH of the environment, and without the
# tests, which change no byte: tools/verify.sh rebuilds so.  --missing
# lists the Debian packages that a release needs and this system lacks.
set -eu

die() {
	echo "tools/release.sh: $*" >&2
	exit 1
}
usage() {
	echo "usage: tools/release.sh [--sign KEY] DIR | --from TARBALL DIR | --missing" >&2
	exit 2
}

key='' tarball='' tests=ctest
case ${1-} in
--missing)	[ $# -eq 1 ] || usage ;;
--sign)		[ $# -eq 3 ] || usage; key=$2; shift 2 ;;
--from)		[ $# -eq 3 ] || usage; tarball=$2; tests=true; shift 2 ;;
*)		[ $# -eq 1 ] || usage ;;
esac
needs="dpkg-query xargs nproc"
[ -n "$tarball" ] || [ "$1" = --missing ] || needs="git $needs"
for tool in $needs; do
	command -v "$tool" >/dev/null || die "needs $tool, which is not on PATH"
done
tools=$(cd "$(dirname "$0")" && pwd)

# missing BUILDS: the Debian packages that the builds the file BUILDS ships
# need, and that are not installed
missing() {
	packages=$(shipped "$1")
	# shellcheck disable=SC2086 # one package a word
	installed=$(dpkg-query -W -f '${Package} ${db:Status-Status}\n' $packages \
		2>/dev/null | awk '$2 ~ /^(installed|triggers-(pending|awaited))$/ { print $1 }')
	for package in $packages; do
		echo "$installed" | grep -qxF "$package" || echo "$package"
	done
}
shipped() {
	awk '!/^#/ && $2 == "yes" { for (i = 3; i <= NF; i++) print $i }' "$1" | sort -u
}
# needed BUILDS: die unless every package that BUILDS needs is installed
needed() {
	lacking=$(missing "$1")
	# shellcheck disable=SC2086 # one package a word
	[ -z "$lacking" ] || die "needs the Debian packages" $lacking
}

if [ "$1" = --missing ]; then
	missing "$tools/builds.txt"
	exit
fi
absolute() {
	case $1 in
	/*)	echo "$1" ;;
	*)	echo "$PWD/$1" ;;
	esac
}
dir=$(absolute "$1")
if [ -e "$dir" ] && [ -n "$(ls -A "$dir")" ]; then
	die "$dir is not empty"
fi

umask 022
TZ=UTC0 LC_ALL=C
export TZ LC_ALL
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
trap 'exit 1' HUP INT TERM
mkdir "$work/release" "$work/unpacked"

# clean COMMAND...: run COMMAND with none of the caller's environment but
# PATH, so that no CXXFLAGS, CMAKE_BUILD_TYPE or the like reaches a build.
clean() {
	env -i PATH="$PATH" HOME="$work" TZ="$TZ" LC_ALL="$LC_ALL" \
		SOURCE_DATE_EPOCH="$SOURCE_DATE_EPOCH" "$@"
}

# project_version SOURCE: the version that project() sets in SOURCE; configuring
# also checks that NEWS begins with it.
project_version() {
	rm -rf "$work/version"
	clean cmake -S "$1" -B "$work/version" -DBUILD_TESTING=OFF >"$work/log" 2>&1 ||
		{ cat "$work/log" >&2; die "cannot configure the project"; }
	sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$work/version/CMakeCache.txt"
}

if [ -n "$tarball" ]; then
	tarball=$(absolute "$tarball")
	[ -n "${SOURCE_DATE_EPOCH-}" ] || die "needs SOURCE_DATE_EPOCH, the build record's"
	tar xzf "$tarball" -C "$work/unpacked" || die "cannot unpack $tarball"
	needed "$work/unpacked"/*/tools/builds.txt
else
	top=$(git -C "$tools" rev-parse --show-toplevel) ||
		die "run it in the project's git checkout"
	needed "$top/tools/builds.txt"
	if [ -n "$key" ]; then
		command -v gpg >/dev/null || die "needs gpg to sign: install the Debian package gnupg"
		gpg --batch --list-secret-keys -- "$key" >/dev/null 2>&1 ||
			die "gpg has no secret key $key to sign with"
	fi
	cd "$top"
	git diff --quiet HEAD -- || die "tracked files differ from the last commit, which is what ships"
	SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git -c log.showSignature=false log -1 --format=%ct)}
	export SOURCE_DATE_EPOCH
	version=$(project_version .)
	tarball=$work/included-$version.tar.gz
	git -c tar.umask=0022 -c core.autocrlf=false archive --format=tar \
		--prefix="included-$version/" HEAD | gzip -9n >"$tarball"
	tar xzf "$tarball" -C "$work/unpacked"
fi
export SOURCE_DATE_EPOCH

# From here on, the tarball alone is the source.
version=$(project_version "$work/unpacked"/*)
source=included-$version
[ -d "$work/unpacked/$source" ] || die "the tarball does not hold $source/"
cp "$tarball" "$work/release/$source.tar.gz"
cd "$work/unpacked/$source"
presets=$(awk '!/^#/ && $2 == "yes" { print $1 }' tools/builds.txt)
# The builds run side by side, one a processor, each logged apart; after
# one fails, no other begins: xargs stops at status 255, and exits 124.
mkdir "$work/logs"
status=0
# $1 is ctest, or true for a rebuild; $2 the preset.
# shellcheck disable=SC2016 # expanded by each build's shell
echo "$presets" | clean xargs -n 1 -P "$(nproc)" sh -c 'echo "tools/release.sh: $2"
	{ cmake --preset "$2" -DINCLUDED_CHECKS=OFF && cmake --build --preset "$2" &&
		$1 --preset "$2" && fakeroot cmake --build --preset "$2" --target package
	} >"$0/$2" 2>&1 || { touch "$0/$2.failed"; exit 255; }' "$work/logs" "$tests" \
	2>"$work/xargs" || status=$?
[ "$status" = 0 ] || [ "$status" = 124 ] || { cat "$work/xargs" >&2; die "xargs failed"; }
for preset in $presets; do
	[ -e "$work/logs/$preset" ] || die "cannot package $preset: it was not built"
	if [ -e "$work/logs/$preset.failed" ]; then
		cat "$work/logs/$preset" >&2
		die "cannot package $preset"
	fi
	for package in "out/$preset/included"[-_]"$version"[-_]*.*; do
		cp "$package" "$work/release"
	done
done

# The build record: what was built, from which commit (git archive writes
# it in the tarball's first header), on what, with which packages, in
# which environment.  The packages are those that the shipped builds need,
# the release's own tools, the packages Debian deems essential, and every
# package that those depend on, as installed.
commit=$(gzip -dc "$tarball" 2>/dev/null | dd bs=512 skip=1 count=1 2>/dev/null |
	tr -d '\0' | sed -n 's/^52 comment=\([0-9a-f]\{40\}\)$/\1/p')
arch=$(dpkg --print-architecture)
# shellcheck disable=SC2016 # dpkg-query's fields
dpkg-query -W -f '${db:Status-Status}\t${Package}\t${Architecture}\t${Version}\t${Essential}\t${Pre-Depends}, ${Depends}\t${Provides}\t${Multi-Arch}\n' |
	awk -F '\t' -v arch="$arch" -v roots="$(shipped tools/builds.txt)" '
	function bare(d) { # a dependency, without version or space
		sub(/[(\[].*/, "", d)
		gsub(/[ \t]/, "", d)
		return d
	}
	# want(D, A): the package D (NAME, NAME:any or NAME:ARCH), that a
	# package of architecture A depends on
	function want(d, a,    colon) {
		colon = index(d, ":")
		if (colon) {
			a = substr(d, colon + 1)
			d = substr(d, 1, colon - 1)
		}
		if (d == "" || (d, a) in wanted)
			return
		wanted[d, a] = 1
		queue[++n] = d
		of[n] = a
	}
	$1 ~ /^(installed|triggers-(pending|awaited))$/ { # trigger states too, as while dpkg runs
		name = $2
		if ($3 != "all" && $3 != arch)
			name = name ":" $3
		# It meets a dependency of its own architecture, or of any
		# when it says so; its own are of its architecture.
		meets[name] = $3 == "all" || $8 == "foreign" ? "*" : $3
		of_its[name] = $3 == "all" ? arch : $3
		installs[$2] = installs[$2] " " name
		version[name] = $4
		depends[name] = $6
		if ($5 == "yes" && ($3 == "all" || $3 == arch))
			roots = roots " " $2
		k = split($7, provides, ",")
		for (i = 1; i <= k; i++) {
			p = bare(provides[i])
			installs[p] = installs[p] " " name
		}
	}
	END {
		k = split(roots, each, /[ \n]+/)
		for (i = 1; i <= k; i++)
			want(each[i], arch)
		for (i = 1; i <= n; i++) {
			m = split(installs[queue[i]], found, " ")
			for (j = 1; j <= m; j++) {
				p = found[j]
				if (p in used || (meets[p] != "*" && meets[p] != of[i] && of[i] != "any"))
					continue
				used[p] = 1
				k = split(depends[p], each, /[,|]/)
				for (l = 1; l <= k; l++)
					want(bare(each[l]), of_its[p])
			}
		}
		for (name in used)
			print " " name " (= " version[name] "),"
	}' | sort | sed '$s/,$//' >"$work/depends"
{
	echo "Format: 1.0"
	echo "Source: included"
	echo "Version: $version"
	[ -z "$commit" ] || echo "Git-Commit: $commit"
	echo "Build-Origin: $(dpkg-vendor --query Vendor)"
	echo "Build-Architecture: $arch"
	echo "Installed-Build-Depends:"
	cat "$work/depends"
	echo "Environment:"
	echo " LC_ALL=\"$LC_ALL\""
	echo " SOURCE_DATE_EPOCH=\"$SOURCE_DATE_EPOCH\""
	echo " TZ=\"$TZ\""
	echo "Umask: $(umask)"
} >"$work/release/$source.buildinfo"

cd "$work/release"
sha256sum -- * >SHA256SUMS
if [ -n "$key" ]; then
	gpg --batch --local-user "$key" --armor --detach-sign --output SHA256SUMS.asc SHA256SUMS ||
		die "gpg cannot sign with $key"
fi
mkdir -p "$dir"
mv -- * "$dir"
cat "$dir/SHA256SUMS"

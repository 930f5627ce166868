#!/bin/sh
# SPDX-License-Identifier: MIT
# Builds the packages of a release from its source tarball in a clean
# Debian 12 root, and writes them into OUT with the build record,
# included-VERSION.buildinfo: what tools/release.sh ships, and what
# tools/verify.sh compares a release with.
#
# mmdebstrap makes the root from Debian's archive (MIRROR, with the
# security archive SECURITY): it holds the PACKAGES (a file, one a line,
# PACKAGE or PACKAGE=VERSION) and what they depend on, and nothing of this
# machine.  There tools/in-root.sh downloads the LIBRARIES (a file in the
# same form, each PACKAGE:ARCH) and puts the C library of each cross
# build's processor in place of its cross toolchain's.  Every build that
# the tarball's tools/builds.txt ships is then made from the tarball in
# the builds' sandbox, which RELEASING.md describes; of what they wrote,
# only regular files named as a release's files are taken.  The record
# names all that is needed to make the same root again.
#
# usage: tools/clean-root.sh [--recorded] MIRROR SECURITY PACKAGES
#            LIBRARIES TARBALL OUT
#        tools/clean-root.sh --needs
#
# --recorded: the packages are a record's, at their versions, which may
# come from a snapshot of the archive whose Release files have expired;
# their signatures still hold.  --needs prints the Debian packages it
# needs on this machine, one a line.  SOURCE_DATE_EPOCH must be set.  It
# runs as root, or as a user where unprivileged user namespaces are
# enabled (mmdebstrap's unshare mode).
set -eu

tools=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=tools/common.sh
. "$tools/common.sh"
usage() {
	echo "usage: tools/clean-root.sh [--recorded] MIRROR SECURITY PACKAGES LIBRARIES TARBALL OUT" >&2
	echo "       tools/clean-root.sh --needs" >&2
	exit 2
}
if [ "${1-}" = --needs ]; then
	[ $# -eq 1 ] || usage
	echo mmdebstrap
	echo mount
	[ "$(id -u)" = 0 ] || echo uidmap
	exit
fi
recorded=
if [ "${1-}" = --recorded ]; then recorded=1; shift; fi
[ $# -eq 6 ] || usage
command -v mmdebstrap >/dev/null || die "needs mmdebstrap: install the Debian package mmdebstrap"
mirror=$1 security=$2 packages=$3 libraries=$4 tarball=$5 out=$6
: "${SOURCE_DATE_EPOCH:?must be set}"

# Nothing but addresses, and packages at their versions, go to apt: no
# options, no other blank.
for url in "$mirror" "$security"; do
	printf '%s\n' "$url" | grep -Eqx 'https?://[A-Za-z0-9._~/:-]+' ||
		die "not an archive's address: $url"
done
! grep -Evx '[a-z0-9][a-z0-9+.-]*(:[a-z0-9]+)?(=[A-Za-z0-9.+~:-]+)?' "$packages" "$libraries" ||
	die "not a package, or not at a version"

umask 022
TZ=UTC0 LC_ALL=C
export TZ LC_ALL SOURCE_DATE_EPOCH
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
trap 'exit 1' HUP INT TERM
cp "$tarball" "$work/source.tar.gz" || die "cannot read $tarball"
mkdir "$work/unpacked"
tar xzf "$work/source.tar.gz" -C "$work/unpacked" --no-same-owner || die "cannot unpack $tarball"
set -- "$work/unpacked"/included-*
{ [ $# -eq 1 ] && [ -d "$1" ] && [ ! -L "$1" ]; } || die "the tarball does not hold one included-VERSION/"
source=${1##*/}
version=${source#included-}
presets=$(awk '!/^#/ && $2 == "yes" { print $1 }' "$1/tools/builds.txt")
for preset in $presets; do
	case $preset in
	*[!a-z0-9-]*)	die "tools/builds.txt names a preset '$preset': a name is a-z, 0-9 and -" ;;
	esac
done
[ -n "$presets" ] || die "tools/builds.txt ships no build"

echo "tools/clean-root.sh: making the root and building $(echo "$presets" | wc -w) packages in it"
# The hooks read these from the environment.
WORK=$work TOOLS=$tools PRESETS=$(echo "$presets" | tr '\n' ' ') LIBRARIES=$(tr '\n' ' ' <"$libraries")
export WORK TOOLS PRESETS LIBRARIES
# shellcheck disable=SC2016 # expanded by mmdebstrap's hooks
mmdebstrap --quiet --variant=apt --dpkgopt=force-unsafe-io --include="$(tr '\n' ',' <"$packages")" \
	${recorded:+--aptopt='Acquire::Check-Valid-Until "false"'} \
	--customize-hook='mkdir "$1/src" "$1/build"' \
	--customize-hook='cp "$WORK/source.tar.gz" "$TOOLS/in-root.sh" "$TOOLS/common.sh" "$1/src"' \
	--customize-hook='chroot "$1" sh /src/in-root.sh libraries $LIBRARIES >"$WORK/libraries"' \
	--customize-hook='chroot "$1" dpkg-query -W \
		-f "\${Package} \${Architecture} \${Version}\n" >"$WORK/installed"' \
	--customize-hook='root=$1
		# sandboxed COMMAND...: COMMAND run in the builds'"'"' sandbox, named
		# build.  Its /proc is mounted over the root'"'"'s, which is made
		# private first, so that nothing propagates out: unshare cannot make
		# / private where / is no mount point, as in a chroot.
		sandboxed() {
			unshare --net --ipc --uts --pid --fork --kill-child --propagation unchanged \
				--mount-proc="$root/proc" sh -c '"'"'hostname build && exec "$@"'"'"' sh \
				setpriv --no-new-privs \
				chroot --userspec=64000:64000 "$root" env -i PATH=/usr/bin:/bin \
				HOME=/build TZ=UTC0 LC_ALL=C SOURCE_DATE_EPOCH="$SOURCE_DATE_EPOCH" "$@"
		}
		# mmdebstrap binds this machine'"'"'s /dev/shm into the root: the build
		# gets an empty one of its own in its place.
		mount --make-private "$root/proc" && mount --make-private "$root/dev/shm" &&
		mount -t tmpfs -o mode=1777 tmpfs "$root/dev/shm" &&
		mount -t tmpfs -o mode=0755,uid=64000,gid=64000 tmpfs "$root/build" &&
		status=0 && { sandboxed sh /src/in-root.sh build /src/source.tar.gz $PRESETS &&
			sandboxed tar -cf - -C /build/packages . >"$WORK/built.tar"; } || status=$?
		umount "$root/build"; umount "$root/dev/shm"; exit "$status"' \
	bookworm /dev/null "deb $mirror bookworm main" "deb $mirror bookworm-updates main" \
	"deb $security bookworm-security main" >"$work/mmdebstrap.log" 2>&1 ||
	{ cat "$work/mmdebstrap.log" >&2; die "cannot make the root, or build in it"; }

# The packages, as the builds' user wrote them
mkdir "$work/built" "$work/out"
tar -xf "$work/built.tar" -C "$work/built" --no-same-owner --no-same-permissions ||
	die "cannot unpack the packages that the build wrote"
bad=
for path in "$work/built"/* "$work/built"/.[!.]* "$work/built"/..?*; do
	[ -e "$path" ] || [ -L "$path" ] || continue
	name=${path##*/}
	case $name in
	*[!A-Za-z0-9._+~-]*) echo "the build wrote a file whose name is not a release's file's" >&2; bad=1 ;;
	included_"$version"_*.deb | included-"$version"-*.tar.gz | included-"$version"-*.zip | \
	included-"$version"-*.rpm)
		if [ -f "$path" ] && [ ! -L "$path" ]; then
			mv -- "$path" "$work/out"
		else
			echo "$name: the build wrote it, and not as a regular file" >&2; bad=1
		fi ;;
	*)	echo "$name: the build wrote it, and it is not a release's file" >&2; bad=1 ;;
	esac
done
[ -z "$bad" ] || die "the build wrote what a release does not hold"

# The build record: what was built, from which commit (git archive writes
# it in the tarball's first header), in which root, from which archive,
# with which environment.  The root's packages of another architecture
# are named so.
commit=$(gzip -dc "$work/source.tar.gz" 2>/dev/null | dd bs=512 skip=1 count=1 2>/dev/null |
	tr -d '\0' | sed -n 's/^52 comment=\([0-9a-f]\{40\}\)$/\1/p')
{
	echo "Format: 1.0"
	echo "Source: included"
	echo "Version: $version"
	[ -z "$commit" ] || echo "Git-Commit: $commit"
	echo "Build-Origin: Debian"
	echo "Build-Architecture: amd64"
	echo "Build-Sources:"
	echo " deb $mirror bookworm main"
	echo " deb $mirror bookworm-updates main"
	echo " deb $security bookworm-security main"
	echo "Cross-Libraries:"
	sed 's/^/ /; $!s/$/,/' "$work/libraries"
	echo "Installed-Build-Depends:"
	awk '{ if ($2 != "all" && $2 != "amd64") $1 = $1 ":" $2; print $1, $3 }' "$work/installed" |
		sort | awk '{ print " " $1 " (= " $2 ")," }' | sed '$s/,$//'
	echo "Environment:"
	echo " LC_ALL=\"C\""
	echo " SOURCE_DATE_EPOCH=\"$SOURCE_DATE_EPOCH\""
	echo " TZ=\"UTC0\""
	echo "Umask: 0022"
} >"$work/out/$source.buildinfo"
mkdir -p "$out"
cp -- "$work/out"/* "$out" || die "cannot write into $out"

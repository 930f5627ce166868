#!/bin/sh
# SPDX-License-Identifier: MIT
# Makes a release in DIR: the source tarball of the last commit, the
# package of every build that tools/builds.txt ships, the build record
# (included-VERSION.buildinfo), and SHA256SUMS over them; with --sign, also
# SHA256SUMS.asc, KEY's detached signature of SHA256SUMS, made with gpg.
#
# The packages are built from the tarball, in a clean Debian 12 root that
# mmdebstrap makes for the release from Debian's archive, security updates
# included: it holds the packages that tools/builds.txt lists to build the
# shipped builds, dpkg-cross, and what they depend on, and nothing of this
# machine.  There the cross builds' C library is the one the archive has
# for each processor (tools/build-in-root.sh), and the builds run with no
# network, in a tmpfs, with an environment of their own, as a user of
# their own (uid 64000), who cannot reach out of the root, not even
# through /proc as root could; fakeroot makes root the owner of every file
# in the packages.  The build record names
# every package of the root at its version, the archive it came from, and
# the environment, so that tools/verify.sh can make the same root again.
# Every shipped program then passes the cases of tests/cases.sh here, run
# on the packaged bytes through qemu or wine.  The release is made
# elsewhere and moved into DIR when it is whole, so a release that fails
# leaves DIR as it was.  The time stamp is SOURCE_DATE_EPOCH, or else the
# last commit's.
#
# usage: tools/release.sh [--sign KEY] DIR
#        tools/release.sh --from TARBALL RECORD [--mirror URL]
#            [--security-mirror URL] DIR
#        tools/release.sh --missing
#
# --from makes the release again from a release's source tarball and build
# record, without git and without the tests, in the root the record names:
# tools/verify.sh rebuilds so.  The mirrors, Debian's archive and its
# security archive, are the record's unless given.  --missing lists the
# Debian packages that a release needs on this machine and lacks.
# It runs as root, or as a user where unprivileged user namespaces are
# enabled (mmdebstrap's unshare mode).
set -eu

# shellcheck source=tools/common.sh
case $0 in */*) . "${0%/*}/common.sh" ;; *) . ./common.sh ;; esac
usage() {
	echo "usage: tools/release.sh [--sign KEY] DIR | --from TARBALL RECORD" \
		"[--mirror URL] [--security-mirror URL] DIR | --missing" >&2
	exit 2
}

key='' tarball='' record=''
mirror=http://deb.debian.org/debian security=http://deb.debian.org/debian-security
case ${1-} in
--missing)	[ $# -eq 1 ] || usage ;;
--sign)		[ $# -eq 3 ] || usage; key=$2; shift 2 ;;
--from)		[ $# -ge 4 ] || usage; tarball=$2 record=$3; shift 3
		mirror='' security=''
		while [ $# -gt 2 ]; do
			case $1 in
			--mirror)		mirror=$2 ;;
			--security-mirror)	security=$2 ;;
			*)			usage ;;
			esac
			shift 2
		done ;;
esac
[ $# -eq 1 ] || usage
command -v dpkg-query >/dev/null || die "needs dpkg-query: run it on Debian or a derivative"
tools=$(cd "$(dirname "$0")" && pwd)

# shipped COLUMN BUILDS: the packages of column COLUMN (3 to build, 4 to
# test) of the shipped builds in the file BUILDS, one a line
shipped() {
	awk -v c="$1" '!/^#/ && $2 == "yes" && $c != "-" { print $c }' "$2" | tr , '\n' | sort -u
}
# What this machine needs: mmdebstrap and mount, with uidmap for a user;
# and to make a release from git, git and what runs the shipped programs.
needs="mmdebstrap mount"
[ "$(id -u)" = 0 ] || needs="$needs uidmap"
[ -n "$tarball" ] || needs="$needs git dpkg-dev unzip $(shipped 4 "$tools/builds.txt")"
missing() {
	# shellcheck disable=SC2086 # one package a word
	installed=$(dpkg-query -W -f '${Package} ${db:Status-Status}\n' $needs \
		2>/dev/null | awk '$2 ~ /^(installed|triggers-(pending|awaited))$/ { print $1 }')
	for package in $needs; do
		echo "$installed" | grep -qxF "$package" || echo "$package"
	done
}
if [ "$1" = --missing ]; then
	missing
	exit
fi
lacking=$(missing)
# shellcheck disable=SC2086 # one package a word
[ -z "$lacking" ] || die "needs the Debian packages" $lacking
# The default build is the amd64 .deb, made by the root's own compiler.
here=$(dpkg --print-architecture)
[ "$here" = amd64 ] || die "builds on amd64 alone, and this machine is $here"

case $1 in
/*)	dir=$1 ;;
*)	dir=$PWD/$1 ;;
esac
dir=$(echo "$dir" | sed 's:/*$::')
[ -n "$dir" ] || die "/ is not an empty directory"
if [ -e "$dir" ] && { [ ! -d "$dir" ] || [ -n "$(ls -A "$dir")" ]; }; then
	die "$dir is not an empty directory"
fi

umask 022
TZ=UTC0 LC_ALL=C
export TZ LC_ALL
work=$(mktemp -d) staging=
# shellcheck disable=SC2016 # expanded when the trap is taken
trap 'rm -rf "$work" ${staging:+"$staging"}' EXIT
trap 'exit 1' HUP INT TERM
mkdir "$work/release" "$work/unpacked"

# field NAME FILE: the value of the record's one-line field NAME
field() {
	sed -n "s/^$1: //p" "$2"
}
# multiline NAME FILE: the lines of the record's field NAME, unindented
multiline() {
	awk -v f="$1:" '/^[^ ]/ { on = $1 == f; next } on { sub(/^ /, ""); sub(/,$/, ""); print }' "$2"
}

if [ -n "$tarball" ]; then
	cp "$tarball" "$work/source.tar.gz" || die "cannot read $tarball"
	cp "$record" "$work/record" || die "cannot read $record"
	version=$(field Version "$work/record")
	SOURCE_DATE_EPOCH=$(sed -n 's/^ SOURCE_DATE_EPOCH="\([0-9]*\)"$/\1/p' "$work/record")
	{ [ -n "$version" ] && [ -n "$SOURCE_DATE_EPOCH" ]; } ||
		die "$record has no Version or SOURCE_DATE_EPOCH"
	: "${mirror:=$(multiline Build-Sources "$work/record" | awk '$3 == "bookworm" { print $2 }')}"
	: "${security:=$(multiline Build-Sources "$work/record" | awk '$3 == "bookworm-security" { print $2 }')}"
	# Nothing but an address goes to apt: no options, no other blank.
	for url in "$mirror" "$security"; do
		printf '%s\n' "$url" | grep -Eqx 'https?://[A-Za-z0-9._~/:-]+' ||
			die "$record names an archive that is not an address: $url"
	done
	tar xzf "$work/source.tar.gz" -C "$work/unpacked" || die "cannot unpack $tarball"
else
	top=$(git -C "$tools" rev-parse --show-toplevel) ||
		die "run it in the project's git checkout"
	if [ -n "$key" ]; then
		command -v gpg >/dev/null || die "needs gpg to sign: install the Debian package gnupg"
		gpg --batch --list-secret-keys -- "$key" >/dev/null 2>&1 ||
			die "gpg has no secret key $key to sign with"
		echo | gpg --batch --local-user "$key" --detach-sign >/dev/null 2>&1 ||
			die "gpg cannot sign with $key: expired, or locked?"
	fi
	cd "$top"
	git diff --quiet HEAD -- || die "tracked files differ from the last commit, which is what ships"
	SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git -c log.showSignature=false log -1 --format=%ct)}
	version=$(sed -n 's/^project(included VERSION \([0-9.]*\)$/\1/p' CMakeLists.txt)
	[ -n "$version" ] || die "CMakeLists.txt sets no version in project()"
	# as configuring would find, after the root is made
	head -n 1 NEWS | grep -q "^included ($version) " ||
		die "NEWS does not begin with version $version"
	git -c tar.umask=0022 -c core.autocrlf=false archive --format=tar \
		--prefix="included-$version/" -o "$work/source.tar" HEAD
	gzip -9n "$work/source.tar"
	tar xzf "$work/source.tar.gz" -C "$work/unpacked"
	# git archive follows git attributes, the releaser's own included
	# (.git/info/attributes): the tarball must hold the commit all the
	# same, each file with its bytes and mode.
	unlike_commit "$top" HEAD "$work/unpacked/included-$version" >"$work/changed" ||
		die "cannot list the last commit"
	[ ! -s "$work/changed" ] || die "the tarball does not hold the commit as it is (git attributes?):" \
		"$(tr '\n' ' ' <"$work/changed")"
fi
export SOURCE_DATE_EPOCH
source=included-$version
[ -d "$work/unpacked/$source" ] || die "the tarball does not hold $source/"
cp "$work/source.tar.gz" "$work/release/$source.tar.gz"
builds=$work/unpacked/$source/tools/builds.txt
presets=$(awk '!/^#/ && $2 == "yes" { print $1 }' "$builds")
for preset in $presets; do
	case $preset in
	*[!a-z0-9-]*)	die "tools/builds.txt names a preset '$preset': a name is a-z, 0-9 and -" ;;
	esac
done

# What goes in the root: the record's packages at their versions, but the
# converted C libraries, which are made again; or what the shipped builds
# need, with the C and C++ libraries of each cross build's Debian
# architecture.
if [ -n "$record" ]; then
	multiline Cross-Libraries "$work/record" | sed 's/ (= /=/; s/)$//' >"$work/libraries.wanted"
	sed -n 's/^\(libc6\|libc6-dev\|linux-libc-dev\):\([^=]*\)=.*/\1-\2-cross/p' \
		"$work/libraries.wanted" >"$work/converted"
	multiline Installed-Build-Depends "$work/record" |
		awk 'FILENAME == ARGV[1] { made[$1] = 1; next } !($1 in made) {
			sub(/\)$/, "", $3); print $1 "=" $3 }' "$work/converted" - >"$work/include"
	# Nothing but packages at their versions goes to apt.
	! grep -Ev '^[a-z0-9][a-z0-9+.-]*(:[a-z0-9]+)?=[A-Za-z0-9.+~:-]+$' \
		"$work/include" "$work/libraries.wanted" ||
		die "$record names a package or version that is not one"
else
	{ shipped 3 "$builds"; echo dpkg-cross; } >"$work/include"
	shipped 3 "$builds" | sed -n 's/^g++-//p' | while read -r triple; do
		arch=$(dpkg-architecture -t "$triple" -qDEB_HOST_ARCH 2>/dev/null) || continue
		for package in libc6 libc6-dev linux-libc-dev libgcc-s1 libstdc++6; do
			echo "$package:$arch"
		done
	done >"$work/libraries.wanted"
fi

echo "tools/release.sh: making the root and building $(echo "$presets" | wc -w) packages in it"
# The hooks read these from the environment.
WORK=$work TOOLS=$tools PRESETS=$(echo "$presets" | tr '\n' ' ')
LIBRARIES=$(tr '\n' ' ' <"$work/libraries.wanted")
export WORK TOOLS PRESETS LIBRARIES
# shellcheck disable=SC2016 # expanded by mmdebstrap's hooks
mmdebstrap --quiet --variant=apt --dpkgopt=force-unsafe-io --include="$(tr '\n' ',' <"$work/include")" \
	${record:+--aptopt='Acquire::Check-Valid-Until "false"'} \
	--customize-hook='mkdir "$1/src" "$1/build"' \
	--customize-hook='cp "$WORK/source.tar.gz" "$TOOLS/build-in-root.sh" "$TOOLS/common.sh" "$1/src"' \
	--customize-hook='chroot "$1" sh /src/build-in-root.sh libraries $LIBRARIES >"$WORK/libraries"' \
	--customize-hook='chroot "$1" dpkg-query -W \
		-f "\${Package} \${Architecture} \${Version}\n" >"$WORK/installed"' \
	--customize-hook='root=$1
		# sandboxed COMMAND...: COMMAND run in the root as the builds'"'"' user,
		# with no network, in PID and mount namespaces of its own, with a
		# /proc of its own: it sees no process outside, and every process it
		# starts ends with it.  Its /proc is mounted over the root'"'"'s, which
		# is made private first, so that nothing propagates out: unshare
		# cannot make / private where / is no mount point, as in a chroot.
		# No program it runs gains privileges (set-user-ID ones included).
		sandboxed() {
			unshare --net --pid --fork --kill-child --propagation unchanged \
				--mount-proc="$root/proc" setpriv --no-new-privs \
				chroot --userspec=64000:64000 "$root" env -i PATH=/usr/bin:/bin \
				HOME=/build TZ=UTC0 LC_ALL=C SOURCE_DATE_EPOCH="$SOURCE_DATE_EPOCH" "$@"
		}
		# mmdebstrap binds this machine'"'"'s /dev/shm into the root: the build
		# gets an empty one of its own in its place.
		mount --make-private "$root/proc" && mount --make-private "$root/dev/shm" &&
		mount -t tmpfs -o mode=1777 tmpfs "$root/dev/shm" &&
		mount -t tmpfs -o mode=0755,uid=64000,gid=64000 tmpfs "$root/build" &&
		status=0 && { sandboxed sh /src/build-in-root.sh build /src/source.tar.gz $PRESETS &&
			sandboxed tar -cf - -C /build/packages . >"$WORK/built.tar"; } || status=$?
		umount "$root/build"; umount "$root/dev/shm"; exit "$status"' \
	bookworm /dev/null "deb $mirror bookworm main" "deb $mirror bookworm-updates main" \
	"deb $security bookworm-security main" >"$work/mmdebstrap.log" 2>&1 ||
	{ cat "$work/mmdebstrap.log" >&2; die "cannot make the root, or build in it"; }

# The packages, as the builds' user wrote them: only regular files named
# as a release's files are taken, and no link is followed.
mkdir "$work/built"
tar -xf "$work/built.tar" -C "$work/built" --no-same-owner --no-same-permissions ||
	die "cannot unpack the packages that the build wrote"
bad=
for path in "$work/built"/* "$work/built"/.[!.]* "$work/built"/..?*; do
	[ -e "$path" ] || [ -L "$path" ] || continue
	name=${path##*/}
	case $name in
	*[!A-Za-z0-9._+~-]*) echo "the build wrote a file whose name is not a release's file's" >&2; bad=1 ;;
	included_"$version"_*.deb | included-"$version"-*.tar.gz | included-"$version"-*.zip)
		if [ -f "$path" ] && [ ! -L "$path" ]; then
			mv -- "$path" "$work/release"
		else
			echo "$name: the build wrote it, and not as a regular file" >&2; bad=1
		fi ;;
	*)	echo "$name: the build wrote it, and it is not a release's file" >&2; bad=1 ;;
	esac
done
[ -z "$bad" ] || die "the build wrote what a release does not hold"

# The root's packages, those of another architecture named so
awk '{ if ($2 != "all" && $2 != "amd64") $1 = $1 ":" $2; print $1, $3 }' \
	"$work/installed" | sort >"$work/packages"

if [ -z "$record" ]; then
	# Every shipped program passes the cases, as packaged, each build's
	# cases run side by side with the others'.
	src=$work/unpacked/$source
	mkdir "$work/tests"
	for package in "$work/release"/*; do
		name=${package##*/}
		unpacked=$work/tests/$name.d
		mkdir "$unpacked"
		case $name in
		"$source.tar.gz")
			continue ;;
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
		*.tar.gz)
			tar xzf "$package" -C "$unpacked"
			program=$(echo "$unpacked"/*/bin/included)
			cpu=${name#"$source-"}
			cpu=${cpu%%-*} libraries= ;;
		esac
		case $cpu in
		x86_64)		emulator= ;;
		windows)	emulator=$src/cmake/wine.sh ;;
		*)		emulator=$(sed -n "s/^[[:space:]]*set(qemu_$cpu \(.*\))$/\1/p" \
					"$src/cmake/cross.cmake")
				emulator="qemu-${emulator:-$cpu} $libraries" ;;
		esac
		# no trailing blank, which xargs -L would join to the next line
		echo "$name $program $emulator" | sed 's/ *$//'
	done >"$work/programs"
	cd "$work/tests"
	# shellcheck disable=SC2016 # expanded by each shell
	env -i PATH="$PATH" HOME="$work" TZ="$TZ" LC_ALL="$LC_ALL" \
		xargs -L 1 -P "$(nproc)" sh -c 'cases=$0 name=$1 program=$2
		shift 2
		sh "$cases" --list >"$name.cases" && [ -s "$name.cases" ] || touch "$name.failed"
		for case in $(cut -f 1 "$name.cases"); do
			status=0
			sh "$cases" "$program" "$case" "$@" >>"$name.log" 2>&1 || status=$?
			echo "$name: $case: $status" >>"$name.log"
			[ "$status" = 0 ] || [ "$status" = 77 ] || touch "$name.failed"
		done' "$src/tests/cases.sh" <"$work/programs" || die "cannot run the cases"
	while read -r name _; do
		if [ -e "$name.failed" ]; then
			cat "$name.log" >&2
			die "$name fails its cases"
		fi
		echo "tools/release.sh: $name passes its $(wc -l <"$name.cases") cases$(sed -n 's/: 77$//p' "$name.log" |
			sed 's/^[^:]*: //' | tr '\n' ' ' | sed 's/^./, but skips &/; s/ $//')"
	done <"$work/programs"
fi

# The build record: what was built, from which commit (git archive writes
# it in the tarball's first header), in which root, from which archive,
# with which environment.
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
	awk '{ print " " $1 " (= " $2 ")," }' "$work/packages" | sed '$s/,$//'
	echo "Environment:"
	echo " LC_ALL=\"C\""
	echo " SOURCE_DATE_EPOCH=\"$SOURCE_DATE_EPOCH\""
	echo " TZ=\"UTC0\""
	echo "Umask: 0022"
} >"$work/release/$source.buildinfo"

cd "$work/release"
sha256sum -- * >SHA256SUMS
if [ -n "$key" ]; then
	gpg --batch --local-user "$key" --armor --detach-sign --output SHA256SUMS.asc SHA256SUMS ||
		die "gpg cannot sign with $key"
fi
# Written beside DIR, then renamed into its place at once
mkdir -p "${dir%/*}"
staging=$(mktemp -d "${dir%/*}/.release.XXXXXX") || die "cannot write beside $dir"
chmod 755 "$staging"
cp -- * "$staging" || die "cannot write the release beside $dir"
mv -T -- "$staging" "$dir" || die "cannot move the release into $dir"
staging=
cat "$dir/SHA256SUMS"

#!/bin/sh
# SPDX-License-Identifier: MIT
# Publishes a release's Debian packages in an APT repository.
#
# usage: tools/publish.sh --sign KEY [--sign KEY]... REPO DIR
#
# DIR is a release, as tools/release.sh makes it.  Its SHA256SUMS must hold,
# list every .deb and be signed by one of the KEYs, each of which must name
# one key, and its .debs must be one version of included that REPO does
# not have yet, each named after its version and architecture.  REPO, made
# if it is not there, is then a repository of suite stable and component main: a pool that keeps
# every version published, an index of each architecture the pool has, a
# Release file signed by every KEY (InRelease and Release.gpg, SHA-512),
# and the KEYs' public keys, as included-archive-keyring.gpg, binary and
# minimal, and included-archive-keyring.asc, armoured.  REPO is made anew
# beside itself and put in its place at the end, so a publication that
# fails leaves it as it was.  Debian's apt-ftparchive writes the indices
# and the Release file; gpg signs.
set -eu

# shellcheck source=tools/common.sh
case $0 in */*) . "${0%/*}/common.sh" ;; *) . ./common.sh ;; esac
usage() {
	echo "usage: tools/publish.sh --sign KEY [--sign KEY]... REPO DIR" >&2
	exit 2
}

for tool in apt-ftparchive:apt-utils gpg:gnupg gpgv:gpgv dpkg-deb:dpkg; do
	command -v "${tool%:*}" >/dev/null || die "needs ${tool%:*}: install the Debian package ${tool#*:}"
done
# Each KEY, as the fingerprint of the one key it names
keys=''
while [ $# -gt 0 ]; do
	case $1 in
	--sign)	[ $# -ge 2 ] || usage
		fingerprints=$(gpg --batch --with-colons --list-keys -- "$2" 2>/dev/null |
			awk -F: '/^pub/ { want = 1 } /^fpr/ && want { print $10; want = 0 }')
		[ "$(echo "$fingerprints" | grep -c .)" = 1 ] ||
			die "--sign $2 must name one public key; it names $(echo "$fingerprints" | grep -c .)"
		keys="$keys $fingerprints"
		shift 2 ;;
	-*)	usage ;;
	*)	break ;;
	esac
done
if [ $# -ne 2 ] || [ -z "$keys" ]; then usage; fi
repo=$(echo "$1" | sed 's:\(.\)/*$:\1:') dir=$2
# A repository is public.
umask 022

parent=$(dirname "$repo")
[ -d "$parent" ] || die "$parent is not a directory"
[ -d "$dir" ] || die "$dir is not a directory"
# It is put in place by moving it, so it is a directory, not a link to one.
[ ! -L "$repo" ] || die "$repo is a symbolic link: give the directory it names"
[ ! -e "$repo" ] || [ -d "$repo" ] || die "$repo is not a directory"
# Absolute, for the work moves about.
parent=$(cd "$parent" && pwd) dir=$(cd "$dir" && pwd)
repo=$parent/${repo##*/}
work=$(mktemp -d "$parent/.publishing.XXXXXX")
# However it ends, the old repository is in place.
# shellcheck disable=SC2016 # expanded when the trap is taken
trap 'if [ -d "$work/old" ] && [ ! -e "$repo" ]; then mv "$work/old" "$repo"; fi
	rm -rf "$work"' EXIT
trap 'die interrupted' HUP INT TERM

# The keys, as a keyring that gpgv and apt read: each key with its user
# ids, each bound by the last signature that gpg made, none of them by
# SHA-1, which Debian 13's verifier refuses.
# shellcheck disable=SC2086 # a fingerprint a word
gpg --batch --export --export-options export-minimal $keys >"$work/keyring.gpg"
gpg --batch --list-packets "$work/keyring.gpg" >"$work/packets" || die "cannot read the keys"
if grep -q 'digest algo 2,' "$work/packets"; then
	die "a key is bound by a SHA-1 signature: make it again with --cert-digest-algo SHA512"
fi

# The release
[ -f "$dir/SHA256SUMS" ] || die "$dir has no SHA256SUMS"
gpgv --keyring "$work/keyring.gpg" "$dir/SHA256SUMS.asc" "$dir/SHA256SUMS" 2>"$work/gpgv" ||
	{ cat "$work/gpgv" >&2; die "$dir/SHA256SUMS is not signed by$keys"; }
(cd "$dir" && sha256sum --quiet --strict -c SHA256SUMS) >&2 || die "$dir/SHA256SUMS does not hold"
version=''
for deb in "$dir"/*.deb; do
	[ -f "$deb" ] || die "$dir has no .deb"
	name=${deb##*/}
	awk -v name="$name" '$1 ~ /^[0-9a-f]+$/ && length($1) == 64 &&
		(substr($0, 66) == " " name || substr($0, 66) == "*" name) { found = 1 }
		END { exit !found }' "$dir/SHA256SUMS" ||
		die "SHA256SUMS does not list $name"
	[ "$(dpkg-deb -f "$deb" Package)" = included ] || die "$name is not included"
	this=$(dpkg-deb -f "$deb" Version)
	[ "${version:=$this}" = "$this" ] || die "$dir holds versions $version and $this"
	[ "$name" = "included_${this}_$(dpkg-deb -f "$deb" Architecture).deb" ] ||
		die "$name is not named after its version and architecture"
done
pool=pool/main/i/included
for deb in "$repo/$pool/included_${version}_"*.deb; do
	[ ! -e "$deb" ] || die "$repo already has version $version"
done

# The repository, made anew
new=$work/repo
if [ -d "$repo" ]; then cp -R "$repo" "$new"; else mkdir "$new"; fi
mkdir -p "$new/$pool"
cp "$dir"/*.deb "$new/$pool"
cd "$new"
rm -rf dists
archs=$(for deb in "$pool"/*.deb; do dpkg-deb -f "$deb" Architecture; done | sort -u)
for arch in $archs; do
	index=dists/stable/main/binary-$arch
	mkdir -p "$index"
	apt-ftparchive -o APT::FTPArchive::MD5=false -o APT::FTPArchive::SHA1=false \
		--arch "$arch" packages "$pool" >"$index/Packages"
	gzip -9n <"$index/Packages" >"$index/Packages.gz"
done
apt-ftparchive -o APT::FTPArchive::MD5=false -o APT::FTPArchive::SHA1=false \
	-o APT::FTPArchive::Release::Origin=included \
	-o APT::FTPArchive::Release::Label=included \
	-o APT::FTPArchive::Release::Suite=stable \
	-o APT::FTPArchive::Release::Codename=stable \
	-o APT::FTPArchive::Release::Architectures="$(echo "$archs" | tr '\n' ' ' | sed 's/ $//')" \
	-o APT::FTPArchive::Release::Components=main \
	-o APT::FTPArchive::Release::Description="included, from its developers" \
	release dists/stable >"$work/Release"
mv "$work/Release" dists/stable/Release
set --
for key in $keys; do set -- "$@" --local-user "$key"; done
gpg --batch --yes --digest-algo SHA512 "$@" --clearsign \
	-o dists/stable/InRelease dists/stable/Release || die "cannot sign with$keys"
gpg --batch --yes --digest-algo SHA512 "$@" --armor --detach-sign \
	-o dists/stable/Release.gpg dists/stable/Release || die "cannot sign with$keys"
cp "$work/keyring.gpg" included-archive-keyring.gpg
# shellcheck disable=SC2086 # a fingerprint a word
gpg --batch --armor --export --export-options export-minimal $keys >included-archive-keyring.asc
# Readable by all, whatever the modes of what was copied
chmod -R a+rX .
# What apt will check, checked first
if ! { gpgv --keyring ./included-archive-keyring.gpg dists/stable/InRelease &&
	gpgv --keyring ./included-archive-keyring.gpg dists/stable/Release.gpg dists/stable/Release
} 2>"$work/gpgv"; then
	cat "$work/gpgv" >&2
	die "the signatures do not hold"
fi
cd /

# In its place: the old one moves aside, the new one in, the old one goes.
if [ -d "$repo" ]; then
	mv "$repo" "$work/old"
	mv "$new" "$repo" || { mv "$work/old" "$repo"; die "cannot move the new $repo in"; }
else
	mv "$new" "$repo"
fi
echo "tools/publish.sh: $repo has included $version; its architectures: $(echo "$archs" | tr '\n' ' ')"

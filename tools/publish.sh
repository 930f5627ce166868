#!/bin/sh
# SPDX-License-Identifier: MIT
# Publishes a release's Debian packages in an APT repository, and its RPM
# packages in a dnf repository beside it, REPO/rpm, which the same rules
# hold (below the APT repository's account, its own).
#
# usage: tools/publish.sh --sign KEY [--sign KEY]... REPO DIR
#
# DIR is a release, as tools/release.sh makes it.  Its SHA256SUMS, the
# signature and the .debs are copied, then checked: SHA256SUMS must hold,
# list every .deb and be signed by one of the KEYs, each of which must
# name one key, and the .debs must be one version of included that REPO
# does not have yet, each named after its version and architecture.
# REPO, if it is there, must hold only what the KEYs signed: an InRelease
# signed by one of them, the indices that it lists, and in its pool
# exactly the files that those list, at their SHA-256; anything else in
# the pool, or beside the pool and dists, is refused, and named, and dists
# is made anew.  What is checked is a copy of this script's own, from
# which the indices are made.  REPO is then a repository of suite stable and
# component main: a pool that keeps every version published (the old
# files linked, not copied), an index of each architecture the pool has,
# also by its hash (Acquire-By-Hash), with the last publication's, a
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

require apt-ftparchive:apt-utils gpg:gnupg gpgv:gpgv dpkg-deb:dpkg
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
# The work, checked and signed, is done in a private directory, out of
# reach of whoever may write in REPO or beside it; only the signed
# result is copied beside REPO (stage), and renamed into its place,
# the old one kept aside (aside) till then.
work=$(mktemp -d) stage='' aside=''
# However it ends, the old repository is in place, or kept, and named,
# where it cannot be put back.
# shellcheck disable=SC2016 # expanded when the trap is taken
trap 'if [ -n "$aside" ] && [ -d "$aside/repo" ]; then
		if [ ! -e "$repo" ] && mv -T "$aside/repo" "$repo"; then rm -rf "$aside"
		else echo "tools/publish.sh: the old $repo is kept in $aside/repo" >&2; fi
	elif [ -n "$aside" ]; then rm -rf "$aside"; fi
	rm -rf "$work" ${stage:+"$stage"}' EXIT
trap 'die interrupted' HUP INT TERM

# signed SIGNATURE [DATA]: whether the signature holds, as gpgv finds it
# under the keyring: a clear-signed SIGNATURE, its text then in
# $work/signed, or a detached one of DATA.  gpgv must succeed, or fail
# only for signatures by keys that the keyring lacks (as while a key
# changes, when one of two signatures is the old key's): any other word
# of its status, such as its error at a second signed message, refuses
# it; and one signature at least must be good and one of the KEYs'.
signed() {
	[ $# -eq 2 ] || set -- --output "$work/signed" "$1"
	rm -f "$work/signed"
	verdict=0
	gpgv --keyring "$work/keyring.gpg" --status-fd 3 "$@" 3>"$work/status" 2>"$work/gpgv" || verdict=$?
	if [ "$verdict" != 0 ]; then
		awk '$1 != "[GNUPG:]" { next }
			$2 == "ERRSIG" && $8 == 9 { next }
			$2 !~ /^(NEWSIG|KEY_CONSIDERED|SIG_ID|GOODSIG|VALIDSIG|NO_PUBKEY|PLAINTEXT|PLAINTEXT_LENGTH|TRUST_[A-Z]+|NOTATION_[A-Z]+|POLICY_URL|VERIFICATION_COMPLIANCE_MODE)$/ { bad = 1 }
			END { exit bad }' "$work/status" || return 1
	fi
	awk -v keys="$keys" 'BEGIN { n = split(keys, key, " "); for (i = 1; i <= n; i++) ours[key[i]] = 1 }
		$1 == "[GNUPG:]" && $2 == "VALIDSIG" && (($3 in ours) || ($NF in ours)) { good = 1 }
		END { exit !good }' "$work/status"
}

# The keys, as a keyring that gpgv and apt read: each key with its user
# ids, each bound by the last signature that gpg made, none of them by
# SHA-1, which Debian 13's verifier refuses.
# shellcheck disable=SC2086 # a fingerprint a word
gpg --batch --export --export-options export-minimal $keys >"$work/keyring.gpg"
gpg --batch --list-packets "$work/keyring.gpg" >"$work/packets" || die "cannot read the keys"
if grep -q 'digest algo 2,' "$work/packets"; then
	die "a key is bound by a SHA-1 signature: make it again with --cert-digest-algo SHA512"
fi

# The release, copied first, then checked: its copy cannot change while
# it is looked at.
mkdir "$work/release"
for file in "$dir/SHA256SUMS" "$dir/SHA256SUMS.asc" "$dir"/*.deb "$dir"/*.rpm; do
	case $file in "$dir/*.rpm") continue ;; esac # a release without them
	copy=$work/release/${file##*/}
	{ [ -f "$file" ] && [ ! -L "$file" ] && cp -RP -- "$file" "$copy" &&
		[ -f "$copy" ] && [ ! -L "$copy" ]; } || die "$file: not a file of a release"
done
release=$work/release
gpgv --keyring "$work/keyring.gpg" "$release/SHA256SUMS.asc" "$release/SHA256SUMS" 2>"$work/gpgv" ||
	{ cat "$work/gpgv" >&2; die "$dir/SHA256SUMS is not signed by$keys"; }
(cd "$release" && sha256sum --quiet --strict --ignore-missing -c SHA256SUMS) >&2 ||
	die "$dir/SHA256SUMS does not hold"
# listed NAME: fail unless SHA256SUMS lists NAME, as a string
listed() {
	awk -v name="$1" '$1 ~ /^[0-9a-f]+$/ && length($1) == 64 &&
		(substr($0, 66) == " " name || substr($0, 66) == "*" name) { found = 1 }
		END { exit !found }' "$release/SHA256SUMS" ||
		die "SHA256SUMS does not list $1"
}
version=''
for deb in "$release"/*.deb; do
	name=${deb##*/}
	listed "$name"
	[ "$(dpkg-deb -f "$deb" Package)" = included ] || die "$name is not included"
	this=$(dpkg-deb -f "$deb" Version)
	[ "${version:=$this}" = "$this" ] || die "$dir holds versions $version and $this"
	[ "$name" = "included_${this}_$(dpkg-deb -f "$deb" Architecture).deb" ] ||
		die "$name is not named after its version and architecture"
done
case $version in
'' | *[!A-Za-z0-9.+~:-]*) die "$dir holds no .deb, or one whose version is not a version" ;;
esac
pool=pool/main/i/included
for deb in "$repo/$pool/included_${version}_"*.deb; do
	[ ! -e "$deb" ] || die "$repo already has version $version"
done
# The RPM packages: of the same version, each named after its release and
# architecture
rpm_packages=$(find "$release" -name '*.rpm')
if [ -e "$repo/rpm" ] || [ -n "$rpm_packages" ]; then
	require rpm:rpm rpmsign:rpm rpmkeys:rpm createrepo_c:createrepo-c python3:python3
fi
for package in "$release"/*.rpm; do
	[ -f "$package" ] || continue
	name=${package##*/}
	listed "$name"
	what=$(rpm -qp --nosignature --qf '%{NAME} %{VERSION}' "$package" 2>/dev/null) ||
		die "$name is not an RPM package"
	[ "$what" = "included $version" ] || die "$name is not included $version"
	[ "$name" = "$(rpm -qp --nosignature --qf '%{NAME}-%{VERSION}-%{RELEASE}.%{ARCH}.rpm' "$package")" ] ||
		die "$name is not named after its version and architecture"
done

# take TREE LIST INTO WHAT: each file that LIST names, "SHA256 PATH" a
# line, PATH under TREE, copied into INTO and checked there at its SHA-256,
# so that what is checked and read after is a copy that no one else can
# change; a path out of TREE, a file missing, not a regular file, or not
# at its SHA-256 is refused, as not as WHAT, the signed text, lists it.
take() {
	tree=$1 list=$2 into=$3 what=$4
	while read -r sum path _; do
		case /$path/ in
		*/../* | */./* | *//* | *[!A-Za-z0-9._+~/-]*) die "$what lists $path" ;;
		esac
		mkdir -p "$(dirname "$into/$path")"
		{ [ -f "$tree/$path" ] && [ ! -L "$tree/$path" ] && cp -- "$tree/$path" "$into/$path" &&
			[ "$(sha256sum <"$into/$path")" = "$sum  -" ]; } || die "$tree/$path: not as $what lists it"
	done <"$list"
}

# only_listed TREE LIST WHAT DIR...: fail unless every file, and every
# empty directory, in TREE's DIRs is one that LIST (as take reads it)
# names, WHAT being the signed text that lists them
only_listed() {
	tree=$1 list=$2 what=$3
	shift 3
	(cd "$tree" && find "$@" ! -type d -o -type d -empty) >"$work/found" || die "cannot list $tree"
	awk '{ print $2 }' "$list" | sort -u >"$work/named"
	unlisted=$(sort "$work/found" | comm -23 - "$work/named" | tr '\n' ' ')
	[ -z "$unlisted" ] || die "$tree holds what $what does not list: $unlisted"
}

# xml_listed FILE ELEMENT: "SHA256 PATH TYPE" for each ELEMENT of FILE,
# metadata as createrepo_c writes it, read by Python's XML parser: its
# checksum of type sha256, its location and its type
xml_listed() {
	python3 -c '
import re
import sys
import xml.etree.ElementTree as tree

def name(element):
    return element.tag.rsplit("}", 1)[-1]

for item in tree.parse(sys.argv[1]).getroot():
    if name(item) != sys.argv[2]:
        continue
    sums = [c.text.strip() for c in item
            if name(c) == "checksum" and c.get("type") == "sha256" and c.text]
    paths = [c.get("href", "") for c in item if name(c) == "location"]
    if len(sums) != 1 or len(paths) != 1 or not re.fullmatch(r"[A-Za-z0-9._+~/-]+", paths[0]):
        sys.exit(sys.argv[1] + ": a " + sys.argv[2] + " without one sha256 checksum and one location")
    print(sums[0], paths[0], item.get("type", "-"))
' "$1" "$2"
}

# What REPO holds is signed again only if the keys signed it, and so for
# its APT and its dnf repository alike: the signed text (InRelease,
# repomd.xml) must hold under the keyring, a signature by one of the keys
# being enough, as while the key changes; what it lists (indices,
# metadata) is taken at its SHA-256, and what those list (the packages)
# too, and nothing else may be there.  The copies are checked and indexed;
# the new REPO links the old packages at the end, if they are still what
# was checked.  Its dists and repodata are made anew.
new=$work/repo indexed=$work/indexed
mkdir -p "$new/$pool" "$indexed/$pool"
: >"$work/pool"
if [ -d "$repo" ] && [ -n "$(ls -A "$repo")" ]; then
	for path in "$repo"/* "$repo"/.[!.]* "$repo"/..?*; do
		case ${path##*/} in
		pool | dists | rpm | included-archive-keyring.gpg | included-archive-keyring.asc) ;;
		*)	{ [ ! -e "$path" ] && [ ! -L "$path" ]; } ||
				die "$repo holds ${path##*/}, which publish.sh does not make" ;;
		esac
	done
	in_release=$repo/dists/stable/InRelease
	{ [ -f "$in_release" ] && [ ! -L "$in_release" ] && cp -- "$in_release" "$work/InRelease"; } ||
		die "$repo has no dists/stable/InRelease"
	signed "$work/InRelease" || { cat "$work/gpgv" >&2; die "$in_release is not signed by$keys"; }
	# its indices, as "SHA256 PATH" lines, PATH under dists/stable
	release_sums "$work/signed" >"$work/indices"
	[ -s "$work/indices" ] || die "$in_release lists no index"
	take "$repo/dists/stable" "$work/indices" "$work/indices.d" InRelease
	# the packages that they list
	while read -r sum path; do
		case $path in
		*/Packages)
			awk '/^Filename: / { name = $2 } /^SHA256: / { sum = $2 }
				/^$/ { if (name != "") print sum, name; name = sum = "" }
				END { if (name != "") print sum, name }' "$work/indices.d/$path" ;;
		esac
	done <"$work/indices" | sort -u >"$work/pool"
	if [ -L "$repo/pool" ] || { [ -e "$repo/pool" ] && [ ! -d "$repo/pool" ]; }; then
		die "$repo/pool is not a directory"
	fi
	take "$repo" "$work/pool" "$indexed" "the signed Packages"
	[ ! -d "$repo/pool" ] || only_listed "$repo" "$work/pool" "the signed Packages" pool
	# and no version that dpkg holds equal to this one, such as 1.00
	# beside 1.0
	while read -r sum path; do
		held=$(dpkg-deb -f "$indexed/$path" Version) || die "cannot read $repo's $path"
		! dpkg --compare-versions "$held" eq "$version" ||
			die "$repo has version $held, which dpkg holds equal to $version"
	done <"$work/pool"
fi

rpms=rpm/packages
mkdir -p "$new/$rpms" "$indexed/$rpms"
old=$repo/rpm
: >"$work/rpm-pool"
if [ -e "$old" ] || [ -L "$old" ]; then
	for path in "$old" "$old/packages" "$old/repodata"; do
		if [ -L "$path" ] || { [ -e "$path" ] && [ ! -d "$path" ]; }; then
			die "$path is not a directory"
		fi
	done
	for path in "$old"/* "$old"/.[!.]* "$old"/..?*; do
		case ${path##*/} in
		packages | repodata) ;;
		*)	{ [ ! -e "$path" ] && [ ! -L "$path" ]; } ||
				die "$old holds ${path##*/}, which publish.sh does not make" ;;
		esac
	done
	mkdir -p "$work/rpm-metadata/repodata"
	for file in repomd.xml repomd.xml.asc; do
		{ [ -f "$old/repodata/$file" ] && [ ! -L "$old/repodata/$file" ] &&
			cp -- "$old/repodata/$file" "$work/rpm-metadata/repodata/$file"; } || die "$old has no repodata/$file"
	done
	repomd=$work/rpm-metadata/repodata/repomd.xml
	signed "$repomd.asc" "$repomd" || { cat "$work/gpgv" >&2; die "$old/repodata/repomd.xml is not signed by$keys"; }
	xml_listed "$repomd" data >"$work/metadata" || die "cannot read $old/repodata/repomd.xml"
	! awk '$2 !~ /^repodata\/[^\/.][^\/]*$/' "$work/metadata" | grep . ||
		die "$old/repodata/repomd.xml lists what is not in repodata"
	take "$old" "$work/metadata" "$work/rpm-metadata" repomd.xml
	primary=$(awk '$3 == "primary" { print $2 }' "$work/metadata")
	[ "$(echo "$primary" | grep -c .)" = 1 ] || die "$old/repodata/repomd.xml lists no one primary metadata"
	gzip -dc "$work/rpm-metadata/$primary" >"$work/primary.xml" || die "cannot read $old's primary metadata"
	xml_listed "$work/primary.xml" package >"$work/rpm-pool" || die "cannot read $old's primary metadata"
	! awk '$2 !~ /^packages\/[^\/.][^\/]*$/' "$work/rpm-pool" | grep . ||
		die "$old's primary metadata lists what is not in packages"
	take "$old" "$work/rpm-pool" "$indexed/rpm" "the signed primary metadata"
	{ cat "$work/metadata" "$work/rpm-pool"; echo "- repodata/repomd.xml"; echo "- repodata/repomd.xml.asc"
	} >"$work/rpm-listed"
	# shellcheck disable=SC2046 # a directory a word
	only_listed "$old" "$work/rpm-listed" "the signed metadata" repodata $([ ! -d "$old/packages" ] || echo packages)
	# and no version that rpm holds equal to this one
	while read -r sum path _; do
		held=$(rpm -qp --nosignature --qf '%{VERSION}' "$indexed/rpm/$path" 2>/dev/null) ||
			die "cannot read $old's $path"
		case $held in *[!A-Za-z0-9.+~_-]*) die "$old's $path has version $held" ;; esac
		[ "$(rpm --eval "%{lua: print(rpm.vercmp('$held', '$version'))}")" != 0 ] ||
			die "$old has version $held, which rpm holds equal to $version"
	done <"$work/rpm-pool"
fi

# The repository, made anew
cp -- "$release"/*.deb "$new/$pool"
cp -- "$release"/*.deb "$indexed/$pool"
cd "$indexed"
for deb in "$pool"/*.deb; do
	dpkg-deb -f "$deb" Architecture || die "cannot read $deb"
done >"$work/archs"
archs=$(sort -u "$work/archs")
for arch in $archs; do
	index=dists/stable/main/binary-$arch
	mkdir -p "$new/$index"
	apt-ftparchive -o APT::FTPArchive::MD5=false -o APT::FTPArchive::SHA1=false \
		--arch "$arch" packages "$pool" >"$new/$index/Packages" || die "cannot index $arch"
	gzip -9n <"$new/$index/Packages" >"$new/$index/Packages.gz"
done
cd "$new"
apt-ftparchive -o APT::FTPArchive::MD5=false -o APT::FTPArchive::SHA1=false \
	-o APT::FTPArchive::Release::Origin=included \
	-o APT::FTPArchive::Release::Label=included \
	-o APT::FTPArchive::Release::Suite=stable \
	-o APT::FTPArchive::Release::Codename=stable \
	-o APT::FTPArchive::Release::Architectures="$(echo "$archs" | tr '\n' ' ' | sed 's/ $//')" \
	-o APT::FTPArchive::Release::Components=main \
	-o APT::FTPArchive::Release::Description="included, from its developers" \
	-o APT::FTPArchive::Release::Acquire-By-Hash=yes \
	release dists/stable >"$work/Release"
mv "$work/Release" dists/stable/Release
# Each index also by its hash, as apt asks for it, and the last
# publication's too, so that a client that read the old Release while
# this one was put in place still finds what it lists.
release_sums dists/stable/Release >"$work/byhash"
[ ! -f "$work/indices" ] || cat "$work/indices" >>"$work/byhash"
while read -r sum path; do
	byhash=dists/stable/${path%/*}/by-hash/SHA256
	mkdir -p "$byhash"
	[ ! -e "$byhash/$sum" ] || continue
	if [ -e "dists/stable/$path" ] && [ "$(sha256sum <"dists/stable/$path")" = "$sum  -" ]; then
		ln "dists/stable/$path" "$byhash/$sum"
	else
		cp -- "$work/indices.d/$path" "$byhash/$sum"
	fi
done <"$work/byhash"
# every KEY signs, the first alone where one signature is held
signers='' first=''
for key in $keys; do signers="$signers --local-user $key" first=${first:-$key}; done
# shellcheck disable=SC2086 # an option or a fingerprint a word
gpg --batch --yes --digest-algo SHA512 $signers --clearsign \
	-o dists/stable/InRelease dists/stable/Release || die "cannot sign with$keys"
# shellcheck disable=SC2086 # an option or a fingerprint a word
gpg --batch --yes --digest-algo SHA512 $signers --armor --detach-sign \
	-o dists/stable/Release.gpg dists/stable/Release || die "cannot sign with$keys"
cp "$work/keyring.gpg" included-archive-keyring.gpg
# shellcheck disable=SC2086 # a fingerprint a word
gpg --batch --armor --export --export-options export-minimal $keys >included-archive-keyring.asc

# The dnf repository: the release's RPM packages, each signed by the
# first KEY (an RPM package holds one signature), SHA-256, with the time
# it was built, beside the earlier ones; createrepo_c's metadata, the same
# for the same packages, without databases; repomd.xml signed by every KEY.
mkdir "$work/signing"
for package in "$release"/*.rpm; do
	[ -f "$package" ] || continue
	name=${package##*/}
	cp -- "$package" "$work/signing/$name"
	rpmsign --addsign --define "_gpg_name $first" --define "__gpg $(command -v gpg)" \
		--define "_gpg_digest_algo sha256" "$work/signing/$name" >"$work/rpmsign" 2>&1 ||
		{ cat "$work/rpmsign" >&2; die "cannot sign $name"; }
	touch -d "@$(rpm -qp --nosignature --qf '%{BUILDTIME}' "$package")" "$work/signing/$name"
	cp -p -- "$work/signing/$name" "$rpms/$name"
	cp -p -- "$work/signing/$name" "$indexed/$rpms/$name"
done
if [ -n "$(ls "$indexed/$rpms")" ]; then
	# the newest package's time
	for package in "$indexed/$rpms"/*.rpm; do
		rpm -qp --nosignature --qf '%{BUILDTIME}\n' "$package" || die "cannot read $package"
	done >"$work/times"
	revision=$(sort -n "$work/times" | tail -n 1)
	case $revision in *[!0-9]* | '') die "cannot read the RPM packages' times" ;; esac
	createrepo_c --quiet --no-database --general-compress-type=gz --revision "$revision" \
		--set-timestamp-to-revision --outputdir "$new/rpm" "$indexed/rpm" ||
		die "createrepo_c cannot index the RPM packages"
	# shellcheck disable=SC2086 # an option or a fingerprint a word
	gpg --batch --yes --digest-algo SHA512 $signers --armor --detach-sign \
		-o rpm/repodata/repomd.xml.asc rpm/repodata/repomd.xml || die "cannot sign with$keys"
else
	rm -r rpm
fi
# Readable by all, whatever the modes of what was copied: the earlier
# packages, linked, are REPO's own, and left as they are.
find . \( -path ./pool -o -path ./rpm/packages \) -prune -o -exec chmod a+rX {} +
for dir in pool rpm/packages; do
	[ ! -d "$dir" ] || find "$dir" -type d -exec chmod a+rx {} +
done
for package in "$release"/*.deb; do chmod a+r "$pool/${package##*/}"; done
for package in "$work/signing"/*.rpm; do
	[ ! -f "$package" ] || chmod a+r "$rpms/${package##*/}"
done
# What apt and dnf will check, checked first
if ! { gpgv --keyring ./included-archive-keyring.gpg dists/stable/InRelease &&
	gpgv --keyring ./included-archive-keyring.gpg dists/stable/Release.gpg dists/stable/Release &&
	{ [ ! -e rpm/repodata ] ||
		gpgv --keyring ./included-archive-keyring.gpg rpm/repodata/repomd.xml.asc rpm/repodata/repomd.xml; }
} 2>"$work/gpgv"; then
	cat "$work/gpgv" >&2
	die "the signatures do not hold"
fi
mkdir "$work/rpmdb"
for key in $keys; do
	gpg --batch --armor --export --export-options export-minimal "$key" >"$work/key.asc"
	rpmkeys --dbpath "$work/rpmdb" --import "$work/key.asc" || die "rpm cannot take the key $key"
done
# the new packages: the earlier ones are what the signed metadata list
for package in "$work/signing"/*.rpm; do
	[ -f "$package" ] || continue
	{ rpmkeys --dbpath "$work/rpmdb" --checksig -v "$package" >"$work/checksig" 2>&1 &&
		grep -q 'Signature, key ID [0-9a-f]*: OK$' "$work/checksig"; } ||
		{ cat "$work/checksig" >&2; die "${package##*/} is not signed by$keys"; }
done
cd /

# Beside REPO: the signed result, with the old pool's files linked into
# it, each still what was checked, and this user's alone to change: a
# file that another may write would not stay what the index lists
stage=$(mktemp -d "$parent/.publishing.XXXXXX") || die "cannot write beside $repo"
cp -Rp -- "$new" "$stage/repo" || die "cannot write beside $repo"
{ awk '{ print $2 }' "$work/pool" 2>/dev/null; awk '{ print "rpm/" $2 }' "$work/rpm-pool" 2>/dev/null; } |
	sort -u >"$work/linked" || :
while read -r path; do
	mkdir -p "$stage/repo/${path%/*}"
	{ ln -- "$repo/$path" "$stage/repo/$path" && [ -f "$stage/repo/$path" ] &&
		[ ! -L "$stage/repo/$path" ] && cmp -s -- "$stage/repo/$path" "$indexed/$path"; } ||
		die "$repo/$path changed while it was published"
	if [ "$(stat -c %u -- "$stage/repo/$path")" != "$(id -u)" ] || [ -n "$(find "$stage/repo/$path" -perm /022)" ]; then
		die "$repo/$path may be changed by another user than this one: make it this user's, writable by none other"
	fi
done <"$work/linked"

# In its place: the old one moves aside, the new one in, the old one goes.
aside=$(mktemp -d "$parent/.published.XXXXXX") || die "cannot write beside $repo"
if [ -d "$repo" ]; then
	mv "$repo" "$aside/repo"
	mv -T "$stage/repo" "$repo" || { mv -T "$aside/repo" "$repo"; die "cannot move the new $repo in"; }
else
	mv -T "$stage/repo" "$repo" || die "cannot move the new $repo in"
fi
rm -rf "$aside"
aside=''
cat "$new"/dists/stable/main/binary-*/Packages >"$work/published" || die "cannot read what was published"
versions=$(sed -n 's/^Version: //p' "$work/published" | sort -uV | tr '\n' ' ' | sed 's/ $//')
echo "tools/publish.sh: $repo has included $version; its versions: $versions;" \
	"its architectures: $(echo "$archs" | tr '\n' ' ' | sed 's/ $//')"

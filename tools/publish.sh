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
# The work, checked and signed, is done in a private directory, out of
# reach of whoever may write in REPO or beside it; only the signed
# result is copied beside REPO (stage), and renamed into its place,
# the old one kept aside (aside) till then.
work=$(mktemp -d) stage='' aside=''
# However it ends, the old repository is in place.
# shellcheck disable=SC2016 # expanded when the trap is taken
trap 'if [ -n "$aside" ] && [ -d "$aside/repo" ] && [ ! -e "$repo" ]; then mv "$aside/repo" "$repo"; fi
	rm -rf "$work" ${stage:+"$stage"} ${aside:+"$aside"}' EXIT
trap 'die interrupted' HUP INT TERM

# signed SIGNATURE [DATA]: whether the signature holds, as gpgv finds it
# under the keyring: a clear-signed SIGNATURE, one signed message and
# nothing else, its text then in $work/signed, or a detached one of DATA.
# gpgv must succeed, or fail only for signatures by keys that the keyring
# lacks (as while a key changes, when one of two signatures is the old
# key's), and one signature at least must be good and one of the KEYs'.
signed() {
	if [ $# -eq 1 ]; then
		awk 'NR == 1 && $0 != "-----BEGIN PGP SIGNED MESSAGE-----" { bad = 1 }
			/^-----(BEGIN|END) PGP / { seen[$0]++ } { last = $0 }
			END { exit bad || last != "-----END PGP SIGNATURE-----" ||
				seen["-----BEGIN PGP SIGNED MESSAGE-----"] != 1 ||
				seen["-----BEGIN PGP SIGNATURE-----"] != 1 ||
				seen["-----END PGP SIGNATURE-----"] != 1 }' "$1" || return 1
		set -- --output "$work/signed" "$1"
	fi
	rm -f "$work/signed"
	verdict=0
	gpgv --keyring "$work/keyring.gpg" --status-fd 3 "$@" 3>"$work/status" 2>"$work/gpgv" || verdict=$?
	if [ "$verdict" != 0 ]; then
		awk '$1 == "[GNUPG:]" && $2 ~ /^(BADSIG|EXPSIG|EXPKEYSIG|REVKEYSIG|BADARMOR|NODATA|FAILURE)$/ { bad = 1 }
			$1 == "[GNUPG:]" && $2 == "ERRSIG" && $8 != 9 { bad = 1 }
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
set -- "$release"/*.rpm
if [ -e "$repo/rpm" ] || [ -f "$1" ]; then
	for tool in rpm:rpm rpmsign:rpm rpmkeys:rpm createrepo_c:createrepo-c; do
		command -v "${tool%:*}" >/dev/null || die "needs ${tool%:*}: install the Debian package ${tool#*:}"
	done
fi
for package in "$release"/*.rpm; do
	[ -f "$package" ] || continue
	name=${package##*/}
	listed "$name"
	fields=$(rpm -qp --nosignature --qf '%{NAME} %{VERSION} %{RELEASE} %{ARCH}' "$package" 2>/dev/null) ||
		die "$name is not an RPM package"
	# shellcheck disable=SC2086 # a field a word
	set -- $fields
	[ "$1 $2" = "included $version" ] || die "$name is not included $version"
	[ "$name" = "included-$2-$3.$4.rpm" ] || die "$name is not named after its version and architecture"
done

# What REPO holds is signed again only if the keys signed it: its
# InRelease must hold under the keyring (a signature by one of the keys is
# enough, as while the key changes), its indices must be those that
# InRelease lists, and its pool exactly the files that they list, each at
# its SHA-256.  Its dists is made anew.  The new REPO's pool links the
# old one's files, and a copy of those links, which no one else can
# change, is checked and indexed: what changes them after is what apt
# refuses.
new=$work/repo indexed=$work/indexed
mkdir -p "$new/$pool" "$indexed/$pool"
if [ -d "$repo" ] && [ -n "$(ls -A "$repo")" ]; then
	for path in "$repo"/* "$repo"/.[!.]* "$repo"/..?*; do
		case ${path##*/} in
		pool | dists | rpm | included-archive-keyring.gpg | included-archive-keyring.asc) ;;
		*)	{ [ ! -e "$path" ] && [ ! -L "$path" ]; } ||
				die "$repo holds ${path##*/}, which publish.sh does not make" ;;
		esac
	done
	signed=$repo/dists/stable/InRelease
	{ [ -f "$signed" ] && [ ! -L "$signed" ]; } || die "$repo has no dists/stable/InRelease"
	cp -- "$signed" "$work/InRelease" || die "cannot read $signed"
	signed "$work/InRelease" || { cat "$work/gpgv" >&2; die "$signed is not signed by$keys"; }
	mv "$work/signed" "$work/Release.signed"
	# its indices, as "SHA256 PATH" lines, PATH under dists/stable
	awk '/^[^ ]/ { on = $1 == "SHA256:" } on && /^ / && NF == 3 { print $1, $3 }' \
		"$work/Release.signed" >"$work/indices"
	[ -s "$work/indices" ] || die "$signed lists no index"
	: >"$work/pool"
	# each index copied, then checked and read, so that it cannot change
	# in between
	while read -r sum path; do
		index=$work/indices.d/$path
		mkdir -p "${index%/*}"
		{ [ -f "$repo/dists/stable/$path" ] && [ ! -L "$repo/dists/stable/$path" ] &&
			cp -- "$repo/dists/stable/$path" "$index" &&
			[ "$(sha256sum <"$index")" = "$sum  -" ]; } ||
			die "dists/stable/$path is not what $signed lists"
		case $path in
		*/Packages)
			awk '/^Filename: / { name = $2 } /^SHA256: / { sum = $2 }
				/^$/ { if (name != "") print sum, name; name = sum = "" }
				END { if (name != "") print sum, name }' "$index" >>"$work/pool" ;;
		esac
	done <"$work/indices"
	# The old pool, copied to be checked and indexed; the new REPO links
	# its files at the end, so they keep their times, if they are still
	# what was checked.
	if [ -L "$repo/pool" ] || { [ -e "$repo/pool" ] && [ ! -d "$repo/pool" ]; }; then
		die "$repo/pool is not a directory"
	fi
	if [ -d "$repo/pool" ]; then
		cp -R -- "$repo/pool/." "$indexed/pool" || die "cannot copy $repo/pool"
	fi
	(cd "$indexed" && find pool ! -type d -o -type d -empty) >"$work/found" ||
		die "cannot list $repo/pool"
	sort "$work/found" >"$work/held"
	sort -u -k 2 "$work/pool" | awk '{ print $2 }' | sort >"$work/listed"
	unlisted=$(comm -13 "$work/listed" "$work/held" | tr '\n' ' ')
	[ -z "$unlisted" ] || die "$repo's pool holds what its signed indices do not list: $unlisted"
	while read -r sum path; do
		{ [ -f "$indexed/$path" ] && [ ! -L "$indexed/$path" ]; } || die "$repo's pool lacks $path"
		[ "$(sha256sum <"$indexed/$path")" = "$sum  -" ] ||
			die "$repo's $path is not what its indices list"
	done <"$work/pool"
	# and no version that dpkg holds equal to this one, such as 1.00
	# beside 1.0
	while read -r sum path; do
		held=$(dpkg-deb -f "$indexed/$path" Version) || die "cannot read $repo's $path"
		! dpkg --compare-versions "$held" eq "$version" ||
			die "$repo has version $held, which dpkg holds equal to $version"
	done <"$work/pool"
fi

# The dnf repository, REPO/rpm, likewise: its repodata/repomd.xml must be
# signed by one of the keys (repomd.xml.asc), its repodata exactly the
# metadata that repomd.xml lists, at their SHA-256, and its packages
# exactly the RPM packages that its primary metadata lists, at theirs.
# The new one's packages link the old ones, and a copy of those links is
# checked and indexed.
rpms=rpm/packages
mkdir -p "$new/$rpms" "$indexed/$rpms"
old=$repo/rpm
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
	mkdir "$work/repodata"
	for file in repomd.xml repomd.xml.asc; do
		{ [ -f "$old/repodata/$file" ] && [ ! -L "$old/repodata/$file" ] &&
			cp -- "$old/repodata/$file" "$work/repodata/$file"; } || die "$old has no repodata/$file"
	done
	signed "$work/repodata/repomd.xml.asc" "$work/repodata/repomd.xml" ||
		{ cat "$work/gpgv" >&2; die "$old/repodata/repomd.xml is not signed by$keys"; }
	# xmlvalues TAG FILE: "SHA256 PATH" for each location in FILE, as
	# createrepo_c writes it, with the sha256 checksum TAG before it
	xmlvalues() {
		awk -v tag="$1" 'index($0, tag) { sum = $0; sub(/^[^>]*>/, "", sum); sub(/<.*/, "", sum) }
			/<location href="/ { path = $0; sub(/.*<location href="/, "", path); sub(/".*/, "", path)
				print sum, path; sum = "" }' "$2"
	}
	xmlvalues '<checksum type="sha256">' "$work/repodata/repomd.xml" >"$work/metadata"
	echo repodata/repomd.xml >"$work/rpm-listed"
	echo repodata/repomd.xml.asc >>"$work/rpm-listed"
	primary=
	while read -r sum path; do
		case $path in
		repodata/*/* | repodata/.*) die "$old/repodata/repomd.xml lists $path" ;;
		repodata/?*) ;;
		*)	die "$old/repodata/repomd.xml lists $path" ;;
		esac
		{ [ -f "$old/$path" ] && [ ! -L "$old/$path" ] && cp -- "$old/$path" "$work/$path" &&
			[ "$(sha256sum <"$work/$path")" = "$sum  -" ]; } ||
			die "$old/$path is not what repomd.xml lists"
		echo "$path" >>"$work/rpm-listed"
		case $path in *primary.xml.gz) primary=$work/$path ;; esac
	done <"$work/metadata"
	[ -n "$primary" ] || die "$old/repodata/repomd.xml lists no primary metadata"
	gzip -dc "$primary" >"$work/primary.xml" || die "cannot read $old's primary metadata"
	xmlvalues '<checksum type="sha256" pkgid="YES">' "$work/primary.xml" >"$work/rpm-pool"
	awk '{ print $2 }' "$work/rpm-pool" >>"$work/rpm-listed"
	if [ -d "$old/packages" ]; then
		cp -R -- "$old/packages/." "$indexed/$rpms" || die "cannot copy $old/packages"
	fi
	# what the old one holds, its repodata as it is, its packages as copied
	{ (cd "$old" && find repodata ! -type d -o -type d -empty) &&
		(cd "$indexed/rpm" && find packages ! -type d -o -type d -empty); } >"$work/found" ||
		die "cannot list $old"
	sort -u "$work/rpm-listed" >"$work/rpm-listed.sorted"
	unlisted=$(sort "$work/found" | comm -23 - "$work/rpm-listed.sorted" | tr '\n' ' ')
	[ -z "$unlisted" ] || die "$old holds what its signed metadata do not list: $unlisted"
	while read -r sum path; do
		case $path in packages/*) ;; *) die "$old's primary metadata lists $path" ;; esac
		{ [ -f "$indexed/rpm/$path" ] && [ ! -L "$indexed/rpm/$path" ]; } || die "$old lacks $path"
		[ "$(sha256sum <"$indexed/rpm/$path")" = "$sum  -" ] ||
			die "$old's $path is not what its metadata list"
	done <"$work/rpm-pool"
	# and no version that rpm holds equal to this one
	while read -r sum path; do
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
awk '/^[^ ]/ { on = $1 == "SHA256:" } on && /^ / && NF == 3 { print $1, $3 }' \
	dists/stable/Release >"$work/byhash"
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
set --
for key in $keys; do set -- "$@" --local-user "$key"; done
gpg --batch --yes --digest-algo SHA512 "$@" --clearsign \
	-o dists/stable/InRelease dists/stable/Release || die "cannot sign with$keys"
gpg --batch --yes --digest-algo SHA512 "$@" --armor --detach-sign \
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
	# shellcheck disable=SC2086 # the first fingerprint
	set -- $keys
	rpmsign --addsign --define "_gpg_name $1" --define "__gpg $(command -v gpg)" \
		--define "_gpg_digest_algo sha256" "$work/signing/$name" >"$work/rpmsign" 2>&1 ||
		{ cat "$work/rpmsign" >&2; die "cannot sign $name"; }
	touch -d "@$(rpm -qp --nosignature --qf '%{BUILDTIME}' "$package")" "$work/signing/$name"
	cp -p -- "$work/signing/$name" "$rpms/$name"
	cp -p -- "$work/signing/$name" "$indexed/$rpms/$name"
done
set --
for key in $keys; do set -- "$@" --local-user "$key"; done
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
	gpg --batch --yes --digest-algo SHA512 "$@" --armor --detach-sign \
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
# it, each still what was checked
stage=$(mktemp -d "$parent/.publishing.XXXXXX") || die "cannot write beside $repo"
cp -Rp -- "$new" "$stage/repo" || die "cannot write beside $repo"
{ awk '{ print $2 }' "$work/pool" 2>/dev/null; awk '{ print "rpm/" $2 }' "$work/rpm-pool" 2>/dev/null; } |
	sort -u >"$work/linked" || :
while read -r path; do
	mkdir -p "$stage/repo/${path%/*}"
	{ ln -- "$repo/$path" "$stage/repo/$path" && [ -f "$stage/repo/$path" ] &&
		[ ! -L "$stage/repo/$path" ] && cmp -s -- "$stage/repo/$path" "$indexed/$path"; } ||
		die "$repo/$path changed while it was published"
done <"$work/linked"

# In its place: the old one moves aside, the new one in, the old one goes.
aside=$(mktemp -d "$parent/.published.XXXXXX") || die "cannot write beside $repo"
if [ -d "$repo" ]; then
	mv "$repo" "$aside/repo"
	mv "$stage/repo" "$repo" || { mv "$aside/repo" "$repo"; die "cannot move the new $repo in"; }
else
	mv "$stage/repo" "$repo"
fi
versions=$(sed -n 's/^Version: //p' "$repo"/dists/stable/main/binary-*/Packages | sort -uV | tr '\n' ' ' | sed 's/ $//')
echo "tools/publish.sh: $repo has included $version; its versions: $versions;" \
	"its architectures: $(echo "$archs" | tr '\n' ' ' | sed 's/ $//')"

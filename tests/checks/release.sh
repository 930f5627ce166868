# SPDX-License-Identifier: MIT
# shellcheck shell=sh disable=SC2154,SC2164 # tmp, name, set -e: tests/checks.sh's
# The checks of a release: release-signed makes one, which the others but
# release-refusals and verify-hostile look at.  Read by tests/checks.sh,
# which runs the arm of the table named by the check.

# release: the release that release-signed made
release=$BUILD_DIR/release

# What a check started ends with it: the server of a repository, the
# making of roots, which mount in $tmp, and whatever a hostile build of
# verify-hostile left running where nothing stopped it.
httpd=''
# shellcheck disable=SC2317 # run by the trap
undo() {
	if [ -n "$httpd" ]; then kill "$httpd" 2>/dev/null || :; fi
	pkill -f left-running-by-the-build || :
	rm -f /dev/shm/included-left-by-the-build
	wait
}

# cycle ROOT DEB [FROM]: install DEB in ROOT, a clean Debian root of this
# machine's processor, with apt-get, chrooted, as a user would, from its
# file or with FROM=repository from the sources ROOT has; run
# /usr/bin/included there (under qemu for another processor); look that
# every path DEB lists is there; remove it the same way; and look that
# none that it added is left and that dpkg knows it no more.
cycle() {
	root=$1 deb=$2
	arch=$(dpkg-deb -f "$deb" Architecture)
	echo "${deb##*/} in $root (Debian $(cat "$root/etc/debian_version")):"
	dpkg-deb -c "$deb" >"$tmp/contents"
	sed "s|.* \./|$root/|; s|\(.\)/$|\1|" "$tmp/contents" >"$tmp/paths"
	present >"$tmp/before"
	what=/tmp/${deb##*/}
	cp "$deb" "$root/tmp"
	[ "${3-}" != repository ] || what=included:$arch=$(dpkg-deb -f "$deb" Version)
	set -- chroot "$root" apt-get -y
	"$@" install "$what" >"$tmp/log" 2>&1 || { cat "$tmp/log"; fail "not installed"; }
	echo "  installed: $* install $what: $(dpkg-query --admindir="$root/var/lib/dpkg" \
		-W -f '${binary:Package} ${Version} ${db:Status-Status}' "included:$arch")"
	if [ "$arch" = "$(dpkg --print-architecture)" ]; then
		ran chroot "$root" /usr/bin/included
	else
		# qemu is given the loader, its links followed inside the root,
		# for -L would follow an absolute one, such as mips64el's
		# /lib64/ld.so.1, out of it.
		loader=$(readelf -l "$root/usr/bin/included" | sed -n 's/.*interpreter: \(.*\)]$/\1/p')
		while [ -L "$root$loader" ]; do
			link=$(readlink "$root$loader")
			case $link in /*) loader=$link ;; *) loader=${loader%/*}/$link ;; esac
		done
		emulator "$arch"
		ran "$qemu" -L "$root" "$root$loader" "$root/usr/bin/included"
	fi
	present | diff "$tmp/paths" - || fail "not in place"
	echo "  in place: $(sed -n 's|^-.* \./|/|p' "$tmp/contents" | tr '\n' ' ')"
	# Depends is what Debian's dpkg-shlibdeps finds there for the program
	# as installed, from the symbols files of its architecture's libraries.
	mkdir -p "$root/tmp/shlibs/debian"
	printf 'Source: included\n\nPackage: included\nArchitecture: any\n' \
		>"$root/tmp/shlibs/debian/control"
	# shellcheck disable=SC2016 # expanded by the inner shell
	shlibs=$(chroot "$root" sh -c 'cd /tmp/shlibs &&
		DEB_HOST_ARCH=$0 dpkg-shlibdeps -O /usr/bin/included' "$arch" 2>"$tmp/log") ||
		{ cat "$tmp/log"; fail "dpkg-shlibdeps failed"; }
	shlibs=${shlibs#shlibs:Depends=}
	echo "  Depends: $(dpkg-deb -f "$deb" Depends); dpkg-shlibdeps: $shlibs"
	[ "$(dpkg-deb -f "$deb" Depends)" = "$shlibs" ] || fail "Depends is not dpkg-shlibdeps'"
	"$@" remove "included:$arch" >"$tmp/log" 2>&1 || { cat "$tmp/log"; fail "not removed"; }
	present | diff "$tmp/before" - || fail "left behind"
	! dpkg-query --admindir="$root/var/lib/dpkg" -W "included:$arch" 2>/dev/null ||
		fail "dpkg still knows included"
	echo "  removed: $* remove included:$arch; nothing of it left"
}

# emulator ARCH: set qemu to the qemu that runs programs of the Debian
# architecture ARCH, named after the processor as cmake/cross.cmake names
# it; skip unless it is here
emulator() {
	cpu=$(dpkg-architecture -a "$1" -qDEB_HOST_GNU_CPU 2>/dev/null)
	qemu=$(sed -n "s/^[[:space:]]*set(qemu_$cpu \(.*\))$/\1/p" "$SOURCE_DIR/cmake/cross.cmake")
	qemu=qemu-${qemu:-$cpu}
	need "$qemu" qemu-user
}

# ran COMMAND...: run COMMAND, say what it wrote and its status, and fail
# unless they are 25 and 0
ran() {
	out=$("$@") && status=0 || status=$?
	echo "  ran: $*: $out, status $status"
	[ "$out.$status" = 25.0 ] || fail "/usr/bin/included did not write 25 and exit with status 0"
}

# present: those of the paths in $tmp/paths that exist
present() {
	while read -r path; do
		if [ -e "$path" ]; then echo "$path"; fi
	done <"$tmp/paths"
}

# online: skip unless the check may use the network: Debian's archive,
# from which a release's root is made
online() {
	[ "${CI-}" = true ] || [ "${INCLUDED_NETWORK-}" = yes ] ||
		skip "uses Debian's archive: run it with INCLUDED_NETWORK=yes"
}

# releasable: skip unless a release can be made here
releasable() {
	need git git
	lacking=$(sh "$SOURCE_DIR/tools/release.sh" --missing)
	# shellcheck disable=SC2086 # one package a word
	[ -z "$lacking" ] || skip "needs the Debian packages" $lacking
}

# made: skip unless release-signed made the release
made() {
	[ -f "$release/SHA256SUMS" ] || skip "needs the release that release-signed makes"
}

# the keyring of the key that signed it
keyring=$BUILD_DIR/release-keyring.gpg

# throwaway NAME: a new key, named NAME, that signs with gpg, in
# GNUPGHOME ($tmp/gnupg) and exported to $tmp/NAME.gpg
throwaway() {
	need gpg gnupg
	gnupg=$tmp/gnupg
	GNUPGHOME=$gnupg
	export GNUPGHOME
	[ -d "$gnupg" ] || mkdir -m 700 "$gnupg"
	gpg --batch --passphrase '' --quick-gen-key "$1" ed25519 sign never 2>/dev/null
	gpg --export "$1" >"$tmp/$1.gpg"
}

# expiring: a key, expiring@included.invalid, made three days ago, $ago,
# beside those that throwaway made; expire: make it one that expired two
# days ago, after it signed what it signs now, which Debian 12's gpgv
# and 13's sqv both refuse; a client needs the key exported after
expiring() {
	need faketime faketime
	ago=$(($(date +%s) - 3 * 86400))
	faketime "@$ago" gpg --batch --passphrase '' \
		--quick-gen-key expiring@included.invalid ed25519 sign never 2>/dev/null
}
expire() {
	faketime "@$((ago + 3600))" gpg --batch --quick-set-expire \
		"$(gpg --with-colons --list-keys expiring@included.invalid | awk -F: '/^fpr/ { print $10; exit }')" 1d
}

# verify ARG...: tools/verify.sh ARG..., of the checkout $verifier, run
# by $verifying_as (a command that runs it as another user), its status
# and output, also kept in $tmp/verify
verifier=$SOURCE_DIR verifying_as=
verify() {
	status=0
	$verifying_as sh "$verifier/tools/verify.sh" "$@" >"$tmp/verify" 2>&1 || status=$?
	cat "$tmp/verify"
	return "$status"
}

# unverified WANT ARG...: tools/verify.sh ARG... fails, saying WANT
unverified() {
	want=$1
	shift
	if verify "$@"; then fail "verified, and should have said: $want"; fi
	grep -qF -- "$want" "$tmp/verify" || fail "did not say: $want"
}

# no_git: $tmp/no-git, a directory whose git fails, saying it was called
no_git() {
	mkdir "$tmp/no-git"
	printf '#!/bin/sh\necho "git was called: $*" >&2\nexit 1\n' >"$tmp/no-git/git"
	chmod 755 "$tmp" "$tmp/no-git" "$tmp/no-git/git"
}

# flip FILE: change one byte of FILE, its thousandth
flip() {
	byte=$(od -An -tu1 -j 999 -N 1 "$1")
	# shellcheck disable=SC2059 # the byte, in octal
	printf "\\$(printf %o $((255 - byte)))" |
		dd of="$1" bs=1 seek=999 conv=notrunc 2>/dev/null
}

# roots SUITE...: make $tmp/SUITE, a clean root of each Debian SUITE, all
# at once (each mostly waits on the network or the disk), from the mirror
# this system uses, with dpkg-dev, which the checks use; skip unless this
# is root
roots() {
	[ "$(id -u)" = 0 ] || skip "needs root, to make Debian roots and install in them"
	need mmdebstrap mmdebstrap
	# shellcheck disable=SC2016 # apt's own
	mirror=$(apt-get indextargets --format '$(REPO_URI)' 'Label: Debian' | head -n 1)
	makers=
	for suite; do
		{ mmdebstrap -q --dpkgopt=force-unsafe-io --variant=apt --include=dpkg-dev \
			"$suite" "$tmp/$suite" "$mirror" >"$tmp/$suite.log" 2>&1 ||
			echo "cannot make $suite" >>"$tmp/unmade"; } &
		makers="$makers $!"
	done
	# shellcheck disable=SC2086 # a process a word
	wait $makers
	[ ! -e "$tmp/unmade" ] || { cat "$tmp"/*.log "$tmp/unmade"; fail "cannot make the roots"; }
	for suite; do
		echo 'APT::Get::Assume-Yes "true";' >"$tmp/$suite/etc/apt/apt.conf.d/yes"
	done
}

# publish REPO DIR KEY...: tools/publish.sh, signing with each KEY, made by
# throwaway, REPO with the .debs of the release in DIR, its SHA256SUMS
# signed again by the first KEY
publish() {
	need apt-ftparchive apt-utils
	repo=$1 dir=$2
	shift 2
	gpg --batch --yes -u "$1" --armor --detach-sign -o "$dir/SHA256SUMS.asc" "$dir/SHA256SUMS"
	signs=
	for key; do signs="$signs --sign $key"; done
	# shellcheck disable=SC2086 # a word an option or key
	sh "$SOURCE_DIR/tools/publish.sh" $signs "$repo" "$dir"
}

# serve REPO: serve REPO over HTTP on this machine, at $base, till the
# check ends; by its name in its directory, which the server stays in,
# as publishing puts a new REPO in the old one's place
serve() {
	need busybox busybox
	port=$((20000 + $$ % 20000))
	base=http://127.0.0.1:$port/${1##*/}
	busybox httpd -f -p "127.0.0.1:$port" -h "${1%/*}" &
	httpd=$!
	tries=0
	until busybox wget -q -O /dev/null "$base/included-archive-keyring.asc" 2>/dev/null; do
		tries=$((tries + 1))
		[ "$tries" -lt 50 ] || fail "nothing serves $base"
		sleep 0.1
	done
}

# warned LOG: the lines of LOG where apt warns or fails, in the form of
# Debian 12's apt (W:, E:, Err:) or 13's (Warning:, Error:); fails where
# there are none
warned() {
	grep -E '^(W|E|Err|Warning|Error):' "$1"
}

# readme ROOT HEADING: README's first block of commands after HEADING, as
# root (without sudo, which a clean root lacks) with umask 077, with BASE
# at $base, run chrooted in ROOT; fail where apt warns
readme() {
	awk -v h="$2" 'index($0, h) == 1 { on = 1; next }
		on && /^    / { print substr($0, 5); got = 1; next } got { exit }' "$SOURCE_DIR/README.md" |
		sed "s/sudo //g; s|BASE|$base|g" >"$1/commands"
	[ -s "$1/commands" ] || fail "README has no commands after: $2"
	# shellcheck disable=SC2016 # expanded by the inner shell
	unshare -m sh -c 'mount --rbind /dev "$0/dev" && mount -t proc proc "$0/proc" &&
		umask 077 && chroot "$0" sh -e /commands' "$1" >"$tmp/apt.log" 2>&1 ||
		{ cat "$tmp/apt.log"; fail "README's commands failed"; }
	! warned "$tmp/apt.log" || fail "apt warned"
}

case $name in
release-signed)	# a release made and signed from a clone on a polluted host, which the release checks after look at: clang++ first on PATH as c++ and g++, CXXFLAGS and LDFLAGS set, umask 077, New Zealand's time zone and a UTF-8 locale; its signature and checksums hold, and its record names no test-only package and the archive's current C library for each processor
	online
	releasable
	need gpgv gpgv
	need clang++ clang
	# The key is a throwaway, whose public key the checks after take as
	# the keyring.
	throwaway release-check@included.invalid
	git clone -q "$SOURCE_DIR" "$tmp/clone"
	rm -rf "$release" "$keyring"
	mkdir "$tmp/polluted"
	ln -s "$(command -v clang++)" "$tmp/polluted/c++"
	ln -s "$(command -v clang++)" "$tmp/polluted/g++"
	(cd "$tmp/clone" && umask 077 && TZ=NZST-12NZDT LC_ALL=C.UTF-8 PATH="$tmp/polluted:$PATH" \
		CXXFLAGS='-O0 -DPOLLUTED' LDFLAGS=-Wl,--no-relax CMAKE_BUILD_TYPE=Debug \
		tools/release.sh --sign release-check@included.invalid "$release")
	gpgv --keyring "$tmp/release-check@included.invalid.gpg" \
		"$release/SHA256SUMS.asc" "$release/SHA256SUMS"
	cp "$tmp/release-check@included.invalid.gpg" "$keyring"
	(cd "$release" && sha256sum -c SHA256SUMS)
	record=$release/included-$VERSION.buildinfo
	! grep -E '^ (qemu-user|wine|wine64|git|lintian|gnupg|clang)[ :]' "$record" ||
		fail "the record names a test-only package"
	# What the archive has now, asked of it apart from the release
	mkdir -p "$tmp/apt/lists/partial" "$tmp/apt/cache" "$tmp/apt/parts"
	sed -n 's/^ \(deb .*\)/\1/p' "$record" >"$tmp/apt/sources.list"
	set -- -o Dir::State="$tmp/apt" -o Dir::Cache="$tmp/apt/cache" \
		-o Dir::Etc::SourceList="$tmp/apt/sources.list" -o Dir::Etc::SourceParts="$tmp/apt/parts" \
		-o APT::Sandbox::User=root -o APT::Architectures::=amd64
	# every processor the release ships a .deb for, but this one
	archs=$(for deb in "$release"/*.deb; do dpkg-deb -f "$deb" Architecture; done |
		grep -vx amd64)
	[ -n "$archs" ] || fail "no .deb for another processor"
	for arch in $archs; do
		set -- "$@" -o APT::Architectures::="$arch"
	done
	apt-get "$@" update -qq >/dev/null
	# current PACKAGE OPTION...: its version in the archive
	current() {
		package=$1
		shift
		apt-cache "$@" policy "$package" | sed -n 's/^ *Candidate: //p'
	}
	want=$(current libc6-dev:amd64 "$@")
	grep -x " libc6-dev (= $want)," "$record" || fail "libc6-dev is not the archive's $want"
	for arch in $archs; do
		want=$(current "libc6-dev:$arch" "$@")
		case $want in
		'' | '(none)')	echo "$arch: not in the archive, so the cross toolchain's"; continue ;;
		esac
		grep -Fx -e " libc6-dev-$arch-cross (= $want)," \
			-e " libc6-dev-$arch-cross (= $want)" "$record" ||
			fail "the $arch C library is not the archive's $want"
	done ;;
release-refusals) # the release stops before building, saying why, without a tool or a package, the key to sign with or a fresh NEWS, with uncommitted changes, into a DIR that is not empty, on a host other than amd64, or when a git attribute drops a file from the tarball; after a failed build, DIR is left empty, and after a build, into a DIR on a filesystem too small for the release, too
	releasable
	git clone -q "$SOURCE_DIR" "$tmp/clone"
	cd "$tmp/clone"
	mkdir "$tmp/unmade"
	# refuse ERROR COMMAND...: COMMAND makes no release, saying ERROR,
	# and leaves $tmp/unmade empty
	refuse() {
		want=$1
		shift
		if "$@" >"$tmp/log" 2>&1; then fail "made a release: $*"; fi
		grep -F -- "$want" "$tmp/log" || { cat "$tmp/log"; fail "did not say: $want"; }
		[ -z "$(ls -A "$tmp/unmade")" ] || fail "left in DIR: $(ls -A "$tmp/unmade")"
	}
	# refused ERROR COMMAND...: the same, and before any build began
	refused() {
		refuse "$@"
		! grep 'making the root' "$tmp/log" || fail "began to build: $*"
	}
	# wrapped TOOL SCRIPT: $tmp/fake/TOOL, the shell commands SCRIPT
	mkdir "$tmp/no-tools" "$tmp/fake"
	wrapped() {
		printf '#!/bin/sh\n%s\n' "$2" >"$tmp/fake/$1"
		chmod 755 "$tmp/fake/$1"
	}
	refused 'needs dpkg-query' env PATH="$tmp/no-tools" /bin/sh tools/release.sh "$tmp/unmade"
	# a dpkg-query that finds no qemu-user, and a dpkg on arm64
	wrapped dpkg-query "\"$(command -v dpkg-query)\" \"\$@\" | grep -v '^qemu-user '"
	refused 'needs the Debian packages qemu-user' \
		env PATH="$tmp/fake:$PATH" tools/release.sh "$tmp/unmade"
	rm "$tmp/fake/dpkg-query"
	wrapped dpkg 'echo arm64'
	refused 'builds on amd64 alone, and this machine is arm64' \
		env PATH="$tmp/fake:$PATH" tools/release.sh "$tmp/unmade"
	throwaway check@included.invalid
	refused 'gpg has no secret key other@included.invalid' \
		tools/release.sh --sign other@included.invalid "$tmp/unmade"
	# commit TEXT: commit the clone's changes, saying TEXT
	commit() {
		git -c user.name=check -c user.email=check@included.invalid commit -qam "$1"
	}
	sed -i "1s/($VERSION)/(0.0.0)/" NEWS
	commit 'NEWS for another version'
	refused "NEWS does not begin with version $VERSION" tools/release.sh "$tmp/unmade"
	git reset -q --hard HEAD^
	echo >>NEWS
	refused 'tracked files differ from the last commit' tools/release.sh "$tmp/unmade"
	git checkout -q NEWS
	mkdir "$tmp/full" && touch "$tmp/full/file"
	refused 'is not an empty directory' tools/release.sh "$tmp/full"
	echo 'HACKING.md export-ignore' >.git/info/attributes
	refused 'the tarball does not hold the commit as it is (git attributes?): HACKING.md' \
		tools/release.sh "$tmp/unmade"
	echo 'NEWS export-subst' >.git/info/attributes
	# shellcheck disable=SC2016 # git's placeholder
	echo '$Format:%H$' >>NEWS
	commit 'NEWS that git archive would rewrite'
	refused 'the tarball does not hold the commit as it is (git attributes?): NEWS' \
		tools/release.sh "$tmp/unmade"
	rm .git/info/attributes
	git reset -q --hard HEAD^
	online
	# the default build alone, which does not compile
	sed -i '/^default/!s/\tyes\t/\tno\t/' tools/builds.txt
	echo '#error planted' >>included.cpp
	commit 'A program that does not compile'
	refuse 'cannot package default' tools/release.sh "$tmp/unmade"
	# and a release that is built, into a DIR on a filesystem with room
	# for its SHA256SUMS alone
	[ "$(id -u)" = 0 ] || skip "needs root, to mount a small filesystem"
	git reset -q --hard HEAD^
	sed -i '/^default/!s/\tyes\t/\tno\t/' tools/builds.txt
	commit 'The default build alone'
	mkdir "$tmp/small"
	# shellcheck disable=SC2016 # expanded by the inner shell
	refuse 'cannot write the release beside' unshare -m sh -c 'mount -t tmpfs -o size=8k tmpfs "$0" &&
		mkdir "$0/release" && status=0 && tools/release.sh "$0/release" || status=$?
		ls -A "$0" "$0/release" >"$1"; exit "$status"' "$tmp/small" "$tmp/left"
	cat "$tmp/left"
	[ "$(cat "$tmp/left")" = "$(printf '%s:\nrelease\n\n%s:' "$tmp/small" "$tmp/small/release")" ] ||
		fail "the release left more than an empty DIR" ;;
tarball-contents) # the source tarball holds exactly the committed files, with git's modes whatever the umask, owned by root
	made
	tar tvzf "$release/included-$VERSION.tar.gz" | awk -v top="included-$VERSION/" '
		!/^d/ { sub(top, "", $NF); print $1, $2, $NF }' | sort >"$tmp/shipped"
	git -C "$SOURCE_DIR" ls-tree -r HEAD | awk '{
		print ($1 == "100755" ? "-rwxr-xr-x" : "-rw-r--r--"), "root/root", $4 }' |
		sort | diff - "$tmp/shipped" ;;
distcheck)	# the tarball builds, tests and installs read-only, with no git, as nobody when run as root
	made
	mkdir "$tmp/dist" "$tmp/build"
	tar xzf "$release/included-$VERSION.tar.gz" -C "$tmp/dist"
	chmod -R a-w "$tmp/dist"
	no_git
	as=
	if [ "$(id -u)" = 0 ]; then
		chown nobody:nogroup "$tmp/build"
		as="runuser -u nobody --"
	fi
	# shellcheck disable=SC2016 # expanded by the inner shell
	$as env PATH="$tmp/no-git:$PATH" CMAKE="$CMAKE" CTEST="$CTEST" sh -c '
		cd "$1" && "$CMAKE" -S "../dist/included-$2" -B . && "$CMAKE" --build . &&
		"$CTEST" --output-on-failure --no-tests=error &&
		DESTDIR=$1/root "$CMAKE" --install . --prefix /usr' sh "$tmp/build" "$VERSION"
	[ -x "$tmp/build/root/usr/bin/included" ] ;;
lintian)	# lintian finds nothing in the .deb, and no hardening tag
	made
	need lintian lintian
	status=0
	lintian --fail-on error,warning -I --pedantic "$release"/included_*.deb \
		>"$tmp/lintian" 2>&1 || status=$?
	cat "$tmp/lintian"
	[ "$status" = 0 ] || fail "lintian exited with status $status"
	! grep hardening "$tmp/lintian" ;;
deb-fields)	# each .deb is named after its Architecture, Debian's name for its processor, and its Depends is dpkg-shlibdeps' where that can run
	made
	need dpkg-shlibdeps dpkg-dev
	mkdir -p "$tmp/debian"
	printf 'Source: included\n\nPackage: included\nArchitecture: any\n' >"$tmp/debian/control"
	cd "$tmp"
	for deb in "$release"/*.deb; do
		arch=$(dpkg-deb -f "$deb" Architecture)
		depends=$(dpkg-deb -f "$deb" Depends)
		echo "${deb##*/}: Architecture: $arch; Depends: $depends"
		[ "${deb##*/}" = "included_${VERSION}_$arch.deb" ] || fail "misnamed"
		dpkg-architecture -a "$arch" >/dev/null 2>&1 || fail "$arch is not Debian's"
		dpkg-deb -x "$deb" "$arch"
		# Where this system has that processor's C library, as Debian's
		# multiarch puts it, dpkg-shlibdeps reads its symbols file; not
		# where it has another package's, such as libc6-i386's in /lib32.
		if [ "$(dpkg-query -W -f '${db:Status-Status}' "libc6:$arch" 2>/dev/null)" = installed ] &&
			dpkg-shlibdeps -O "$arch/usr/bin/included" >shlibdeps 2>/dev/null; then
			echo "dpkg-shlibdeps: $(cat shlibdeps)"
			[ "$(sed -n 's/^shlibs:Depends=//p' shlibdeps)" = "$depends" ] ||
				fail "dpkg-shlibdeps differs"
		fi
	done ;;
depends-clone)	# a clone whose program also needs libm, linked with --no-as-needed, gets the Depends that dpkg-shlibdeps gives, naming only real Debian packages: for amd64 from this system's packages, for arm64 from its libraries' packages downloaded from Debian's archive; without those, the arm64 one is refused
	online
	need git git
	need dpkg-shlibdeps dpkg-dev
	need aarch64-linux-gnu-g++ g++-aarch64-linux-gnu
	git clone -q "$SOURCE_DIR" "$tmp/clone"
	echo 'target_link_libraries(included PRIVATE -Wl,--no-as-needed m)' >>"$tmp/clone/CMakeLists.txt"
	mkdir -p "$tmp/apt/lists/partial" "$tmp/apt/cache" "$tmp/apt/parts" "$tmp/libraries/arm64"
	printf 'deb http://deb.debian.org/debian %s main\n' bookworm bookworm-updates >"$tmp/apt/sources.list"
	echo 'deb http://deb.debian.org/debian-security bookworm-security main' >>"$tmp/apt/sources.list"
	set -- -o Dir::State="$tmp/apt" -o Dir::Cache="$tmp/apt/cache" \
		-o Dir::Etc::SourceList="$tmp/apt/sources.list" -o Dir::Etc::SourceParts="$tmp/apt/parts" \
		-o APT::Sandbox::User="$(id -un)" -o APT::Architecture=arm64 -o APT::Architectures::=arm64
	apt-get "$@" update -qq >/dev/null
	cd "$tmp/libraries"
	apt-get "$@" download -qq libc6:arm64 libgcc-s1:arm64 libstdc++6:arm64 >/dev/null
	for deb in *.deb; do dpkg-deb -R "$deb" "arm64/${deb%%_*}"; done
	cd "$tmp/clone"
	want='libc6 (>= 2.34), libgcc-s1 (>= 3.0), libstdc++6 (>= 4.1.1)'
	for preset in default deb-arm64; do
		if ! { "$CMAKE" --preset "$preset" -DBUILD_TESTING=OFF \
			-DINCLUDED_LIBRARY_PACKAGES="$tmp/libraries" &&
			"$CMAKE" --build --preset "$preset" --target package; } >"$tmp/log" 2>&1; then
			cat "$tmp/log"
			fail "$preset: not packaged"
		fi
		depends=$(dpkg-deb -f out/"$preset"/included_*.deb Depends)
		echo "$preset: Depends: $depends"
		[ "$depends" = "$want" ] || fail "want: $want"
	done
	"$CMAKE" --preset deb-arm64 -DINCLUDED_LIBRARY_PACKAGES= >"$tmp/log" 2>&1
	if "$CMAKE" --build --preset deb-arm64 --target package >"$tmp/log" 2>&1; then
		fail "packaged without the arm64 packages: $(dpkg-deb -f out/deb-arm64/included_*.deb Depends)"
	fi
	grep -F 'needs libstdc++.so.6' "$tmp/log" ;;
shipped-protections) # every shipped program keeps its protections, and the .deb's printf is fortified
	made
	need unzip unzip
	cd "$tmp"
	for archive in "$release"/*.tar.gz; do tar xzf "$archive"; done
	for archive in "$release"/*.zip; do unzip -q "$archive"; done
	for deb in "$release"/*.deb; do dpkg-deb -x "$deb" "${deb##*/}"; done
	for program in */usr/bin/included */bin/included; do
		elf "$program" >headers
		grep -q GNU_RELRO headers || fail "$program: no RELRO"
		if grep -q '^ *DYNAMIC ' headers; then # static-pie too
			grep -q BIND_NOW headers || fail "$program: no BIND_NOW"
		fi
		case $program in
		*/usr/bin/included) # from a .deb: dynamic
			grep -q 'Type: *DYN' headers || fail "$program: not PIE"
			grep -q __printf_chk headers || fail "$program: printf not fortified" ;;
		*)	! grep -q INTERP headers || fail "$program: not static" ;;
		esac
		echo "$program: $(grep -o -e GNU_RELRO -e BIND_NOW -e 'Type: *DYN' -e __printf_chk \
			headers | sort -u | sed 's/Type: *DYN/PIE/' | tr '\n' ' ')"
	done
	for program in */bin/included.exe; do
		need x86_64-w64-mingw32-objdump binutils-mingw-w64-x86-64
		x86_64-w64-mingw32-objdump -p "$program" >headers
		for flag in DYNAMIC_BASE HIGH_ENTROPY_VA NX_COMPAT; do
			grep -q "$flag" headers || fail "$program: no $flag"
		done
	done ;;
verify)		# README's verify commands, run in a clone at the release's tag in a fresh Debian 12 root that holds only git and what tools/verify.sh --needs names, with /tmp on tmpfs, verify the release: its tarball is the commit, and, rebuilt in a root made again from its record, every file is the same
	online
	made
	[ "$(id -u)" = 0 ] || skip "needs root, to make the root and run in it"
	need mmdebstrap mmdebstrap
	need unshare util-linux
	root=$tmp/stranger
	sed -n 's/^ \(deb .*\)/\1/p' "$release/included-$VERSION.buildinfo" >"$tmp/sources"
	mmdebstrap -q --variant=apt --include=git bookworm "$root" - <"$tmp/sources" >"$tmp/log" 2>&1 ||
		{ cat "$tmp/log"; fail "cannot make the root"; }
	# A verifier with a clone of the repository, where the release's
	# commit is tagged, the release and the key, whose apt answers yes, as
	# a user at a terminal would
	git clone -q "$SOURCE_DIR" "$root/root/included"
	git -C "$root/root/included" tag "v$VERSION" \
		"$(sed -n 's/^Git-Commit: //p' "$release/included-$VERSION.buildinfo")"
	cp -R "$release" "$root/release"
	cp "$keyring" "$root/keyring.gpg"
	echo 'APT::Get::Assume-Yes "true";' >"$root/etc/apt/apt.conf.d/yes"
	cp /etc/resolv.conf "$root/etc/resolv.conf"
	# README's commands, as root, with the paths above
	sed -n '/^## Verify/,/^## /s/^    //p' "$SOURCE_DIR/README.md" |
		sed "s/^sudo //; s|KEYRING|/keyring.gpg|g; s|DIR|/release|g; s|VERSION|$VERSION|g" >"$root/commands"
	cat "$root/commands"
	[ -s "$root/commands" ] || fail "README has no commands under Verify"
	# shellcheck disable=SC2016 # expanded by the inner shell
	unshare -m sh -c 'mount --rbind /dev "$0/dev" && mount -t proc proc "$0/proc" &&
		mount -t sysfs sysfs "$0/sys" && mount -t tmpfs tmpfs "$0/tmp" &&
		chroot "$0" sh -c "findmnt -n -o FSTYPE /tmp && cd /root/included && sh -ev /commands"' \
		"$root" >"$tmp/verify" 2>&1 || { cat "$tmp/verify"; fail "not verified"; }
	cat "$tmp/verify"
	head -n 1 "$tmp/verify" | grep -x tmpfs
	# shellcheck disable=SC2016 # dpkg-query's field
	dpkg-query --admindir="$root/var/lib/dpkg" -W -f '${Package}\n' >"$tmp/installed"
	for package in $(sh "$SOURCE_DIR/tools/verify.sh" --needs); do
		grep -qx "$package" "$tmp/installed" || fail "$package was not installed"
	done
	grep -x 'SHA256SUMS.asc: good signature' "$tmp/verify"
	# a line for each file but the tarball, the rebuild's source
	(cd "$release" && ls) | grep -vx -e SHA256SUMS -e SHA256SUMS.asc \
		-e "included-$VERSION.tar.gz" | sed 's/$/: identical/' | sort >"$tmp/want"
	grep ': identical$' "$tmp/verify" | sort | diff "$tmp/want" -
	tail -n 1 "$tmp/verify" | grep '^verified: ' ;;
verify-tampered) # verify refuses without a keyring, and fails, naming what is wrong, without a rebuild, for a changed, missing or added file, a directory, a bad last line of SHA256SUMS without a newline, or a bad or missing signature
	made
	need gpgv gpgv
	cp -R "$release" "$tmp/good"
	archive=included-$VERSION-aarch64-linux-gnu.tar.gz
	throwaway other@included.invalid
	status=0
	verify "$tmp/good" || status=$?
	[ "$status" = 2 ] || fail "status $status without a keyring, and not 2"
	grep -F 'needs --keyring FILE' "$tmp/verify"
	# tamper EDIT WANT: a copy of the release, changed by the shell
	# commands EDIT, fails to verify, saying WANT, and is not rebuilt
	tamper() {
		rm -rf "$tmp/r"
		cp -R "$tmp/good" "$tmp/r"
		(cd "$tmp/r" && eval "$1")
		unverified "$2" --keyring "$keyring" "$tmp/r"
		! grep rebuilding "$tmp/verify" || fail "rebuilt"
	}
	sums='sha256sum -- included* >SHA256SUMS'
	tamper "flip $archive" "$archive: checksum differs"
	tamper "flip $archive && $sums" 'SHA256SUMS.asc: no good signature'
	tamper 'gpg -q --batch --yes --armor --detach-sign -o SHA256SUMS.asc SHA256SUMS' \
		'SHA256SUMS.asc: no good signature'
	tamper 'rm SHA256SUMS.asc' 'SHA256SUMS.asc: missing'
	tamper 'echo 25 >extra' 'extra: not in SHA256SUMS'
	tamper 'mkdir extra' 'extra: not a file of a release'
	tamper "rm $archive" "$archive: missing"
	# the last line, without its newline, names a file that was changed
	last=$(tail -n 1 "$tmp/good/SHA256SUMS" | sed 's/^[0-9a-f]* [ *]//')
	tamper "flip $last && printf %s \"\$(cat SHA256SUMS)\" >sums && mv sums SHA256SUMS" \
		"$last: checksum differs" ;;
verify-hostile)	# a hostile release, signed by the trusted key, fails verify, which compares its source with verify's own clone and rebuilds with verify's own code, out of the release's reach: one whose tarball is not the commit its record names, by a line of included.cpp, or by a file in a directory that its owner cannot read, for a verifier who is not root; one whose record names no commit, or one the clone lacks; one from a commit whose tools/builds.txt names a preset that is shell code, before building, and the code is not run; one from a commit whose build links its package to where the release lies and, from a process it leaves running, to verify's copy of it found through /proc, and writes a file no release holds and one in /dev/shm, with its .deb changed: the .deb is named, no process is left, nothing lands in this machine's /dev/shm, and no set-user-ID program could have given it privileges; one whose record names another archive, with its .deb changed, and diffoscope's account of it
	online
	releasable
	need diffoscope diffoscope-minimal
	# A small release, the default build alone, signed by a key of its
	# own, which the keyring holds
	throwaway hostile@included.invalid
	git clone -q "$SOURCE_DIR" "$tmp/clone"
	cd "$tmp/clone"
	sed -i '/^default/!s/\tyes\t/\tno\t/' tools/builds.txt
	git -c user.name=check -c user.email=check@included.invalid commit -qam 'The default build alone'
	tools/release.sh --sign hostile@included.invalid "$tmp/good" >"$tmp/log" 2>&1 ||
		{ cat "$tmp/log"; fail "no release"; }
	# The verifier runs from this clone, with the tools as they are here.
	cp "$SOURCE_DIR"/tools/* tools/
	verifier=$tmp/clone
	record=included-$VERSION.buildinfo
	# hostile_commit NAME EDIT: $tmp/NAME.tar.gz, the tarball of a commit
	# after the release's, made by the shell commands EDIT, as release.sh
	# makes it; the verifier's clone has the commit, $commit
	hostile_commit() {
		rm -rf "$tmp/hostile"
		git clone -q "$tmp/clone" "$tmp/hostile"
		(cd "$tmp/hostile" && eval "$2" && git add -A &&
			git -c user.name=check -c user.email=check@included.invalid commit -qm "$1" &&
			git -c tar.umask=0022 -c core.autocrlf=false archive --format=tar \
				--prefix="included-$VERSION/" -o "$tmp/$1.tar" HEAD)
		gzip -9n "$tmp/$1.tar"
		git fetch -q "$tmp/hostile" HEAD
		commit=$(git -C "$tmp/hostile" rev-parse HEAD)
	}
	# the release's code, where it runs, leaves a mark
	# shellcheck disable=SC2016 # the planted code's own
	hostile_commit shell-preset 'printf "\$(touch\${IFS}%s)\tyes\tg++\t-\n" "$tmp/ran" >>tools/builds.txt'
	shell_preset=$commit
	# A build that reaches out of its root: it writes a file that no
	# release holds, and one in /dev/shm; it looks whether a set-user-ID
	# program would give it privileges; it puts a link in place of its
	# package, to where
	# the release lies, and, from a process that it leaves running once
	# its package is made, to verify's copy of the release, which it finds
	# in the command lines of /proc.
	cat >"$tmp/reach.sh" <<\EOF
deb=included_$1_amd64.deb guess=$2
: >/build/packages/--help
: >/dev/shm/included-left-by-the-build
grep -q '^NoNewPrivs:[[:space:]]*1$' /proc/self/status || : >/build/packages/may-gain-privileges
mkdir -p "$guess" && : >"$guess/$deb" && ln -s "$guess/$deb" "/build/packages/$deb"
sh -c 'until [ -s "$2/$1" ]; do sleep 0.1; done
	while :; do
		for cmdline in /proc/[0-9]*/cmdline; do
			copy=$(tr "\0" "\n" <"$cmdline" 2>/dev/null | grep "/release/included-.*\.tar\.gz$") &&
				ln -sfn "${copy%/*}/$1" "/build/packages/$1"
		done
		sleep 0.1
	done' "$deb" "$guess" left-running-by-the-build </dev/null >/dev/null 2>&1 &
EOF
	hostile_commit reaching-out "cp '$tmp/reach.sh' cmake/reach.sh &&
		echo 'execute_process(COMMAND sh \${CMAKE_CURRENT_SOURCE_DIR}/cmake/reach.sh \${PROJECT_VERSION} $tmp/r)' >>CMakeLists.txt"
	reaching_out=$commit
	# The verifier's clone is another user's, as sudo finds it, when this
	# runs as root.
	if [ "$(id -u)" = 0 ]; then chown -R nobody "$tmp/clone"; fi
	# verify copies the release into TMPDIR, which the hostile build looks
	# for; a TMPDIR of the check's own keeps it from others' copies.
	mkdir "$tmp/tmpdir"
	TMPDIR=$tmp/tmpdir
	export TMPDIR
	# hostile EDIT: $tmp/r, the good release changed by the shell
	# commands EDIT, run in it, its sums made again and signed
	hostile() {
		rm -rf "$tmp/r"
		cp -R "$tmp/good" "$tmp/r"
		(cd "$tmp/r" && eval "$1" && sha256sum -- included* >SHA256SUMS &&
			gpg -q --batch --yes --local-user hostile@included.invalid --armor \
				--detach-sign -o SHA256SUMS.asc SHA256SUMS)
	}
	keyring=$tmp/hostile@included.invalid.gpg
	# its tarball, with a line added to included.cpp
	mkdir "$tmp/source"
	tar xzf "$tmp/good/included-$VERSION.tar.gz" -C "$tmp/source"
	echo '// a line of no commit' >>"$tmp/source/included-$VERSION/included.cpp"
	(cd "$tmp/source" && tar cf "$tmp/changed.tar" "included-$VERSION")
	gzip -9n "$tmp/changed.tar"
	hostile "cp '$tmp/changed.tar.gz' included-$VERSION.tar.gz"
	unverified '    included.cpp' --keyring "$keyring" "$tmp/r"
	grep -x "included-$VERSION.tar.gz: not commit [0-9a-f]*; it differs in:" "$tmp/verify"
	# its tarball, with a file added in a directory that its owner cannot
	# read, as verify's user, not root, who reads it all the same
	rm -rf "$tmp/source/included-$VERSION" "$tmp/changed.tar.gz"
	tar xzf "$tmp/good/included-$VERSION.tar.gz" -C "$tmp/source"
	mkdir "$tmp/source/included-$VERSION/hidden"
	echo 'message(FATAL_ERROR planted)' >"$tmp/source/included-$VERSION/hidden/planted.cmake"
	chmod 0311 "$tmp/source/included-$VERSION/hidden"
	(cd "$tmp/source" && tar cf "$tmp/changed.tar" "included-$VERSION")
	gzip -9n "$tmp/changed.tar"
	hostile "cp '$tmp/changed.tar.gz' included-$VERSION.tar.gz"
	if [ "$(id -u)" = 0 ]; then
		chmod 755 "$tmp" && chmod 1777 "$tmp/tmpdir"
		verifying_as='runuser -u nobody --'
	fi
	unverified '    hidden/planted.cmake' --keyring "$keyring" "$tmp/r"
	verifying_as=
	# its record, naming no commit, or one that the clone lacks
	hostile "sed -i '/^Git-Commit: /d' $record"
	unverified "$record: names no commit" --keyring "$keyring" "$tmp/r"
	none=$(printf '%040d' 0)
	hostile "sed -i 's/^Git-Commit: .*/Git-Commit: $none/' $record"
	unverified "has no commit $none" --keyring "$keyring" "$tmp/r"
	! grep rebuilding "$tmp/verify" || fail "rebuilt"
	# its commit's, whose builds.txt names a preset that is shell code
	hostile "cp '$tmp/shell-preset.tar.gz' included-$VERSION.tar.gz &&
		sed -i 's/^Git-Commit: .*/Git-Commit: $shell_preset/' $record"
	unverified "tools/builds.txt names a preset" --keyring "$keyring" "$tmp/r"
	grep -x "included-$VERSION.tar.gz: commit $shell_preset" "$tmp/verify"
	[ ! -e "$tmp/ran" ] || fail "the release's code ran"
	# its commit's, whose build reaches out, and the .deb changed
	hostile "cp '$tmp/reaching-out.tar.gz' included-$VERSION.tar.gz &&
		sed -i 's/^Git-Commit: .*/Git-Commit: $reaching_out/' $record &&
		flip included_${VERSION}_amd64.deb"
	unverified "included_${VERSION}_amd64.deb: the build wrote it, and not as a regular file" \
		--keyring "$keyring" "$tmp/r"
	left=$(pgrep -f left-running-by-the-build || :)
	[ -z "$left" ] || fail "the build left processes running: $left"
	grep -F -- "--help: the build wrote it, and it is not a release's file" "$tmp/verify"
	[ ! -e /dev/shm/included-left-by-the-build ] || fail "the build wrote in this machine's /dev/shm"
	! grep -F may-gain-privileges "$tmp/verify" || fail "a set-user-ID program would give the build privileges"
	# its record, naming another archive, and the .deb changed
	hostile "sed -i 's|^Build-Sources:\$|&\\n deb http://deb.debian.org/debian bookworm-backports main|' $record &&
		flip included_${VERSION}_amd64.deb"
	unverified "$record: differs" --keyring "$keyring" "$tmp/r"
	grep -F 'bookworm-backports' "$tmp/verify"
	grep -x "included_${VERSION}_amd64.deb: differs" "$tmp/verify"
	grep -F -- '--- ./included_' "$tmp/verify" ;;
apt-install)	# the release, published by tools/publish.sh and served over HTTP, installs as README says in clean Debian 12 and 13 roots made by mmdebstrap, where apt update warns of nothing: each .deb from the repository, its architecture added, runs (under qemu for another processor) and is removed without a trace, in Debian 12 but riscv64's, which Debian 12 lacks, in Debian 13; the amd64 one in both, and from its file too; its Depends is what dpkg-shlibdeps finds there; it uses the network and root, so runs only as root with CI=true or INCLUDED_NETWORK=yes
	online
	made
	native=$(dpkg --print-architecture)
	for deb in "$release"/*.deb; do
		arch=$(dpkg-deb -f "$deb" Architecture)
		[ "$arch" = "$native" ] || emulator "$arch"
	done
	throwaway archive@included.invalid
	cp -R "$release" "$tmp/release"
	publish "$tmp/repo" "$tmp/release" archive@included.invalid
	serve "$tmp/repo"
	roots bookworm trixie
	for suite in bookworm trixie; do
		readme "$tmp/$suite" 'With apt,'
		grep -E '^(Get|Hit):[0-9]+ http://127\.0\.0\.1' "$tmp/apt.log"
		echo "installed: included $(dpkg-query --admindir="$tmp/$suite/var/lib/dpkg" -W -f '${Version}' included)"
		chroot "$tmp/$suite" apt-get purge included >"$tmp/log" 2>&1 || { cat "$tmp/log"; fail "not removed"; }
		cycle "$tmp/$suite" "$release/included_${VERSION}_$native.deb" repository
	done
	cycle "$tmp/trixie" "$release/included_${VERSION}_$native.deb"
	for deb in "$release"/*.deb; do
		arch=$(dpkg-deb -f "$deb" Architecture)
		case $arch in "$native") continue ;; riscv64) suite=trixie ;; *) suite=bookworm ;; esac
		chroot "$tmp/$suite" dpkg --add-architecture "$arch"
		chroot "$tmp/$suite" apt-get update >"$tmp/apt.log" 2>&1 || { cat "$tmp/apt.log"; fail "no update"; }
		! warned "$tmp/apt.log" || fail "apt warned"
		cycle "$tmp/$suite" "$deb" repository
	done ;;
apt-upgrade)	# a later version, built from a clone with the version bumped and published into the same repository, comes with apt upgrade in a clean Debian 12 root, and the earlier one installs again by its version
	online
	made
	need git git
	throwaway archive@included.invalid
	cp -R "$release" "$tmp/release"
	publish "$tmp/repo" "$tmp/release" archive@included.invalid
	serve "$tmp/repo"
	roots bookworm
	root=$tmp/bookworm
	readme "$root" 'With apt,'
	installed() { dpkg-query --admindir="$root/var/lib/dpkg" -W -f '${Version}' included; }
	[ "$(installed)" = "$VERSION" ] || fail "installed $(installed), not $VERSION"
	# the later version: its amd64 .deb, from a clone that says so
	later=$VERSION.1
	git clone -q "$SOURCE_DIR" "$tmp/clone"
	cd "$tmp/clone"
	sed -i "s/^project(included VERSION $VERSION\$/project(included VERSION $later/" CMakeLists.txt
	{ echo "included ($later) unstable; urgency=medium"; echo; echo '  * A later version.'
		echo; echo " -- The included developers <developers@included.invalid>  $(date -R)"
		echo; cat NEWS; } >NEWS.new
	mv NEWS.new NEWS
	if ! { "$CMAKE" --preset default -DBUILD_TESTING=OFF && "$CMAKE" --build --preset default --target package
	} >"$tmp/log" 2>&1; then
		cat "$tmp/log"
		fail "the later version is not packaged"
	fi
	mkdir "$tmp/later"
	cp out/default/included_"${later}"_*.deb "$tmp/later"
	(cd "$tmp/later" && sha256sum ./*.deb | sed 's|  \./|  |' >SHA256SUMS)
	publish "$tmp/repo" "$tmp/later" archive@included.invalid
	set -- chroot "$root" apt-get
	{ "$@" update && "$@" upgrade; } >"$tmp/log" 2>&1 || { cat "$tmp/log"; fail "no upgrade"; }
	echo "apt-get update && apt-get upgrade: included $(installed)"
	[ "$(installed)" = "$later" ] || fail "not upgraded to $later"
	[ "$(chroot "$root" included)" = 25 ] || fail "$later does not write 25"
	"$@" install --allow-downgrades "included=$VERSION" >"$tmp/log" 2>&1 || { cat "$tmp/log"; fail "$VERSION not installed"; }
	echo "apt-get install included=$VERSION: included $(installed)"
	[ "$(installed)" = "$VERSION" ] || fail "$VERSION not installed again" ;;
apt-refusals)	# apt update fails, in clean Debian 12 and 13 roots set up as README says, for the repository once an index was changed, once its Release file was signed again by another key, and once signed by a key after it expired; and it warns, which the apt checks see in the forms of both, of a Release file that names another suite
	online
	made
	throwaway archive@included.invalid
	throwaway other@included.invalid
	expiring
	cp -R "$release" "$tmp/release"
	publish "$tmp/good" "$tmp/release" archive@included.invalid
	# case NAME: serve a copy of the good repository, as NAME changes it
	case_() {
		rm -rf "$tmp/served"
		cp -R "$tmp/good" "$tmp/served"
		dists=$tmp/served/dists/stable
		case $1 in
		good) ;;
		changed-index)
			sed -i 's/^Priority: optional$/Priority: important/' "$dists/main/binary-amd64/Packages"
			gzip -9nc "$dists/main/binary-amd64/Packages" >"$dists/main/binary-amd64/Packages.gz" ;;
		other-suite | other-key | expired-key)
			signer=archive@included.invalid
			case $1 in
			other-suite) sed -i 's/^\(Suite\|Codename\): stable$/\1: testing/' "$dists/Release" ;;
			other-key) signer=other@included.invalid ;;
			expired-key) signer=expiring@included.invalid ;;
			esac
			set -- --batch --yes --digest-algo SHA512 -u "$signer"
			if ! { gpg "$@" --clearsign -o "$dists/InRelease" "$dists/Release" &&
				gpg "$@" --armor --detach-sign -o "$dists/Release.gpg" "$dists/Release"; }; then
				fail "cannot sign"
			fi
			if [ "$signer" = expiring@included.invalid ]; then
				expire
				gpg --export expiring@included.invalid >"$tmp/expired.gpg"
			fi ;;
		esac
	}
	roots bookworm trixie
	case_ good
	serve "$tmp/served"
	for suite in bookworm trixie; do
		readme "$tmp/$suite" 'With apt,'
	done
	# each case, and what Debian 12's gpgv or 13's sqv says of it
	for case in 'changed-index:Hash Sum mismatch|unexpected size' \
		'other-key:NO_PUBKEY|Missing key' 'expired-key:EXPKEYSIG|Expired on' \
		'other-suite:Conflicting distribution'; do
		why=${case#*:} case=${case%%:*}
		case_ "$case"
		for suite in bookworm trixie; do
			root=$tmp/$suite
			# what the client holds: the expired key, for that case
			keys=$root/etc/apt/keyrings/included-archive-keyring.gpg
			cp "$tmp/good/included-archive-keyring.gpg" "$keys"
			[ "$case" != expired-key ] || cp "$tmp/expired.gpg" "$keys"
			rm -f "$root"/var/lib/apt/lists/127.0.0.1* "$root"/var/lib/apt/lists/partial/127.0.0.1*
			# as README updates, with apt, which Debian 13 has warn in a
			# form of its own
			status=0
			chroot "$root" apt update >"$tmp/log" 2>&1 || status=$?
			echo "$case, Debian $(cat "$root/etc/debian_version"): apt update: status $status:" \
				"$(warned "$tmp/log" | head -n 3 | tr '\n' ' ')"
			warned "$tmp/log" >/dev/null || { cat "$tmp/log"; fail "apt did not warn"; }
			# another suite is a warning alone
			[ "$case" = other-suite ] || [ "$status" != 0 ] || { cat "$tmp/log"; fail "apt took it"; }
			grep -Eq "$why" "$tmp/log" || { cat "$tmp/log"; fail "apt did not say: $why"; }
		done
	done ;;
apt-rotation)	# a repository signed by the old key and the new one, during a change of key, updates and installs with no warning in clean Debian 12 and 13 roots whose clients hold only the old key, or only the new
	online
	made
	throwaway old@included.invalid
	throwaway new@included.invalid
	gpg --export old@included.invalid >"$tmp/old.gpg"
	gpg --export new@included.invalid >"$tmp/new.gpg"
	cp -R "$release" "$tmp/release"
	publish "$tmp/repo" "$tmp/release" old@included.invalid new@included.invalid
	serve "$tmp/repo"
	roots bookworm trixie
	for suite in bookworm trixie; do
		root=$tmp/$suite
		readme "$root" 'With apt,'
		for key in old new; do
			cp "$tmp/$key.gpg" "$root/etc/apt/keyrings/included-archive-keyring.gpg"
			rm -f "$root"/var/lib/apt/lists/127.0.0.1* "$root"/var/lib/apt/lists/partial/127.0.0.1*
			chroot "$root" apt-get update >"$tmp/log" 2>&1 || { cat "$tmp/log"; fail "$key key: no update"; }
			! warned "$tmp/log" || fail "apt warned"
			chroot "$root" apt-get install --reinstall included >"$tmp/log" 2>&1 ||
				{ cat "$tmp/log"; fail "$key key: not installed"; }
			echo "Debian $(cat "$root/etc/debian_version"), only the $key key: updated, installed, writes $(chroot "$root" included)"
		done
	done ;;
publish-refusals) # publishing refuses, saying why, and leaves the repository as it was: a version it has, a release whose SHA256SUMS does not hold, is signed by another key or does not list a .deb, even one whose name matches a listed one as a pattern, a .deb not named after its version, a repository given by a symbolic link or that is a file, a KEY that names several keys, a key bound by SHA-1, a key that has expired, which cannot sign, a repository whose pool holds a package its signed indices do not list or a changed one, whose index was changed, whose InRelease another key signed, or that holds a file beside its pool, a .deb changed as it is copied, and an interrupt between the moves that put the new repository in place; then it takes a later version signed by its key and a key that signs with a subkey, under umask 077, keeps the earlier, linked, makes every file readable by all, keeps each index by its hash with the last publication's, and holds the key as OpenPGP packets, not a keybox, and armoured
	made
	need gpg gnupg
	throwaway archive@included.invalid
	throwaway other@included.invalid
	cp -R "$release" "$tmp/release"
	publish "$tmp/repo" "$tmp/release" archive@included.invalid
	# later: a release of a later version, its amd64 .deb repacked so
	mkdir "$tmp/later" "$tmp/deb"
	dpkg-deb -R "$release/included_${VERSION}_amd64.deb" "$tmp/deb"
	sed -i "s/^Version: .*/Version: $VERSION.1/" "$tmp/deb/DEBIAN/control"
	dpkg-deb -b "$tmp/deb" "$tmp/later/included_$VERSION.1_amd64.deb" >/dev/null
	# in sha256sum's binary mode, which the check of its sums takes
	(cd "$tmp/later" && sha256sum -b ./*.deb | sed 's| \*\./| *|' >SHA256SUMS)
	gpg --batch -u archive@included.invalid --armor --detach-sign "$tmp/later/SHA256SUMS"
	snapshot() { (cd "$tmp/repo" && find . -type f -exec sha256sum {} + | sort); }
	snapshot >"$tmp/before"
	# refuse WANT ARG...: tools/publish.sh ARG... REPO fails, saying
	# WANT, and REPO and its directory are as they were
	refuse() {
		want=$1
		shift
		status=0
		sh "$SOURCE_DIR/tools/publish.sh" "$@" >"$tmp/log" 2>&1 || status=$?
		echo "publish.sh $*: status $status: $(cat "$tmp/log")"
		[ "$status" != 0 ] || fail "published"
		grep -qF -- "$want" "$tmp/log" || fail "did not say: $want"
		snapshot | diff "$tmp/before" - || fail "the repository changed"
		for left in "$tmp"/.publishing*; do
			[ ! -e "$left" ] || fail "left its work behind: $left"
		done
	}
	refuse "already has version $VERSION" --sign archive@included.invalid "$tmp/repo" "$tmp/release"
	cp -R "$tmp/later" "$tmp/changed"
	flip "$tmp/changed/included_$VERSION.1_amd64.deb"
	refuse 'SHA256SUMS does not hold' --sign archive@included.invalid "$tmp/repo" "$tmp/changed"
	refuse 'is not signed by' --sign other@included.invalid "$tmp/repo" "$tmp/later"
	# a .deb that SHA256SUMS does not list, though as a pattern its name
	# matches one it lists, and one not named after its version, whose
	# release is signed
	cp -R "$tmp/later" "$tmp/unlisted"
	cp "$tmp/later/included_$VERSION.1_amd64.deb" "$tmp/unlisted/included_$VERSION.1_amd6..deb"
	refuse "SHA256SUMS does not list included_$VERSION.1_amd6..deb" \
		--sign archive@included.invalid "$tmp/repo" "$tmp/unlisted"
	mkdir "$tmp/misnamed"
	cp "$tmp/later/included_$VERSION.1_amd64.deb" "$tmp/misnamed/included_$VERSION.2_amd64.deb"
	(cd "$tmp/misnamed" && sha256sum ./*.deb | sed 's|  \./|  |' >SHA256SUMS)
	gpg --batch -u archive@included.invalid --armor --detach-sign "$tmp/misnamed/SHA256SUMS"
	refuse 'is not named after its version and architecture' \
		--sign archive@included.invalid "$tmp/repo" "$tmp/misnamed"
	# a repository given by a link, which would be changed in place, one
	# that is a file, and a KEY that names more than one key
	ln -s "$tmp/repo" "$tmp/link"
	refuse 'is a symbolic link' --sign archive@included.invalid "$tmp/link/" "$tmp/later"
	: >"$tmp/file"
	refuse 'is not a directory' --sign archive@included.invalid "$tmp/file" "$tmp/later"
	refuse 'must name one public key' --sign included.invalid "$tmp/repo" "$tmp/later"
	gpg --batch --passphrase '' --cert-digest-algo SHA1 \
		--quick-gen-key sha1@included.invalid rsa2048 sign never 2>/dev/null
	refuse 'SHA-1' --sign sha1@included.invalid "$tmp/repo" "$tmp/later"
	expiring
	gpg --batch --yes -u expiring@included.invalid --armor --detach-sign "$tmp/later/SHA256SUMS"
	expire
	refuse 'cannot sign' --sign archive@included.invalid --sign expiring@included.invalid \
		"$tmp/repo" "$tmp/later"
	gpg --batch --yes -u archive@included.invalid --armor --detach-sign "$tmp/later/SHA256SUMS"
	# a repository changed by whoever can write it: a package of another
	# name planted in its pool, a package or an index changed, its
	# InRelease signed by another key, a file beside the pool
	cp -a "$tmp/repo" "$tmp/published"
	mkdir "$tmp/planted"
	dpkg-deb -R "$release/included_${VERSION}_amd64.deb" "$tmp/planted"
	sed -i 's/^Package: .*/Package: coreutils/; s/^Version: .*/Version: 99/' "$tmp/planted/DEBIAN/control"
	# tampered EDIT WANT: publishing into the repository changed by the
	# shell commands EDIT, run in it, fails, saying WANT, and changes
	# nothing
	tampered() {
		rm -rf "$tmp/repo"
		cp -a "$tmp/published" "$tmp/repo"
		(cd "$tmp/repo" && eval "$1")
		snapshot >"$tmp/before"
		refuse "$2" --sign archive@included.invalid "$tmp/repo" "$tmp/later"
	}
	pool=pool/main/i/included
	tampered "mkdir -p pool/main/c/coreutils &&
		dpkg-deb -b '$tmp/planted' pool/main/c/coreutils/coreutils_99_amd64.deb >/dev/null" \
		'pool holds what its signed indices do not list: pool/main/c/coreutils/coreutils_99_amd64.deb'
	tampered "flip $pool/included_${VERSION}_amd64.deb" \
		"$pool/included_${VERSION}_amd64.deb is not what its indices list"
	tampered "sed -i 's/^Priority: optional\$/Priority: important/' dists/stable/main/binary-amd64/Packages" \
		'dists/stable/main/binary-amd64/Packages is not what'
	tampered 'gpg --batch --yes -u other@included.invalid --clearsign -o dists/stable/InRelease dists/stable/Release' \
		'InRelease is not signed by'
	tampered 'echo 25 >index.html' 'holds index.html, which publish.sh does not make'
	rm -rf "$tmp/repo"
	cp -a "$tmp/published" "$tmp/repo"
	snapshot >"$tmp/before"
	# DIR's .deb changed while it is copied, after it would have been
	# checked where it lay
	mkdir "$tmp/fake"
	cp -R "$tmp/later" "$tmp/racing"
	cat >"$tmp/fake/cp" <<-EOF
		#!/bin/sh
		for arg; do
			case \$arg in
			$tmp/racing/*.deb) [ -e "$tmp/raced" ] || { : >"$tmp/raced"; printf x >>"\$arg"; } ;;
			esac
		done
		exec "$(command -v cp)" "\$@"
	EOF
	chmod 755 "$tmp/fake/cp"
	PATH="$tmp/fake:$PATH" refuse 'SHA256SUMS does not hold' \
		--sign archive@included.invalid "$tmp/repo" "$tmp/racing"
	rm "$tmp/fake/cp"
	# interrupted between its two moves, as the old repository has gone
	# aside, by an mv that then interrupts it
	# shellcheck disable=SC2016 # the fake's own
	printf '#!/bin/sh\n"%s" "$@" || exit\ncase $2 in */old) kill -INT $PPID ;; esac\n' \
		"$(command -v mv)" >"$tmp/fake/mv"
	chmod 755 "$tmp/fake/mv"
	PATH="$tmp/fake:$PATH" refuse interrupted --sign archive@included.invalid "$tmp/repo" "$tmp/later"
	rm "$tmp/fake/mv"
	# and the repository takes the later version, from a key that signs
	# with a subkey, under umask 077, the .deb readable by its owner alone
	gpg --batch --passphrase '' --quick-gen-key subkey@included.invalid ed25519 cert never 2>/dev/null
	gpg --batch --passphrase '' --quick-add-key \
		"$(gpg --with-colons --list-keys subkey@included.invalid | awk -F: '/^fpr/ { print $10; exit }')" \
		ed25519 sign never 2>/dev/null
	gpg --batch --yes -u subkey@included.invalid --armor --detach-sign "$tmp/later/SHA256SUMS"
	chmod 600 "$tmp/later"/*.deb
	dists=$tmp/repo/dists/stable
	earlier=$(stat -c %i "$tmp/repo/$pool/included_${VERSION}_amd64.deb")
	index=$(sha256sum <"$dists/main/binary-amd64/Packages" | cut -d ' ' -f 1)
	# The earlier .deb is changed in REPO once it was checked, as it is
	# indexed: the index lists it as it was checked.
	cat >"$tmp/fake/apt-ftparchive" <<-EOF
		#!/bin/sh
		[ -e "$tmp/indexing" ] || { : >"$tmp/indexing"
			printf x | dd of="$tmp/repo/$pool/included_${VERSION}_amd64.deb" bs=1 seek=999 conv=notrunc 2>/dev/null; }
		exec "$(command -v apt-ftparchive)" "\$@"
	EOF
	chmod 755 "$tmp/fake/apt-ftparchive"
	(umask 077 && PATH="$tmp/fake:$PATH" sh "$SOURCE_DIR/tools/publish.sh" \
		--sign archive@included.invalid --sign subkey@included.invalid "$tmp/repo" "$tmp/later")
	[ -e "$tmp/indexing" ] || fail "apt-ftparchive was not run"
	sha256sum <"$release/included_${VERSION}_amd64.deb" | cut -d ' ' -f 1 >"$tmp/sum"
	listed=$(awk -v f="$pool/included_${VERSION}_amd64.deb" -v RS= '$0 ~ "\nFilename: " f "\n" {
		sub(/.*\nSHA256: /, ""); sub(/\n.*/, ""); print }' "$dists/main/binary-amd64/Packages")
	echo "the earlier .deb, as indexed: $listed"
	[ "$listed" = "$(cat "$tmp/sum")" ] || fail "the index lists the earlier .deb as it was changed"
	# the earlier .deb linked, not copied; each index also by its hash,
	# and the last publication's
	[ "$(stat -c %i "$tmp/repo/$pool/included_${VERSION}_amd64.deb")" = "$earlier" ] ||
		fail "the earlier .deb was copied"
	grep -x 'Acquire-By-Hash: yes' "$dists/Release"
	awk '/^[^ ]/ { on = $1 == "SHA256:" } on && /^ / { print $1, $3 }' "$dists/Release" |
		while read -r sum path; do
			cmp "$dists/$path" "$dists/${path%/*}/by-hash/SHA256/$sum" || exit
		done
	ls "$dists/main/binary-amd64/by-hash/SHA256/$index"
	ls "$tmp/repo/pool/main/i/included/included_${VERSION}_amd64.deb" \
		"$tmp/repo/pool/main/i/included/included_$VERSION.1_amd64.deb"
	unreadable=$(find "$tmp/repo" ! -perm -o+r)
	[ -z "$unreadable" ] || fail "not readable by all: $unreadable"
	# whose keyring is OpenPGP packets, not a keybox, and its .asc the same
	keys=$tmp/repo/included-archive-keyring
	gpg --list-packets "$keys.gpg" >"$tmp/packets" 2>&1 || true
	grep -m 1 '^:' "$tmp/packets" | grep -x ':public key packet:' ||
		{ head -n 5 "$tmp/packets"; fail "the keyring is not OpenPGP packets"; }
	gpg --dearmor <"$keys.asc" | cmp - "$keys.gpg" ;;
esac

# SPDX-License-Identifier: MIT
# shellcheck shell=sh disable=SC2154,SC2164 # tmp, name, set -e: tests/checks.sh's
# The linters and the manual.

check_format() { # clang-format has nothing to change in the C++ sources
	need clang-format clang-format
	cd "$SOURCE_DIR"
	clang-format --dry-run --Werror ./*.cpp tests/*.cpp
}
check_clang_tidy() { # clang-tidy finds nothing in the C++ sources
	need clang-tidy clang-tidy
	cd "$SOURCE_DIR"
	clang-tidy --quiet -p "$BUILD_DIR" ./*.cpp tests/*.cpp
}
check_cppcheck() { # cppcheck finds nothing in the C++ sources
	need cppcheck cppcheck
	cd "$SOURCE_DIR"
	# Its own knowledge of the standard library stands in for the headers.
	cppcheck --enable=all --error-exitcode=1 --suppress=missingIncludeSystem \
		--std=c++17 --quiet ./*.cpp tests/*.cpp
}
check_shellcheck() { # the shell scripts: shellcheck finds nothing in them
	need shellcheck shellcheck
	cd "$SOURCE_DIR"
	shellcheck -x .ci/run ./*/*.sh tests/checks/*.sh tests/cases/*.sh
}
check_manual() { # groff has no warning about the manual, which gives this version and the date of its NEWS entry
	need groff groff-base
	groff -man -ww -z "$BUILD_DIR/included.1" 2>"$tmp/warnings"
	if grep . "$tmp/warnings"; then fail "groff warns"; fi
	grep -x ".TH INCLUDED 1 $DATE \"included $VERSION\" .*" "$BUILD_DIR/included.1"
	# The build read DATE from NEWS, or from SOURCE_DATE_EPOCH; written
	# back in NEWS's form, it is that day.
	if [ -z "${SOURCE_DATE_EPOCH-}" ]; then
		day=$(LC_ALL=C date -u -d "$DATE" '+%a, %d %b %Y')
		sed -n '/^ -- /{p;q}' "$SOURCE_DIR/NEWS" | grep -F ">  $day " ||
			fail "$DATE is not the day of the NEWS entry"
	else
		[ "$DATE" = "$(date -u -d "@$SOURCE_DATE_EPOCH" +%F)" ] ||
			fail "$DATE is not SOURCE_DATE_EPOCH's day"
	fi
}

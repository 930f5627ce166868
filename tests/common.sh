# SPDX-License-Identifier: MIT
# What tests/cases.sh and tests/checks.sh share: definitions, each a shell
# function whose first line gives its name and what it shows, listed from
# the files that hold them; and the way one reports itself skipped.
# shellcheck shell=sh

# definitions PREFIX FILE...: the definitions in each FILE, one a line:
# NAME, a tab, the FILE's name without its directory and .sh, a tab, and
# the description.  A definition begins its line as
#
#	PREFIX_NAME() { # what it shows
#
# and ends where the shell ends the function.  NAME is a-z, 0-9 and _,
# which stands for the - of the name it is listed by.  Any other line that
# defines PREFIX_something, indented, without a description or otherwise,
# is refused, naming its file and line, and so is a FILE that sh cannot
# parse: nothing is left out of the list without a word.  Lines that end
# in a backslash are read with the next, as the shell reads them.
definitions() {
	prefix=$1
	shift
	for file; do
		sh -n "$file" || { echo "$file: sh cannot parse it" >&2; return 1; }
	done
	awk -v prefix="$prefix" '
	{
		where = FILENAME ":" FNR ": "
		while (/\\$/ && (getline next_line) > 0)
			$0 = substr($0, 1, length($0) - 1) next_line
	}
	$0 ~ "(^|[^A-Za-z0-9_])" prefix "_[A-Za-z0-9_]*[ \t]*\\(" {
		if ($0 !~ "^" prefix "_[a-z0-9]+(_[a-z0-9]+)*\\(\\) \\{ # [^ ]") {
			bad = where "a definition begins its line as " prefix \
				"_NAME() { # what it shows, NAME a-z, 0-9 and _"
			exit 1
		}
		name = substr($0, length(prefix) + 2)
		sub(/\(.*/, "", name)
		gsub(/_/, "-", name)
		if (name in seen) {
			bad = where "a second definition of " name ", after " seen[name]
			exit 1
		}
		seen[name] = where
		description = $0
		sub(/^[^#]*# /, "", description)
		group = FILENAME
		sub(/.*\//, "", group)
		sub(/\.sh$/, "", group)
		print name "\t" group "\t" description
		count++
	}
	END {
		if (bad == "" && !count)
			bad = "no definition of " prefix "_NAME in " ARGV[1]
		if (bad != "") {
			print bad | "cat >&2"
			exit 1
		}
	}' "$@"
}

# run_definition PREFIX NAME: run the function that defines NAME
run_definition() {
	"$1_$(echo "$2" | tr - _)"
}

# skip REASON: report $name as not checked here, and why, with the status
# CTest takes for skipped.  In CI (CI=true), only the skips that the build
# expects, in INCLUDED_EXPECTED_SKIPS, are taken; any other fails.
skip() {
	echo "skipped: $*"
	# shellcheck disable=SC2154 # the sourcing script sets name
	case " ${INCLUDED_EXPECTED_SKIPS-} " in
	*" $name "*) ;;
	*)	if [ "${CI-}" = true ]; then
			echo "$name is not expected to skip in this build"
			exit 1
		fi ;;
	esac
	exit 77
}

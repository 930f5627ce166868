# SPDX-License-Identifier: MIT
# What tests/cases.sh and tests/checks.sh share: a table of named arms in
# a case statement, each run alone, and the way one reports itself skipped.
# shellcheck shell=sh

# list SCRIPT: the names in SCRIPT's table, each with the comment on its
# first line, checked.  An arm begins a line; every other line of the table
# is indented, a comment, blank, part of the arm before the next ";;", or
# of a case statement within an arm.
list() {
	awk '
	/^case \$name in$/ { table = 1; arm = 1; next }
	/^esac$/ { table = 0 }
	!table || /^[ \t]*(#|$)/ { next }
	/^[ \t]+case .* in$/ { inner++ }
	/^[ \t]+esac/ { inner-- }
	inner { next }
	arm && /^[ \t]/ {
		bad = "line " NR ": a case must begin its line"
		exit
	}
	arm {
		name = $0
		sub(/\).*/, "", name)
		if (name !~ /^[a-z0-9][a-z0-9-]*$/) {
			bad = "\047" name "\047 cannot name a case: use a-z, 0-9 and -"
			exit
		}
		if (name in seen) {
			bad = "more than one case named " name
			exit
		}
		seen[name] = 1
		comment = $0
		if (!sub(/^[^#]*#[ \t]*/, "", comment))
			comment = ""
		print name "\t" comment
	}
	{ arm = /;;[ \t]*$/ }
	END {
		if (bad != "") {
			print FILENAME ": " bad | "cat >&2"
			exit 1
		}
	}' "$1"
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

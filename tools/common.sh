# SPDX-License-Identifier: MIT
# shellcheck shell=sh
# What the tools share, read by each with `.`.

# die MESSAGE...: say MESSAGE on standard error, after the tool's name,
# and exit with status 1
die() {
	echo "tools/${0##*/}: $*" >&2
	exit 1
}

# qemu_for CPU CROSS: the qemu-user program that runs programs of the
# processor CPU, as GNU names it, by the names that the cmake/cross.cmake
# CROSS gives where qemu's differ
qemu_for() {
	qemu=$(sed -n "s/^[[:space:]]*set(qemu_$1 \(.*\))$/\1/p" "$2")
	echo "qemu-${qemu:-$1}"
}

# unlike_commit TOP COMMIT TREE: the paths, one a line, where the directory
# TREE is not COMMIT of the git checkout TOP, file for file, each file's
# bytes and mode: a file missing, changed or not a plain file, or one that
# COMMIT does not hold.  Links are not followed.  Fails, saying nothing,
# when TOP has no COMMIT or TREE cannot be listed.  TOP may be another user's: it is trusted.
unlike_commit() {
	top=$1 commit=$2 tree=$3
	listed=$(mktemp)
	git -c safe.directory="$top" -C "$top" ls-tree -r --full-tree -z "$commit" \
		>"$listed" 2>/dev/null || { rm -f "$listed"; return 1; }
	tr '\0' '\n' <"$listed" | while read -r mode type blob path; do
		file=$tree/$path
		case $mode in
		100755)	[ -f "$file" ] && [ ! -L "$file" ] && [ -x "$file" ] ;;
		100644)	[ -f "$file" ] && [ ! -L "$file" ] && [ ! -x "$file" ] ;;
		*)	false ;;
		esac && [ "$type" = blob ] && [ "$(git -c safe.directory="$top" -C "$top" \
			hash-object --no-filters -- "$file")" = "$blob" ] || echo "$path"
	done
	tr '\0' '\n' <"$listed" | cut -f 2- | sort >"$listed.names"
	(cd "$tree" && find . ! -type d) >"$listed.found" || { rm -f "$listed" "$listed.names" "$listed.found"; return 1; }
	sed 's|^\./||' "$listed.found" | sort | comm -13 "$listed.names" -
	rm -f "$listed" "$listed.names" "$listed.found"
}

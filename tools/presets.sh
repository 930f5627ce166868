#!/bin/sh
# SPDX-License-Identifier: MIT
# Writes presets/cross.json and presets/deb.json from the platform table,
# tools/builds.txt: a configure, build, test and workflow preset for each
# of its static and deb builds, in its order, named as it names them, with
# its target triple, RPM architecture and description.  Run it after
# changing the table; the check presets-generated holds the files to what
# it writes.
#
# usage: tools/presets.sh [DIR]
#
# DIR: where to write the two files; presets/ unless given.
set -eu

tools=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=tools/common.sh
. "$tools/common.sh"
[ $# -le 1 ] || { echo "usage: tools/presets.sh [DIR]" >&2; exit 2; }
out=${1:-$tools/../presets}

# presets KIND BASE: the presets of the table's builds of KIND, which
# inherit BASE
presets() {
	builds "$tools/builds.txt" name kind triple rpm what | awk -v kind="$1" -v base="$2" '
	$2 != kind { next }
	{
		what = $0
		for (i = 1; i <= 4; i++) sub(/^[^ ]+ /, "", what)
		if ($1 !~ /^[a-z0-9-]+$/ || $3 !~ /^[a-z0-9_-]+$/ || $4 !~ /^[a-z0-9_-]+$/ || what ~ /["\\]/) {
			print "tools/builds.txt: " $1 ": a name, triple or description that a preset cannot take" | "cat >&2"
			exit 1
		}
		name[++n] = $1
		variables = "\"INCLUDED_TARGET\": \"" $3 "\""
		if ($4 != "-")
			variables = variables ",\n        \"INCLUDED_RPM_ARCH\": \"" $4 "\""
		configure[n] = "    { \"name\": \"" $1 "\", \"displayName\": \"" what "\", \"inherits\": \"" base "\",\n" \
			"      \"cacheVariables\": { " variables " } }"
	}
	END {
		print "{"
		print "  \"version\": 6,"
		print "  \"cmakeMinimumRequired\": { \"major\": 3, \"minor\": 25, \"patch\": 0 },"
		print "  \"include\": [ \"base.json\" ],"
		print "  \"configurePresets\": ["
		for (i = 1; i <= n; i++) print configure[i] (i < n ? "," : "")
		print "  ],"
		print "  \"buildPresets\": ["
		for (i = 1; i <= n; i++)
			print "    { \"name\": \"" name[i] "\", \"configurePreset\": \"" name[i] "\" }" (i < n ? "," : "")
		print "  ],"
		print "  \"testPresets\": ["
		for (i = 1; i <= n; i++)
			print "    { \"name\": \"" name[i] "\", \"inherits\": \"base-test\", \"configurePreset\": \"" \
				name[i] "\" }" (i < n ? "," : "")
		print "  ],"
		print "  \"workflowPresets\": ["
		for (i = 1; i <= n; i++)
			print "    { \"name\": \"" name[i] "\", \"steps\": [ { \"type\": \"configure\", \"name\": \"" \
				name[i] "\" },\n      { \"type\": \"build\", \"name\": \"" name[i] "\" }, " \
				"{ \"type\": \"test\", \"name\": \"" name[i] "\" } ] }" (i < n ? "," : "")
		print "  ]"
		print "}"
	}'
}

presets static base-cross >"$out/cross.json.new"
presets deb base-deb >"$out/deb.json.new"
mv "$out/cross.json.new" "$out/cross.json"
mv "$out/deb.json.new" "$out/deb.json"

# SPDX-License-Identifier: MIT
# shellcheck shell=sh
# What the tools share, read by each with `.`.

# die MESSAGE...: say MESSAGE on standard error, after the tool's name,
# and exit with status 1
die() {
	echo "tools/${0##*/}: $*" >&2
	exit 1
}

#!/bin/sh
# SPDX-License-Identifier: MIT
# Runs a Windows program under wine, in a wine prefix of its own beside the
# program, or at WINEPREFIX where that is set.  The prefix is made on first
# use, out of sight, and wine is left to finish settling it: its messages
# about it would otherwise reach the program's standard error.
#
# usage: cmake/wine.sh PROGRAM [ARG...]

WINEPREFIX=${WINEPREFIX:-$(cd "$(dirname "$1")" && pwd)/wine-prefix} || exit 1
WINEDEBUG=-all
export WINEPREFIX WINEDEBUG
# shellcheck disable=SC2016 # expanded by the inner shell
flock "$WINEPREFIX.lock" sh -c \
	'[ -d "$WINEPREFIX" ] || { wineboot --init && wineserver -w; }' \
	</dev/null >/dev/null 2>&1 || exit 1
exec wine "$@"

# SPDX-License-Identifier: MIT
# shellcheck shell=sh disable=SC2154,SC2034 # windows, emulator, via: tests/cases.sh's
# The cases of the program itself, each a function that tests/cases.sh
# runs once it has read every file here.

# The cases.  The reasons compared below are worded alike by glibc, musl
# and Windows' C runtime.
case_exact_bytes() { # the program writes 25, with no newline, and nothing on standard error
	run >out 2>err
	expect 0 25 ''
}
case_arguments() { # arguments, odd and many, change nothing
	# shellcheck disable=SC2046 # a thousand numbers, one argument each
	run '' - -- --help -n '%s' 'two words' "$(printf 'a\nb')" \
		$(awk 'BEGIN { for (i = 1; i <= 1000; i++) print i }') \
		>out 2>err
	expect 0 25 ''
}
case_stdout_pipe() { # the output reaches a reader through a pipe
	run 2>err | cat >out
	expect 0 25 ''
}
case_stdin_closed() { # a closed standard input changes nothing
	run <&- >out 2>err
	expect 0 25 ''
}
case_stdin_empty() { # an empty standard input changes nothing
	run </dev/null >out 2>err
	expect 0 25 ''
}
case_stdin_unread() { # standard input is left unread
	# The file offset is shared: whatever the program read, cat misses.
	printf 'data\n' >in
	{ run >out 2>err; cat >rest; } <in
	expect 0 25 '' && cmp in rest
}
case_repeated_runs() { # each run writes the same, and only that
	run >out 2>err; run >>out 2>>err; run >>out 2>>err
	expect 0 252525 ''
}
case_full_device() { # a write to a full device is reported, with status 1
	need_full_device
	run >/dev/full 2>err
	expect 1 - 'included: write error: No space left on device'
}
case_unbuffered_full_device() { # a write that fails inside printf, unbuffered, not at the flush, is reported
	need_full_device
	need_preload
	via=unbuffered
	run >/dev/full 2>err
	expect 1 - 'included: write error: No space left on device'
}
case_closed_stdout() { # a closed standard output is reported, with status 1
	run >&- 2>err
	expect 1 - 'included: write error: Bad file descriptor'
}
case_broken_pipe() { # with SIGPIPE ignored, a reader gone is reported, with status 1
	via=ignore_sigpipe
	closed_pipe run 2>err
	if $windows; then # the C runtime's word for a broken pipe
		expect 1 - 'included: write error: Invalid argument'
	else
		expect 1 - 'included: write error: Broken pipe'
	fi
}
case_sigpipe_default() { # with SIGPIPE's default action, a reader gone kills the program, silently
	if $windows; then # no SIGPIPE: the write fails as when ignored
		closed_pipe run 2>err
		expect 1 - 'included: write error: Invalid argument'
	else # killed by SIGPIPE: the shell's status is 128 + 13
		need_default_sigpipe
		closed_pipe run 2>err
		expect 141 - ''
	fi
}


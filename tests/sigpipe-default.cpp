/* SPDX-License-Identifier: MIT */
/*
 * sigpipe-default - run a command with SIGPIPE's default action, unblocked
 *
 * A shell started with SIGPIPE ignored cannot give its commands the default
 * action back, nor unblock a signal its parent blocked; the tests use this
 * to know what the program starts with.
 *
 * usage: sigpipe-default COMMAND [ARG...]
 */

#include <signal.h>
#include <stdio.h>
#include <unistd.h>

int main(int argc, char *argv[])
{
	if (argc < 2) {
		(void)fputs("usage: sigpipe-default COMMAND [ARG...]\n",
			    stderr);
		return 2;
	}
	sigset_t pipe;
	if (sigemptyset(&pipe) != 0 || sigaddset(&pipe, SIGPIPE) != 0 ||
	    sigprocmask(SIG_UNBLOCK, &pipe, nullptr) != 0 ||
	    signal(SIGPIPE, SIG_DFL) == SIG_ERR) {
		perror("sigpipe-default: SIGPIPE");
		return 126;
	}
	(void)execvp(argv[1], argv + 1);
	perror(argv[1]);
	return 127;
}

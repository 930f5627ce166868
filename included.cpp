/* SPDX-License-Identifier: MIT */
/*
 * included - write the number 25 to standard output
 *
 * Arguments are ignored and nothing is read.  If the output cannot be
 * written, say why on standard error and exit 1.
 */

/* The C headers, not <cstdio>: the musl build has no C++ standard library. */
#include <errno.h>
#include <stdio.h>
#include <string.h>

int main()
{
	int number = 25;

	errno = 0;
	(void)printf("%d", number); /* checked once, below */

	/*
	 * errno is read straight after the call that failed: printf itself
	 * when standard output is unbuffered, else the flush or the close.
	 */
	if (ferror(stdout) != 0 || fflush(stdout) != 0 || fclose(stdout) != 0) {
		if (errno != 0) {
			(void)fprintf(stderr, "included: write error: %s\n",
				      strerror(errno));
		} else {
			(void)fputs("included: write error\n", stderr);
		}
		return 1;
	}
	return 0;
}

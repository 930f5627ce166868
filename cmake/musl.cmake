# SPDX-License-Identifier: MIT
# Compile with musl's gcc wrapper, C++ included: the wrapper puts musl's
# headers and libraries in place of the system's, and links no C++ standard
# library, which the program does not use.
find_program(CMAKE_CXX_COMPILER musl-gcc)
if(NOT CMAKE_CXX_COMPILER)
	message(FATAL_ERROR "No musl-gcc: install musl-tools")
endif()

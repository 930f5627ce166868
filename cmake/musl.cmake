# SPDX-License-Identifier: MIT
# Compile with musl's gcc wrapper, C++ included: the wrapper puts musl's
# headers and libraries in place of the system's, and links no C++ standard
# library, which the program does not use.
set(CMAKE_CXX_COMPILER musl-gcc)

# SPDX-License-Identifier: MIT
# Cross-compile with Debian's GNU toolchain for the target triple
# INCLUDED_TARGET, such as aarch64-linux-gnu or x86_64-w64-mingw32, and run
# the tests through an emulator: qemu-user for Linux, wine for Windows.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES INCLUDED_TARGET)
string(REGEX MATCH "^[^-]+" CMAKE_SYSTEM_PROCESSOR "${INCLUDED_TARGET}")
if(INCLUDED_TARGET MATCHES "mingw32$")
	set(CMAKE_SYSTEM_NAME Windows)
	set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/wine.sh)
else()
	set(CMAKE_SYSTEM_NAME Linux)
	set(CMAKE_CROSSCOMPILING_EMULATOR qemu-${CMAKE_SYSTEM_PROCESSOR})
endif()
set(CMAKE_CXX_COMPILER ${INCLUDED_TARGET}-g++)

# SPDX-License-Identifier: MIT
#
# How the program is linked, and the protections it is built with.
#
# The optimised build types get the hardening that distributions build
# with; a packager's own build type (None) gets the packager's flags alone.
# Windows keeps its linker's defaults: ASLR, high-entropy ASLR and NX.

if(INCLUDED_STATIC AND NOT WIN32)
	# Static and position-independent, where the toolchain has its own
	# start files for that.  Elsewhere -static-pie may still link, but
	# into a program that needs a loader (a .interp section), so the link
	# is tried and its result looked at.
	if(NOT DEFINED INCLUDED_STATIC_PIE)
		set(check ${CMAKE_BINARY_DIR}/CMakeFiles/static-pie)
		try_compile(linked ${check} SOURCES ${PROJECT_SOURCE_DIR}/included.cpp
			LINK_OPTIONS -static-pie COPY_FILE ${check}/program)
		set(loader)
		if(linked)
			file(STRINGS ${check}/program loader REGEX "^\\.interp$")
		endif()
		if(linked AND NOT loader)
			set(INCLUDED_STATIC_PIE ON CACHE INTERNAL "")
		else()
			set(INCLUDED_STATIC_PIE OFF CACHE INTERNAL "")
		endif()
		message(STATUS "Static PIE: ${INCLUDED_STATIC_PIE}")
	endif()
	if(INCLUDED_STATIC_PIE)
		target_compile_options(included PRIVATE -fPIE)
		target_link_options(included PRIVATE -static-pie)
	else()
		target_link_options(included PRIVATE -static)
	endif()
elseif(INCLUDED_STATIC)
	target_link_options(included PRIVATE -static)
endif()

if(NOT WIN32)
	set(hardened $<CONFIG:Release,RelWithDebInfo,MinSizeRel>)
	# Undefined first, so that a definition in CXXFLAGS does not clash.
	target_compile_options(included PRIVATE "$<${hardened}:-U_FORTIFY_SOURCE;\
-D_FORTIFY_SOURCE=2;-fstack-protector-strong;-fstack-clash-protection>")
	if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|i[3-6]86)$")
		target_compile_options(included PRIVATE $<${hardened}:-fcf-protection>)
	endif()
	target_link_options(included PRIVATE "$<${hardened}:LINKER:-z,relro,-z,now>")
endif()

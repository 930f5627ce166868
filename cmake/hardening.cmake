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
elseif(NOT WIN32)
	# A dynamic program is position-independent, where the toolchain can
	# link one.
	include(CheckPIESupported)
	check_pie_supported()
	set_target_properties(included PROPERTIES POSITION_INDEPENDENT_CODE ON)
endif()

# Each protection is added where the compiler or linker takes it; the
# protections added are listed in INCLUDED_PROTECTIONS for the tests.
set(INCLUDED_PROTECTIONS)
if(NOT WIN32)
	include(CheckCompilerFlag)
	include(CheckLinkerFlag)
	set(hardened $<CONFIG:Release,RelWithDebInfo,MinSizeRel>)
	# A packager's own _FORTIFY_SOURCE, at whatever level, is left alone;
	# otherwise one the compiler defines itself is replaced.  Every
	# compiler takes -U and -D, which need no trial.
	if(NOT CMAKE_CXX_FLAGS MATCHES "_FORTIFY_SOURCE")
		set(fortify -U_FORTIFY_SOURCE -D_FORTIFY_SOURCE=2)
		target_compile_options(included PRIVATE $<${hardened}:${fortify}>)
		list(APPEND INCLUDED_PROTECTIONS ${fortify})
	endif()
	foreach(flag -fstack-protector-strong -fstack-clash-protection -fcf-protection)
		string(MAKE_C_IDENTIFIER "INCLUDED_CXX${flag}" takes)
		check_compiler_flag(CXX ${flag} ${takes})
		if(${takes})
			target_compile_options(included PRIVATE $<${hardened}:${flag}>)
			list(APPEND INCLUDED_PROTECTIONS ${flag})
		endif()
	endforeach()
	check_linker_flag(CXX LINKER:-z,relro,-z,now INCLUDED_LD_RELRO_NOW)
	if(INCLUDED_LD_RELRO_NOW)
		target_link_options(included PRIVATE "$<${hardened}:LINKER:-z,relro,-z,now>")
		list(APPEND INCLUDED_PROTECTIONS -Wl,-z,relro,-z,now)
	endif()
endif()

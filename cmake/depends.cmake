# SPDX-License-Identifier: MIT
# Read by cpack: the Debian package's Depends, computed from the program as
# dpkg-shlibdeps computes it from libraries' symbols files, but for any
# processor: the Debian package of each library the program needs, at the
# newest symbol version the program asks of it, which for these libraries
# is the package's own version (GLIBC_2.34 asks libc6 2.34).  A library
# not in the table below, or one whose package's version the program does
# not ask, stops the packaging, for it could not be named rightly.
if(NOT CPACK_GENERATOR STREQUAL DEB)
	return()
endif()
execute_process(COMMAND ${CPACK_INCLUDED_READELF} -dVW ${CPACK_INCLUDED_PROGRAM}
	OUTPUT_VARIABLE elf COMMAND_ERROR_IS_FATAL ANY)

# soname pattern, package, and the prefix of its symbol versions: the C
# library with its maths library and dynamic loader, whatever the
# processor calls them, and GCC's runtime.
set(libraries
	"^(libc|libm)\\.so\\.6$|^ld(64)?(-linux)?[-a-z0-9_]*\\.so\\.[0-9]+$" libc6 GLIBC
	"^libgcc_s\\.so\\.1$" libgcc-s1 GCC)

string(REGEX MATCHALL "Shared library: \\[[^]]+\\]" needed "${elf}")
set(packages)
foreach(library IN LISTS needed)
	string(REGEX REPLACE ".*\\[(.*)\\]" "\\1" soname "${library}")
	set(package)
	set(table ${libraries})
	while(table AND NOT package)
		list(POP_FRONT table pattern name prefix)
		if(soname MATCHES "${pattern}")
			set(package ${name})
		endif()
	endwhile()
	if(NOT package)
		message(FATAL_ERROR "The program needs ${soname}, whose Debian package "
			"cmake/depends.cmake cannot name: add it to the table there")
	endif()
	list(APPEND packages ${package})
	# The version needs that name the library, up to the next library's
	string(FIND "${elf}" "File: ${soname} " at)
	if(at GREATER -1)
		string(SUBSTRING "${elf}" ${at} -1 versions)
		string(REGEX REPLACE "^File: [^\n]*\n" "" versions "${versions}")
		string(REGEX REPLACE "File: .*" "" versions "${versions}")
		string(REGEX MATCHALL "Name: ${prefix}_[0-9.]+" versions "${versions}")
		foreach(version IN LISTS versions)
			string(REGEX REPLACE ".*_" "" version "${version}")
			if(version VERSION_GREATER "${newest_${package}}")
				set(newest_${package} ${version})
			endif()
		endforeach()
	endif()
endforeach()
# in dpkg-shlibdeps' order
list(REMOVE_DUPLICATES packages)
list(SORT packages)
set(depends)
foreach(package IN LISTS packages)
	if(NOT newest_${package})
		message(FATAL_ERROR "The program asks no symbol version of ${package}'s "
			"libraries, so cmake/depends.cmake cannot name the version it needs")
	endif()
	list(APPEND depends "${package} (>= ${newest_${package}})")
endforeach()
list(JOIN depends ", " CPACK_DEBIAN_PACKAGE_DEPENDS)

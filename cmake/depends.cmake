# SPDX-License-Identifier: MIT
# Read by cpack: the Debian package's Depends.  Debian's dpkg-shlibdeps
# computes it from the symbols files of the packages of the libraries the
# program needs: this system's own packages for a build for this system,
# and for a cross build those unpacked by `dpkg-deb -R` in
# INCLUDED_LIBRARY_PACKAGES/ARCH/, as a release's root holds them.
# Without them, the table below names the package of each library the
# program needs, at the newest symbol version the program asks of it,
# which for these libraries is the package's own version (GLIBC_2.34 asks
# libc6 2.34); a library not in the table, or one whose package's version
# the program does not ask, stops the packaging, for it could not be named
# rightly.
if(NOT CPACK_GENERATOR STREQUAL DEB)
	return()
endif()

set(shlibdeps)
set(arch ${CPACK_DEBIAN_PACKAGE_ARCHITECTURE})
if(NOT arch)
	set(shlibdeps dpkg-shlibdeps)
elseif(CPACK_INCLUDED_LIBRARY_PACKAGES)
	if(NOT IS_DIRECTORY "${CPACK_INCLUDED_LIBRARY_PACKAGES}")
		message(FATAL_ERROR "INCLUDED_LIBRARY_PACKAGES: no directory "
			"${CPACK_INCLUDED_LIBRARY_PACKAGES}")
	endif()
	file(GLOB packages LIST_DIRECTORIES true
		"${CPACK_INCLUDED_LIBRARY_PACKAGES}/${arch}/*/DEBIAN")
	if(packages)
		list(TRANSFORM packages REPLACE "/DEBIAN$" "" )
		list(TRANSFORM packages PREPEND -S)
		set(shlibdeps dpkg-architecture -a ${arch} -c dpkg-shlibdeps ${packages})
	else()
		message(STATUS "No ${arch} packages in ${CPACK_INCLUDED_LIBRARY_PACKAGES}/${arch}: "
			"Depends from cmake/depends.cmake's table")
	endif()
endif()
if(shlibdeps)
	# It reads debian/control, which may be empty.
	set(dir ${CPACK_INCLUDED_SHLIBDEPS_DIRECTORY})
	file(MAKE_DIRECTORY ${dir}/debian)
	file(TOUCH ${dir}/debian/control)
	execute_process(COMMAND ${shlibdeps} -O ${CPACK_INCLUDED_PROGRAM}
		WORKING_DIRECTORY ${dir} RESULT_VARIABLE status
		OUTPUT_VARIABLE depends ERROR_VARIABLE errors)
	if(status EQUAL 0 AND depends MATCHES "^shlibs:Depends=([^\n]*)")
		set(CPACK_DEBIAN_PACKAGE_DEPENDS "${CMAKE_MATCH_1}")
		return()
	elseif(arch)
		message(FATAL_ERROR "dpkg-shlibdeps cannot compute Depends from the "
			"packages in ${CPACK_INCLUDED_LIBRARY_PACKAGES}/${arch}:\n${errors}")
	endif()
	# This system's packages are not the program's libraries': the table.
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

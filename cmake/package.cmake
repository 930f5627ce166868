# SPDX-License-Identifier: MIT
#
# Packages, written by `cmake --build --preset NAME --target package`: a
# Debian package of an ordinary dynamic build, and a release archive of a
# static one (.tar.gz, or .zip for Windows), named after INCLUDED_TARGET,
# the target triple; with INCLUDED_RPM_ARCH, a static build also makes an
# RPM package for that RPM architecture, unsigned.  With SOURCE_DATE_EPOCH
# set, the same source gives the same bytes wherever it is built.

# NEWS, in Debian's changelog form, must say what this version changed.
file(STRINGS NEWS news LIMIT_COUNT 1)
if(NOT news MATCHES "^included \\(${PROJECT_VERSION}\\) ")
	message(FATAL_ERROR "NEWS does not begin with version ${PROJECT_VERSION}")
endif()

# (CPack's own module changes CPACK_GENERATOR; the tests read this.)
if(WIN32)
	set(package_generator ZIP)
elseif(INCLUDED_STATIC)
	set(package_generator TGZ)
else()
	set(package_generator DEB)
endif()
set(CPACK_GENERATOR ${package_generator})
set(INCLUDED_RPM_ARCH "" CACHE STRING
	"RPM architecture of a static build's RPM package (x86_64, aarch64...), or none")
if(INCLUDED_RPM_ARCH)
	if(NOT INCLUDED_STATIC)
		message(FATAL_ERROR "INCLUDED_RPM_ARCH: RPM packages hold a static build")
	endif()
	list(APPEND CPACK_GENERATOR RPM)
endif()

# The package holds the program and, from the install, either the documents
# as they are or, in a Debian package, Debian's forms of them: a gzipped
# manual and changelog, and the licence as the copyright file.
set(CPACK_INSTALL_CMAKE_PROJECTS ${CMAKE_BINARY_DIR} included Unspecified /)
if(package_generator STREQUAL DEB)
	set(bin ${CMAKE_CURRENT_BINARY_DIR})
	add_custom_command(OUTPUT included.1.gz
		COMMAND gzip -9nc included.1 > included.1.gz
		DEPENDS ${bin}/included.1 VERBATIM)
	add_custom_command(OUTPUT changelog.gz
		COMMAND gzip -9nc ${PROJECT_SOURCE_DIR}/NEWS > changelog.gz
		DEPENDS NEWS VERBATIM)
	add_custom_target(debian-documents ALL
		DEPENDS ${bin}/included.1.gz ${bin}/changelog.gz)
	install(FILES ${bin}/included.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
		COMPONENT debian EXCLUDE_FROM_ALL)
	install(FILES ${bin}/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR}
		COMPONENT debian EXCLUDE_FROM_ALL)
	install(FILES LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR} RENAME copyright
		COMPONENT debian EXCLUDE_FROM_ALL)
	list(APPEND CPACK_INSTALL_CMAKE_PROJECTS ${CMAKE_BINARY_DIR} included debian /)
else()
	list(APPEND CPACK_INSTALL_CMAKE_PROJECTS ${CMAKE_BINARY_DIR} included doc /)
endif()

set(CPACK_PACKAGE_VENDOR "The included developers")
set(CPACK_PACKAGE_CONTACT
	"The included developers <developers@included.invalid>")
set(CPACK_PACKAGE_DESCRIPTION "\
included writes the two characters 25 to standard output, with no line
terminator, and exits with status 0. It ignores its arguments and reads
no input, environment or file, so every run gives the same result.
A failed write is reported on standard error, with status 1.")
# Archives are named after the target triple.
if(INCLUDED_TARGET)
	set(CPACK_SYSTEM_NAME ${INCLUDED_TARGET})
elseif(CMAKE_LIBRARY_ARCHITECTURE)
	set(CPACK_SYSTEM_NAME ${CMAKE_LIBRARY_ARCHITECTURE})
endif()
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
# A Debian package's name and Architecture use Debian's name for the target
# processor (arm64 for aarch64), and its Depends is computed from the
# program for that processor by cmake/depends.cmake, from the libraries'
# Debian packages in INCLUDED_LIBRARY_PACKAGES where a cross build has them.
set(INCLUDED_LIBRARY_PACKAGES "" CACHE PATH
	"Debian packages of the target's libraries, unpacked as DIR/ARCH/PACKAGE")
if(package_generator STREQUAL DEB AND INCLUDED_TARGET)
	execute_process(COMMAND dpkg-architecture -t ${INCLUDED_TARGET} -qDEB_HOST_ARCH
		OUTPUT_VARIABLE CPACK_DEBIAN_PACKAGE_ARCHITECTURE
		OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET COMMAND_ERROR_IS_FATAL ANY)
endif()
set(CPACK_INCLUDED_PROGRAM ${PROJECT_BINARY_DIR}/included${CMAKE_EXECUTABLE_SUFFIX})
if(CMAKE_READELF)
	set(CPACK_INCLUDED_READELF ${CMAKE_READELF})
else()
	set(CPACK_INCLUDED_READELF readelf)
endif()
set(CPACK_INCLUDED_LIBRARY_PACKAGES ${INCLUDED_LIBRARY_PACKAGES})
set(CPACK_INCLUDED_SHLIBDEPS_DIRECTORY ${PROJECT_BINARY_DIR}/shlibdeps)
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/depends.cmake)
# The RPM package: the static archive's files, a static program that needs
# nothing but the kernel, so no Requires but rpm's own, made the same on
# every machine: rpmbuild's time, host and file times are
# SOURCE_DATE_EPOCH's, and its own post-install steps (stripping, done
# already, and compressing the manual, whose brp-compress needs bash's
# read -d) and build-id links are not made.
set(CPACK_RPM_PACKAGE_ARCHITECTURE ${INCLUDED_RPM_ARCH})
set(CPACK_RPM_FILE_NAME RPM-DEFAULT)
set(CPACK_RPM_PACKAGE_LICENSE MIT)
set(CPACK_RPM_PACKAGE_AUTOREQPROV OFF)
set(CPACK_RPM_PACKAGE_RELOCATABLE OFF)
set(CPACK_RPM_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
set(CPACK_RPM_DEFAULT_DIR_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
	GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
list(APPEND CPACK_RPM_EXCLUDE_FROM_AUTO_FILELIST_ADDITION
	/usr/share/man /usr/share/man/man1)
set(CPACK_RPM_SPEC_MORE_DEFINE "\
%define _buildhost reproducible
%define use_source_date_epoch_as_buildtime 1
%define clamp_mtime_to_source_date_epoch 1
%define _build_id_links none
%define __os_install_post %{nil}
%define packager ${CPACK_PACKAGE_CONTACT}")
include(CPack)

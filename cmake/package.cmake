# SPDX-License-Identifier: MIT
#
# Packages, written by `cmake --build --preset NAME --target package`: a
# Debian package of the ordinary dynamic build, and a release archive of a
# static one (.tar.gz, or .zip for Windows), named after INCLUDED_TARGET,
# the target triple.  With SOURCE_DATE_EPOCH set, the same source gives the
# same bytes wherever it is built.

# NEWS, in Debian's changelog form, must say what this version changed.
file(STRINGS NEWS news LIMIT_COUNT 1)
if(NOT news MATCHES "^included \\(${PROJECT_VERSION}\\) ")
	message(FATAL_ERROR "NEWS does not begin with version ${PROJECT_VERSION}")
endif()

if(WIN32)
	set(CPACK_GENERATOR ZIP)
elseif(INCLUDED_STATIC)
	set(CPACK_GENERATOR TGZ)
else()
	set(CPACK_GENERATOR DEB)
endif()

if(CPACK_GENERATOR STREQUAL DEB)
	set(changelog ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz)
	gzip_file(${PROJECT_SOURCE_DIR}/NEWS ${changelog})
	install(FILES ${changelog} DESTINATION ${CMAKE_INSTALL_DOCDIR})
	install(FILES LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR}
		RENAME copyright)
else()
	install(FILES README.md LICENSE NEWS DESTINATION ${CMAKE_INSTALL_DOCDIR})
endif()

set(CPACK_PACKAGE_VENDOR "The included developers")
set(CPACK_PACKAGE_CONTACT
	"The included developers <developers@included.invalid>")
set(CPACK_PACKAGE_DESCRIPTION "\
included writes the two characters 25 to standard output, with no line
terminator, and exits with status 0. It ignores its arguments and reads
no input, environment or file, so every run gives the same result.
A failed write is reported on standard error, with status 1.")
if(INCLUDED_TARGET)
	set(CPACK_SYSTEM_NAME ${INCLUDED_TARGET})
endif()
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
include(CPack)

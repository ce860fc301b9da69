# The packages that `cpack` makes in a build folder: on Windows a zip of the
# flat folder that the install rules fill, elsewhere a Debian package of the
# tree they fill under /usr.
#
#   cpack -G DEB   trovelin_VERSION_amd64.deb
#   cpack -G ZIP   trovelin-VERSION-win64.zip (the Windows build)
set(CPACK_PACKAGE_NAME trovelin)
set(CPACK_PACKAGE_VENDOR "the trovelin maintainers")
set(CPACK_PACKAGE_CONTACT "trovelin maintainers <maintainers@trovelin.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "import a contact list into an address book")
if(WIN32)
  set(CPACK_STRIP_FILES ON)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME trovelin-${PROJECT_VERSION}-win64)
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64)$")
    # Named here, so that a machine without dpkg names it the same.
    set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE amd64)
  endif()
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  # No Depends: the program is linked statically, and the parts command
  # runs bash and awk, which every Debian system has.
  # (cpack puts the summary above it as the first line.)
  set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
      "trovelin imports the contact list address.csv of the current directory into
the address book addrbook.nv through the working file tmpaddr.txt, one
five-line entry per contact. A failed run leaves the book as it was and
ends with one numbered report line. It also prepares the contact list from
the CSV and vCard exports of mail services, mail clients and phones.")
  set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
  # What a Debian package holds beyond the install rules' tree: the manual
  # pages compressed, the copyright file, the changelog, lintian's
  # overrides, and the program stripped as Debian strips its programs. That
  # strip is binutils' own: llvm-strip, clang's CMAKE_STRIP, cannot read
  # the static program that clang links.
  find_program(TROVELIN_PACKAGE_STRIP NAMES strip)
  set(CPACK_TROVELIN_STRIP ${TROVELIN_PACKAGE_STRIP})
  set(CPACK_TROVELIN_SOURCE_DIR ${PROJECT_SOURCE_DIR})
  set(CPACK_TROVELIN_DOC_DIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/trovelin)
  set(CPACK_TROVELIN_MAN_DIR ${CMAKE_INSTALL_MANDIR}/man1)
  set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/debian_package_tree.cmake)
endif()
include(CPack)

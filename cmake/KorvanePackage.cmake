# The Debian package (`make deb`, which runs `cpack -G DEB` in the build folder): what
# `cmake --install` lays out under /usr, with the documents Debian asks of every package.
# Dependencies come from the binaries (dpkg-shlibdeps), plus the libraries loaded by name.
# There are no maintainer scripts: dpkg's triggers refresh the MIME, desktop and icon caches
# from the folders we install into, and the ldconfig calls CPack adds are taken out again
# (KorvaneDebPostBuild.cmake).

set(KORVANE_DEB_VERSION ${PROJECT_VERSION})
set(KORVANE_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/korvane)
configure_file(${CMAKE_SOURCE_DIR}/resources/debian/changelog.in ${CMAKE_BINARY_DIR}/debian/changelog @ONLY)
# Compressed as Debian wants it: best compression, no name or time stamp inside.
find_program(GZIP gzip REQUIRED)
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/debian/changelog.gz
  COMMAND ${GZIP} -9 -n -c ${CMAKE_BINARY_DIR}/debian/changelog > ${CMAKE_BINARY_DIR}/debian/changelog.gz
  DEPENDS ${CMAKE_BINARY_DIR}/debian/changelog
  COMMENT "Compressing the package's changelog")
add_custom_target(korvane_changelog ALL DEPENDS ${CMAKE_BINARY_DIR}/debian/changelog.gz)
install(FILES ${CMAKE_SOURCE_DIR}/resources/debian/copyright ${CMAKE_BINARY_DIR}/debian/changelog.gz
  DESTINATION ${KORVANE_DOC_DIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME korvane)
set(CPACK_PACKAGE_VERSION ${KORVANE_DEB_VERSION})
set(CPACK_PACKAGE_VENDOR "The Korvane developers")
set(CPACK_PACKAGE_CONTACT "The Korvane developers <developers@korvane.org>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Loaded with dlopen when an archive is first listed or a volume probed, so dpkg-shlibdeps
# cannot see them.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libarchive13, libblkid1")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "disk cataloguer that keeps what disks hold in one file
Korvane records what USB sticks, internal and external disks, optical discs
and network shares hold into one catalogue file, so that their contents can
be browsed and searched while the disks are put away. It has an
explorer-like window with a tree of volumes and folders, property sheets,
wildcard search across volumes, text export, compaction, re-scan, rename and
delete of volumes, in English and French.
.
The package also holds korvane-cli, which works on catalogues without the
windows, and Quillon2, Korvane's small automation library, with
quillon2-call to call its objects by name from scripts.")
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_SOURCE_DIR}/cmake/KorvaneDebPostBuild.cmake)
include(CPack)

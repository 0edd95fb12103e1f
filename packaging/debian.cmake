# The Debian package, built with CPack's DEB generator from what
# `cmake --install` puts in place (scripts/package runs it):
# tuckfold_VERSION_ARCH.deb with both programs under /usr.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tuckfold)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_CONTACT "Tuckfold developers <maintainers@tuckfold.org>")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "check, edit and unpack tuckfold containers")
# The extended description, in lines short enough for a terminal; CPack
# indents them under the summary.
string(JOIN "\n" CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "Tuckfold opens tuckfold containers, ZIP archives that carry one payload"
  "and a TOML metadata document, and tells exactly whether a container is"
  "conformant. The window shows the payload with the application that would"
  "open it, edits the metadata, replaces and extracts the payload, and saves"
  "by writing a complete new container that is checked before it replaces"
  "the old one. The tkfd command makes, checks, reads, saves and unpacks"
  "containers in scripts.")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://tuckfold.org/")
# tuckfold_0.1.0_amd64.deb: no Debian revision, as for a native package.
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The file dialog falls back on zenity, and "Opens with" and "Open" ask the
# desktop through xdg-utils; the window works without either. Text in
# scripts and emoji no installed face has is drawn as boxes with their code
# points: the Noto faces cover them.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils, zenity, fonts-noto-core, fonts-noto-cjk, fonts-noto-color-emoji")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
# CPack installs what is built instead of building every target, tests and
# benchmarks included, first; scripts/package builds the two programs.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)
# Adds the copyright and changelog files that only a package carries and
# compresses them and the manual pages, as Debian's policy asks;
# `cmake --install` alone leaves the manual pages readable as they are.
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/debian_documents.cmake)
set(CPACK_TUCKFOLD_PACKAGING_DIR ${CMAKE_CURRENT_LIST_DIR})
include(CPack)

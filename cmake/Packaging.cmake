# The Debian package, made by CPack from what `cmake --install` puts in place:
# `cpack -G DEB` in a Release build (scripts/package.sh does it all).
#
# The package version is project(VERSION) whole, four parts and all (1.0.0.0): the
# same text as `velmora-cli --version` and the AppStream release, and a valid
# Debian version of a native package (no "-revision").
set(CPACK_PACKAGE_NAME velmora)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "the Velmora developers")
# Debian asks for an e-mail address, and the project has none yet: the reserved
# .invalid domain says so. Set a real one here and in packaging/changelog.
# -DVELMORA_PACKAGE_MAINTAINER="Name <address>" overrides it.
if(NOT DEFINED VELMORA_PACKAGE_MAINTAINER)
  set(VELMORA_PACKAGE_MAINTAINER "The Velmora developers <velmora@velmora.invalid>")
endif()
set(CPACK_PACKAGE_CONTACT ${VELMORA_PACKAGE_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "forward a port on the home router over UPnP")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB)
set(CPACK_OUTPUT_FILE_PREFIX ${CMAKE_BINARY_DIR})

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Depends comes from dpkg-shlibdeps, from the libraries the programs link.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# CPack puts CPACK_PACKAGE_DESCRIPTION_SUMMARY before this, as the synopsis line.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION [=[Velmora asks the home router, over the UPnP Internet Gateway Device
protocols (WANIPConnection:1), to forward one port to this computer, to
remove that forwarding, or to list every forwarding the router holds.
Every step of the conversation with the router is shown as a line of text.

It comes as a window (velmora) and as a terminal front end (velmora-cli)
for machines without a screen.]=])

include(CPack)

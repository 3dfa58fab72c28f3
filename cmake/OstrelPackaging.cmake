# `cpack -G DEB` in a build folder makes a Debian package of what
# `cmake --install` lays down, with its dependencies computed from the
# binaries, the binaries stripped and their debug info in a -dbgsym package.
set(CPACK_PACKAGE_NAME ostrel)
set(CPACK_PACKAGE_VENDOR "The Ostrel developers")
set(CPACK_PACKAGE_CONTACT "The Ostrel developers <ostrel-dev@lists.ostrel.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "tray menu for VirtualBox machines")
set(CPACK_PACKAGE_DESCRIPTION
  "Ostrel puts one icon into the desktop's system tray. Its menu lists the
user's VirtualBox machines and marks the running ones; choosing a machine
starts it, brings its window to the front or stops it. A Preferences window
sets per-machine options, the order of the menu and start at login.
.
It needs VirtualBox and a desktop with a system tray.")
set(CPACK_PACKAGE_HOMEPAGE_URL "${PROJECT_HOMEPAGE_URL}")
set(CPACK_RESOURCE_FILE_LICENSE "${PROJECT_SOURCE_DIR}/LICENSE")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# procps gives /bin/ps; without qt6-qpa-plugins Qt cannot open a display.
# VirtualBox itself is not in Debian 12, so no package of it is suggested.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "procps, qt6-qpa-plugins")
# Moves the debug info into ostrel-dbgsym and strips the binaries; CPack's
# own stripping (CPACK_STRIP_FILES) would throw it away before that.
set(CPACK_DEBIAN_DEBUGINFO_PACKAGE ON)
set(CPACK_POST_BUILD_SCRIPTS "${PROJECT_SOURCE_DIR}/cmake/FixDebugPackage.cmake")
include(CPack)

# The Debian packages, built by scripts/package-deb.sh (cpack -G DEB): wardix,
# the keeper and its command line, which needs neither the widgets nor X, and
# wardix-window, the window that wardix opens when it is given no command.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME wardix)
set(CPACK_PACKAGE_VENDOR "The Wardix developers")
set(CPACK_PACKAGE_CONTACT "${WARDIX_MAINTAINER}")
# Defined but empty: each package's synopsis is the first line of its own
# description, not one shared line put before both.
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "")
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL keeper window)
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION admin)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${PROJECT_HOMEPAGE_URL}")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

set(what_wardix_does
"Wardix keeps long-running server programs running: dedicated game servers
first, and any program that should not stay down. Register each server
under a short ID with its program and command line, start one or all of
them, and Wardix checks every 10 seconds whether each one still runs.
When one has ended, it waits the restart delay, logs the restart and
starts the program again.")

set(CPACK_DEBIAN_KEEPER_PACKAGE_NAME wardix)
set(CPACK_DEBIAN_KEEPER_DESCRIPTION "keeps server programs running and restarts them
${what_wardix_does}
.
This package holds the keeper and its command line (wardix --headless,
wardix status and the other commands), which need no desktop. The window
is in the package wardix-window.")
# Desktops want the window; a machine without one installs this package alone.
set(CPACK_DEBIAN_KEEPER_PACKAGE_RECOMMENDS wardix-window)

set(CPACK_DEBIAN_WINDOW_PACKAGE_NAME wardix-window)
set(CPACK_DEBIAN_WINDOW_PACKAGE_SECTION x11)
set(CPACK_DEBIAN_WINDOW_DESCRIPTION "window of the Wardix server keeper
${what_wardix_does}
.
This package holds the window, which the wardix command opens when it is
given no other command, with its desktop entry and icons.")
# Qt loads its X11 platform plugin at run time, and the closer of servers'
# crash windows libxcb and its XTEST part, out of dpkg-shlibdeps' sight.
set(CPACK_DEBIAN_WINDOW_PACKAGE_DEPENDS "qt6-qpa-plugins, libxcb1, libxcb-xtest0")
include(CPack)
cpack_add_component(keeper)
cpack_add_component(window DEPENDS keeper)

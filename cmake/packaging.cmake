# Installing the game and the room server (`make install`, with PREFIX and DESTDIR) and the two
# Debian packages made from the same rules (`make package`, CPack):
#   pickup-garage          the game, its menu entry, icon, AppStream entry and the demo scenario
#   pickup-garage-server   the room server and its systemd unit, with its flags in /etc/default
# The game needs no file of the source tree once installed: the scene, its meshes and sounds are
# code, and the interface's font is the system's (fonts-dejavu-core).
include(GNUInstallDirs)

set(PG_PACKAGING_DIR ${CMAKE_SOURCE_DIR}/packaging)
set(PG_PACKAGE_MAINTAINER "The Pickup Garage developers <pickup-garage@localhost>"
    CACHE STRING "Maintainer written into the Debian packages")

# ---- the game ---------------------------------------------------------------------------------
# The name desktops and software centres know the game by: its menu entry, icon and AppStream
# entry are named after it.
set(PG_APP_ID io.github.pickupgarage.PickupGarage CACHE STRING "Application id of the menu entry and AppStream entry")
install(TARGETS pickup-garage RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT game)
configure_file(${PG_PACKAGING_DIR}/app.desktop.in ${CMAKE_BINARY_DIR}/packaging/${PG_APP_ID}.desktop @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/packaging/${PG_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications
        COMPONENT game)
install(FILES ${PG_PACKAGING_DIR}/icon.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps
        RENAME ${PG_APP_ID}.svg COMPONENT game)
configure_file(${PG_PACKAGING_DIR}/app.metainfo.xml.in ${CMAKE_BINARY_DIR}/packaging/${PG_APP_ID}.metainfo.xml @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/packaging/${PG_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo
        COMPONENT game)
install(FILES ${CMAKE_SOURCE_DIR}/scenarios/demo.pgs DESTINATION ${CMAKE_INSTALL_DATADIR}/pickup-garage
        COMPONENT game)

# ---- the room server --------------------------------------------------------------------------
install(TARGETS pickup-garage-server RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT server)
# The unit names the program and the flags file by their full paths, which depend on the prefix
# given when installing (cmake --install --prefix, CPack's /usr): written at install time.
install(CODE "set(PG_PACKAGING_DIR \"${PG_PACKAGING_DIR}\")" COMPONENT server)
install(SCRIPT ${CMAKE_SOURCE_DIR}/cmake/install_server_unit.cmake COMPONENT server)

# ---- the Debian packages ----------------------------------------------------------------------
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME pickup-garage)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${PG_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL game server)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
# The libraries the programs link, found by dpkg-shlibdeps; what the game opens itself is named.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

set(CPACK_DEBIAN_GAME_PACKAGE_NAME pickup-garage)
set(CPACK_COMPONENT_GAME_DESCRIPTION "pickup-truck customisation and driving game
 Pickup Garage puts you in a garage with three pickups, the Saveiro, the Amarok
 and the Hilux. Paint them, change their wheels, rims, suspension, speaker
 boxes, engine and decals, and drive them: alone in a world with a gas station,
 or online in rooms of up to four players.
 .
 Without a display the game runs headless and plays scripted sessions
 (pickup-garage --help).")
# SDL opens OpenGL at run time, and the interface reads the DejaVu fonts.
set(CPACK_DEBIAN_GAME_PACKAGE_DEPENDS "fonts-dejavu-core, libgl1")
set(CPACK_DEBIAN_GAME_PACKAGE_RECOMMENDS "libgl1-mesa-dri")
set(CPACK_DEBIAN_GAME_PACKAGE_SUGGESTS "pickup-garage-server")

set(CPACK_DEBIAN_SERVER_PACKAGE_NAME pickup-garage-server)
set(CPACK_COMPONENT_SERVER_DESCRIPTION "room server for Pickup Garage's online play
 The room server puts the players of Pickup Garage in rooms of up to four and
 relays their trucks' state. It runs as a systemd service with a user of its
 own; its flags are in /etc/default/pickup-garage-server.")
set(CPACK_DEBIAN_SERVER_PACKAGE_CONTROL_EXTRA
    ${PG_PACKAGING_DIR}/server/postinst ${PG_PACKAGING_DIR}/server/prerm ${PG_PACKAGING_DIR}/server/postrm
    ${PG_PACKAGING_DIR}/server/conffiles)

include(CPack)

# Install step of the room server's systemd unit and flags file (cmake/packaging.cmake). Runs at
# install time, where CMAKE_INSTALL_PREFIX is the prefix being installed to: /usr puts the flags
# file in /etc/default, as Debian does; any other prefix in PREFIX/etc/default.
if(CMAKE_INSTALL_PREFIX STREQUAL "/usr")
  set(sysconfdir /etc)
else()
  set(sysconfdir ${CMAKE_INSTALL_PREFIX}/etc)
endif()
set(PG_SERVER_PROGRAM ${CMAKE_INSTALL_PREFIX}/bin/pickup-garage-server)
set(PG_DEFAULTS_FILE ${sysconfdir}/default/pickup-garage-server)

set(unit $ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/lib/systemd/system/pickup-garage-server.service)
message(STATUS "Installing: ${unit}")
configure_file(${PG_PACKAGING_DIR}/pickup-garage-server.service.in ${unit} @ONLY)

# An operator's own flags are kept when installing again.
set(defaults $ENV{DESTDIR}${PG_DEFAULTS_FILE})
if(EXISTS ${defaults})
  message(STATUS "Keeping: ${defaults}")
else()
  message(STATUS "Installing: ${defaults}")
  configure_file(${PG_PACKAGING_DIR}/pickup-garage-server.default ${defaults} COPYONLY)
endif()

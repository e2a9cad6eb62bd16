# Run while installing: installs the user unit made from STOWLET_UNIT_TEMPLATE
# into STOWLET_UNIT_DIR of the prefix in use, naming the installed stowlet
# (under STOWLET_BINDIR) as one quoted word. The unit is written in a folder
# of its own under STOWLET_WORK, so that installs running at once into
# different prefixes never share it.
set(binary "${STOWLET_BINDIR}")
if(NOT IS_ABSOLUTE "${binary}")
  set(binary "${CMAKE_INSTALL_PREFIX}/${binary}")
endif()
set(binary "${binary}/stowlet")
string(REPLACE "\\" "\\\\" binary "${binary}")
string(REPLACE "\"" "\\\"" binary "${binary}")
# % starts a systemd specifier.
string(REPLACE "%" "%%" binary "${binary}")
set(STOWLET_EXEC "\"${binary}\"")

string(RANDOM LENGTH 12 token)
set(work "${STOWLET_WORK}/unit-${token}")
configure_file("${STOWLET_UNIT_TEMPLATE}" "${work}/stowlet-process.service" @ONLY)
set(destination "${STOWLET_UNIT_DIR}")
if(NOT IS_ABSOLUTE "${destination}")
  set(destination "${CMAKE_INSTALL_PREFIX}/${destination}")
endif()
file(INSTALL "${work}/stowlet-process.service" DESTINATION "${destination}"
  PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
file(REMOVE_RECURSE "${work}")

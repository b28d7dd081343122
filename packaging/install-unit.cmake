# Runs at install time: writes the account service's unit with the executable's path under
# the prefix actually installed to (cmake --install --prefix, or the package's /usr).
if(IS_ABSOLUTE "${stavora_bindir}")
  set(STAVORA_SERVICE_EXECUTABLE "${stavora_bindir}/stavora-account-service")
else()
  set(STAVORA_SERVICE_EXECUTABLE "${CMAKE_INSTALL_PREFIX}/${stavora_bindir}/stavora-account-service")
endif()
set(unit "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/lib/systemd/system/stavora-account-service.service")
message(STATUS "Installing: ${unit}")
configure_file("${stavora_unit_template}" "${unit}" @ONLY)
list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${unit}")

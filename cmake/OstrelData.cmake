# Files beside the program: the man page, the AppStream metainfo, the licence.
set(OSTREL_APP_ID "io.github.ostrel.Ostrel" CACHE STRING "AppStream component id")
set(OSTREL_SCREENSHOT_URL
  "https://raw.githubusercontent.com/ostrel/ostrel/main/docs/tray-menu.png"
  CACHE STRING "Screenshot the AppStream metainfo points to")

set(VERSION "${PROJECT_VERSION}")
configure_file(data/ostrel.1 "${PROJECT_BINARY_DIR}/data/ostrel.1" @ONLY)
configure_file(data/ostrel.metainfo.xml.in
  "${PROJECT_BINARY_DIR}/data/${OSTREL_APP_ID}.metainfo.xml" @ONLY)

# Compressed without a time stamp, so the same source gives the same bytes.
find_program(GZIP_EXECUTABLE gzip REQUIRED)
set(compressed)
foreach(source "${PROJECT_BINARY_DIR}/data/ostrel.1" "${PROJECT_SOURCE_DIR}/data/changelog")
  get_filename_component(name "${source}" NAME)
  set(target "${PROJECT_BINARY_DIR}/data/${name}.gz")
  add_custom_command(OUTPUT "${target}"
    COMMAND "${GZIP_EXECUTABLE}" -n -9 -c "${source}" > "${target}"
    DEPENDS "${source}" VERBATIM)
  list(APPEND compressed "${target}")
endforeach()
add_custom_target(ostrel_data ALL DEPENDS ${compressed})

install(FILES "${PROJECT_BINARY_DIR}/data/ostrel.1.gz" DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES "${PROJECT_BINARY_DIR}/data/${OSTREL_APP_ID}.metainfo.xml"
  DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES LICENSE DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/ostrel RENAME copyright)
install(FILES "${PROJECT_BINARY_DIR}/data/changelog.gz"
  DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/ostrel)

# `cmake --build <dir> --target uninstall` removes what the last install laid down.
add_custom_target(uninstall
  COMMAND "${CMAKE_COMMAND}" -DMANIFEST=${PROJECT_BINARY_DIR}/install_manifest.txt
          -DMADE_FOLDERS=${OSTREL_MADE_FOLDERS}
          -P "${PROJECT_SOURCE_DIR}/cmake/Uninstall.cmake"
  VERBATIM)

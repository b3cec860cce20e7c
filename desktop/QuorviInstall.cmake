# Installation (cmake --install build --prefix PREFIX).
#
# Every program goes into one program folder, PREFIX/lib/quorvi, with a link
# in PREFIX/bin: the programs find their settings files beside their own file
# (the link's target), so the settings stay together in that folder and out of
# bin. The programs a user starts from a menu also get a desktop entry and an
# icon, and carry the icon inside as their window icon.

set(QUORVI_PROGRAM_DIR "lib/quorvi" CACHE STRING
  "Program folder below the installation prefix: the programs and their settings files")
if(IS_ABSOLUTE "${QUORVI_PROGRAM_DIR}")
  message(FATAL_ERROR "QUORVI_PROGRAM_DIR must be relative to the installation prefix")
endif()

set(QUORVI_DESKTOP_DIR "${CMAKE_CURRENT_LIST_DIR}")
set(QUORVI_INSTALL_STEPS "${CMAKE_CURRENT_LIST_DIR}/installsteps.cmake")

# Every program, and nothing else: scripts/build programs
add_custom_target(programs)

# quorvi_install_program(<target> [DESKTOP])
#
# Installs the program into the program folder with a link in PREFIX/bin.
# DESKTOP: the program also carries desktop/icons/<target>.svg as the resource
# ":/program/icon.svg" (the application shows it on every window), and gets
# the desktop entry desktop/<target>.desktop.in and the icon installed.
function(quorvi_install_program target)
  cmake_parse_arguments(P "DESKTOP" "" "" ${ARGN})
  add_dependencies(programs ${target})
  install(TARGETS ${target} RUNTIME DESTINATION "${QUORVI_PROGRAM_DIR}")
  install(CODE "include(\"${QUORVI_INSTALL_STEPS}\")
quorvi_install_link(\"${QUORVI_PROGRAM_DIR}\" \"${target}\")")
  if(P_DESKTOP)
    set(icon "${QUORVI_DESKTOP_DIR}/icons/${target}.svg")
    set_source_files_properties("${icon}" PROPERTIES QT_RESOURCE_ALIAS icon.svg)
    qt_add_resources(${target} program_icon PREFIX /program FILES "${icon}")
    install(FILES "${icon}" DESTINATION share/icons/hicolor/scalable/apps)
    install(CODE "include(\"${QUORVI_INSTALL_STEPS}\")
quorvi_install_desktop_entry(\"${QUORVI_DESKTOP_DIR}/${target}.desktop.in\" \"${target}\")")
  endif()
endfunction()

# The contact data module's query files, beside the programs that read them.
# Kept when present: an administrator may have edited them.
install(CODE "include(\"${QUORVI_INSTALL_STEPS}\")
quorvi_install_missing(\"${QUORVI_PROGRAM_DIR}\"
  \"${CMAKE_SOURCE_DIR}/contacts/crmkontakte.sql\"
  \"${CMAKE_SOURCE_DIR}/contacts/accesskontakte.sql\")")

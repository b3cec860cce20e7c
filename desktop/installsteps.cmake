# Steps that run at install time (included from cmake_install.cmake), where
# CMAKE_INSTALL_PREFIX is the prefix given to cmake --install and DESTDIR may
# put the whole tree below a staging folder. What they write goes into the
# install manifest, as the files CMake installs itself do.
include_guard(GLOBAL)

function(quorvi_install_root out)
  set(${out} "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}" PARENT_SCOPE)
endfunction()

# PREFIX/bin/<name> -> the program in the program folder, as a relative link,
# so the tree can be moved as a whole.
function(quorvi_install_link programdir name)
  quorvi_install_root(root)
  file(RELATIVE_PATH target "${CMAKE_INSTALL_PREFIX}/bin" "${CMAKE_INSTALL_PREFIX}/${programdir}/${name}")
  set(link "${root}/bin/${name}")
  message(STATUS "Installing: ${link} -> ${target}")
  file(MAKE_DIRECTORY "${root}/bin")
  file(CREATE_LINK "${target}" "${link}" SYMBOLIC)
  list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${link}")
  set(CMAKE_INSTALL_MANIFEST_FILES "${CMAKE_INSTALL_MANIFEST_FILES}" PARENT_SCOPE)
endfunction()

# The desktop entry of a program, its Exec naming the program's link in
# PREFIX/bin by its full path: ~/.local/bin is not on every session's PATH.
function(quorvi_install_desktop_entry template name)
  set(program "${CMAKE_INSTALL_PREFIX}/bin/${name}")
  if(program MATCHES "[\n\r\t]")
    message(FATAL_ERROR "A desktop entry cannot name a program whose path holds a line break or a tab: ${program}")
  endif()
  # Exec's own quoting: inside double quotes ", `, $ and \ take a backslash
  # and % is doubled; then the value's escaping doubles every backslash again.
  string(REPLACE "\\" "\\\\" quoted "${program}")
  string(REPLACE "\"" "\\\"" quoted "${quoted}")
  string(REPLACE "`" "\\`" quoted "${quoted}")
  string(REPLACE "\$" "\\\$" quoted "${quoted}")
  string(REPLACE "\\" "\\\\" quoted "${quoted}")
  string(REPLACE "%" "%%" quoted "${quoted}")
  file(READ "${template}" text)
  string(REPLACE "@EXEC@" "\"${quoted}\"" text "${text}")
  quorvi_install_root(root)
  set(entry "${root}/share/applications/${name}.desktop")
  message(STATUS "Installing: ${entry}")
  file(WRITE "${entry}" "${text}")
  list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${entry}")
  set(CMAKE_INSTALL_MANIFEST_FILES "${CMAKE_INSTALL_MANIFEST_FILES}" PARENT_SCOPE)
endfunction()

# Files copied into the program folder only where none of that name is there.
function(quorvi_install_missing programdir)
  quorvi_install_root(root)
  foreach(file IN LISTS ARGN)
    get_filename_component(name "${file}" NAME)
    set(dest "${root}/${programdir}/${name}")
    if(EXISTS "${dest}" OR IS_SYMLINK "${dest}")
      message(STATUS "Kept: ${dest}")
      continue()
    endif()
    message(STATUS "Installing: ${dest}")
    file(COPY "${file}" DESTINATION "${root}/${programdir}")
    list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${dest}")
  endforeach()
  set(CMAKE_INSTALL_MANIFEST_FILES "${CMAKE_INSTALL_MANIFEST_FILES}" PARENT_SCOPE)
endfunction()

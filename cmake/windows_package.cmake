# SPDX-License-Identifier: MIT
# The Windows package, made by cpack in the Windows build folder:
# tessik-VERSION-win64.zip, holding tessik.exe, the README, the licence and
# the manual page as HTML, side by side.
find_program(MANDOC_PROGRAM mandoc)
if(NOT MANDOC_PROGRAM)
  message(FATAL_ERROR "The Windows build renders the manual page as HTML with mandoc: apt-get install mandoc")
endif()
add_custom_command(OUTPUT tessik.html
                   COMMAND ${MANDOC_PROGRAM} -T html -W warning,stop ${CMAKE_CURRENT_BINARY_DIR}/doc/tessik.1
                           > tessik.html
                   DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/doc/tessik.1 VERBATIM)
add_custom_target(manual_page_html ALL DEPENDS tessik.html)

install(TARGETS tessik RUNTIME DESTINATION .)
install(FILES README.md LICENSE ${CMAKE_CURRENT_BINARY_DIR}/tessik.html DESTINATION .)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_FILE_NAME tessik-${PROJECT_VERSION}-win64)
# Unpacked with Explorer's "Extract All", the files land in a folder of the
# ZIP's name, not one deeper.
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)

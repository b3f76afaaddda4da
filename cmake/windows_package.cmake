# SPDX-License-Identifier: MIT
# The Windows package, made by cpack in the Windows build folder:
# tessik-VERSION-win64.zip, holding tessik.exe and, when it is built,
# tessik-scan.exe and tessik-mark.exe, the README, the licence and the manual pages as HTML,
# side by side, with the README's examples in examples/; and the C library:
# libtessik.dll beside the programs, its import library for mingw and a
# .def file for other toolchains in lib/, and the header in include/tessik/.
find_program(MANDOC_PROGRAM mandoc)
if(NOT MANDOC_PROGRAM)
  message(FATAL_ERROR "The Windows build renders the manual page as HTML with mandoc: apt-get install mandoc")
endif()
set(tessik_html_pages tessik)
if(TESSIK_SCAN_PROGRAM)
  list(APPEND tessik_html_pages tessik-scan tessik-mark)
endif()
foreach(page IN LISTS tessik_html_pages)
  add_custom_command(OUTPUT ${page}.html
                     COMMAND ${MANDOC_PROGRAM} -T html -W warning,stop ${CMAKE_CURRENT_BINARY_DIR}/doc/${page}.1
                             > ${page}.html
                     DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/doc/${page}.1 VERBATIM)
  list(APPEND tessik_html_files ${CMAKE_CURRENT_BINARY_DIR}/${page}.html)
endforeach()
add_custom_target(manual_page_html ALL DEPENDS ${tessik_html_files})

install(TARGETS tessik RUNTIME DESTINATION .)
if(TESSIK_SCAN_PROGRAM)
  install(TARGETS tessik-scan tessik-mark RUNTIME DESTINATION .)
endif()
install(FILES README.md LICENSE ${tessik_html_files} DESTINATION .)
install(DIRECTORY doc/examples/ DESTINATION examples)
if(TESSIK_LIBRARY)
  install(TARGETS tessik_shared RUNTIME DESTINATION . ARCHIVE DESTINATION lib)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/tessik.def DESTINATION lib)
  install(FILES include/tessik/tessik.h DESTINATION include/tessik)
endif()

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_FILE_NAME tessik-${PROJECT_VERSION}-win64)
# Unpacked with Explorer's "Extract All", the files land in a folder of the
# ZIP's name, not one deeper.
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)

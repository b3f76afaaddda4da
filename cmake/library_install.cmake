# SPDX-License-Identifier: MIT
# libtessik's installation, in the two components that Debian makes of a
# library: runtime, what a program linked to it needs (libtessik.so.1 and
# the file it leads to), and development, what building such a program
# needs (the header, the libtessik.so link, the static library, the CMake
# package, tessik.pc and the manual page libtessik(3)).
install(TARGETS tessik_shared tessik_static EXPORT TessikTargets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime NAMELINK_COMPONENT development
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development)
install(FILES include/tessik/tessik.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/tessik COMPONENT development)
tessik_install_manual_page(libtessik.3 3 development)

# find_package(Tessik): Tessik::tessik and Tessik::tessik_static. The
# targets' file finds the prefix from its own place, so the installed tree
# can move.
set(cmake_package_dir ${CMAKE_INSTALL_LIBDIR}/cmake/Tessik)
install(EXPORT TessikTargets NAMESPACE Tessik:: DESTINATION ${cmake_package_dir} COMPONENT development)
include(CMakePackageConfigHelpers)
# A later 2.x keeps every call and struct of the header.
write_basic_package_version_file(TessikConfigVersion.cmake COMPATIBILITY SameMajorVersion)
install(FILES cmake/TessikConfig.cmake ${CMAKE_CURRENT_BINARY_DIR}/TessikConfigVersion.cmake
        DESTINATION ${cmake_package_dir} COMPONENT development)

# tessik.pc names the prefix that it is installed under, as Debian's
# pkg-config files do (prefix=/usr): it is written at install time, so
# that --prefix, DESTDIR and the Debian package each get their own.
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
  set(pc_libdir ${CMAKE_INSTALL_LIBDIR})
else()
  set(pc_libdir "\${prefix}/${CMAKE_INSTALL_LIBDIR}")
endif()
if(IS_ABSOLUTE "${CMAKE_INSTALL_INCLUDEDIR}")
  set(pc_includedir ${CMAKE_INSTALL_INCLUDEDIR})
else()
  set(pc_includedir "\${prefix}/${CMAKE_INSTALL_INCLUDEDIR}")
endif()
install(CODE "
  set(prefix \"\${CMAKE_INSTALL_PREFIX}\")
  set(libdir [[${pc_libdir}]])
  set(includedir [[${pc_includedir}]])
  set(PROJECT_VERSION ${PROJECT_VERSION})
  set(pc_file [[${CMAKE_INSTALL_LIBDIR}/pkgconfig/tessik.pc]])
  if(NOT IS_ABSOLUTE \"\${pc_file}\")
    set(pc_file \"\${CMAKE_INSTALL_PREFIX}/\${pc_file}\")
  endif()
  message(STATUS \"Installing: \$ENV{DESTDIR}\${pc_file}\")
  configure_file([[${CMAKE_CURRENT_SOURCE_DIR}/cmake/tessik.pc.in]] \"\$ENV{DESTDIR}\${pc_file}\" @ONLY)
  list(APPEND CMAKE_INSTALL_MANIFEST_FILES \"\${pc_file}\")
" COMPONENT development)

# SPDX-License-Identifier: MIT
# The Debian packages, made by cpack -G DEB in the build folder, one from
# each install component, split as Debian splits a program and its library:
#   tessik          the programs tessik, tessik-scan and tessik-mark, their manual pages and
#                   bash completions (program)
#   libtessik1      the shared library (runtime), with TESSIK_LIBRARY
#   libtessik-dev   what building against it needs (development), with TESSIK_LIBRARY
#   python3-tessik  the Python module (python), with TESSIK_PYTHON
# Each is named as Debian names its files: NAME_VERSION_ARCH.deb.
set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Depends: NAME (= VERSION) for the packages of CPACK_COMPONENT_*_DEPENDS.
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)

set(CPACK_COMPONENTS_ALL program)
set(CPACK_DEBIAN_PROGRAM_PACKAGE_NAME tessik)
set(CPACK_DEBIAN_PROGRAM_PACKAGE_SECTION sound)
# Each package's first line is its own summary.
set(tessik_description [[
Tessik shows and changes the private, copyright, original/copy and
emphasis flags of the frame headers of MPEG audio files (MPEG-1, MPEG-2
and MPEG 2.5, any layer), in every frame and in place, without
re-encoding. It reads bare streams, optionally opened by an ID3v2 tag,
and MP3 inside RIFF RMP3 and WAVE files.

Only the flag bits and the checksums that cover them change: frame CRCs
and the LAME/Info tag's CRCs are kept valid, and the audio data and the
file's length stay as they were.]])
set(tessik_scan_description [[

tessik-scan checks whole collections, several files at a time: the flags
of every frame, the frame CRCs, the Info tag's tag CRC and music CRC, and
where the chain of frames ends, as a table or as JSON lines. tessik-mark
changes whole collections the same way, with a dry run that says what a
change would do, and a summary at the end.]])
if(TESSIK_SCAN_PROGRAM)
  set(CPACK_DEBIAN_PROGRAM_DESCRIPTION "show and change the flags of MPEG audio frame headers in place
${tessik_description}${tessik_scan_description}")
else()
  set(CPACK_DEBIAN_PROGRAM_DESCRIPTION "show and change the flags of MPEG audio frame headers in place
${tessik_description}")
endif()

if(TESSIK_LIBRARY)
  list(APPEND CPACK_COMPONENTS_ALL runtime development)
  set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME libtessik${TESSIK_SOVERSION})
  set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
  set(CPACK_DEBIAN_RUNTIME_DESCRIPTION "library to show and change MPEG audio frame header flags
${tessik_description}

This package holds libtessik, the C library that does what the tessik
program does: the same locks, order of writes, checksums and statuses.")
  # A shlibs file, so that the packages of programs linked to the library
  # depend on this one, of this version or a later one.
  set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
  set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
  # dpkg runs ldconfig once for all the packages of a run that ask it to.
  # CPack writes maintainer scripts that call it themselves unless the
  # package brings its own: these do nothing, the trigger does the work.
  file(CONFIGURE OUTPUT debian/runtime/triggers CONTENT "activate-noawait ldconfig\n")
  foreach(script IN ITEMS postinst postrm)
    file(CONFIGURE OUTPUT debian/runtime/${script} CONTENT "#!/bin/sh\n# The ldconfig trigger (triggers) updates the loader's cache.\nset -e\n")
    file(CHMOD ${CMAKE_CURRENT_BINARY_DIR}/debian/runtime/${script} FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
               GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  endforeach()
  set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA ${CMAKE_CURRENT_BINARY_DIR}/debian/runtime/triggers
                                                 ${CMAKE_CURRENT_BINARY_DIR}/debian/runtime/postinst
                                                 ${CMAKE_CURRENT_BINARY_DIR}/debian/runtime/postrm)
  file(CONFIGURE OUTPUT debian/lintian/libtessik${TESSIK_SOVERSION} CONTENT
       "# Empty on purpose: CPack would write ldconfig calls into scripts of its own, which the ldconfig
# trigger has replaced.
libtessik${TESSIK_SOVERSION}: maintainer-script-empty [postinst]
libtessik${TESSIK_SOVERSION}: maintainer-script-empty [postrm]\n")
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/debian/lintian/libtessik${TESSIK_SOVERSION}
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides COMPONENT runtime EXCLUDE_FROM_ALL)

  set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME libtessik-dev)
  set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
  set(CPACK_COMPONENT_DEVELOPMENT_DEPENDS runtime)
  set(CPACK_DEBIAN_DEVELOPMENT_DESCRIPTION "library to show and change MPEG audio frame header flags (development)
${tessik_description}

This package holds what building a program against libtessik needs: the
header tessik/tessik.h, the static library, the CMake package
(find_package(Tessik)), tessik.pc for pkg-config and the manual page
libtessik(3).")
endif()

if(TESSIK_PYTHON)
  list(APPEND CPACK_COMPONENTS_ALL python)
  set(CPACK_DEBIAN_PYTHON_PACKAGE_NAME python3-tessik)
  set(CPACK_DEBIAN_PYTHON_PACKAGE_SECTION python)
  set(CPACK_COMPONENT_PYTHON_DEPENDS runtime)
  # The extension is built for one CPython: the package depends on that
  # version alone, in the words of Debian's own modules.
  string(REPLACE "." ";" python_version "${TESSIK_PYTHON_VERSION}")
  list(GET python_version 0 python_major)
  list(GET python_version 1 python_minor)
  math(EXPR python_next_minor "${python_minor} + 1")
  set(CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS
      "python3 (<< ${python_major}.${python_next_minor}), python3 (>= ${TESSIK_PYTHON_VERSION}~)")
  # Python writes the byte code of the module's sources into __pycache__
  # when it imports them. dpkg knows nothing of it and would leave the
  # folder behind, which Python then imports as an empty namespace package.
  file(CONFIGURE OUTPUT debian/python/prerm CONTENT [[#!/bin/sh
# What Python wrote beside the module's sources, which dpkg does not remove.
set -e
rm -rf "${DPKG_ROOT:-}/usr/@TESSIK_PYTHON_USR_DIR@/tessik/__pycache__"
]] @ONLY)
  file(CHMOD ${CMAKE_CURRENT_BINARY_DIR}/debian/python/prerm FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
             GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  set(CPACK_DEBIAN_PYTHON_PACKAGE_CONTROL_EXTRA ${CMAKE_CURRENT_BINARY_DIR}/debian/python/prerm)
  set(CPACK_DEBIAN_PYTHON_DESCRIPTION "Python 3 module to show and change MPEG audio frame header flags
${tessik_description}

This package holds the tessik module, which does what the tessik program
does, for Python 3, over libtessik.")
  # The module links libtessik.so.1, which dpkg-shlibdeps finds in the
  # runtime package's tree beside this one; libtessik1 (= VERSION) is
  # already in Depends.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ../runtime/usr/${CMAKE_INSTALL_LIBDIR})
endif()

# Every package carries the copyright file and the changelog in its own doc
# folder, the changelog compressed as Debian keeps it: changelog.gz, the
# name of a native package's. Only the packages take those of the
# library's: a plain install has the program's copyright file.
if(GZIP_PROGRAM)
  add_custom_command(OUTPUT changelog.gz
                     COMMAND ${GZIP_PROGRAM} -9nc ${CMAKE_CURRENT_SOURCE_DIR}/doc/changelog.Debian > changelog.gz
                     DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/doc/changelog.Debian VERBATIM)
  add_custom_target(debian_changelog ALL DEPENDS changelog.gz)
endif()
# lintian takes a static-pie program, which has a dynamic section but needs
# no library, for a shared library without its prerequisites.
set(tessik_lintian_overrides "# The programs are linked statically, position-independent: lintian reads their dynamic sections,
# with no library needed, as those of shared libraries that lack their prerequisites.
tessik: shared-library-lacks-prerequisites [usr/bin/tessik]\n")
if(TESSIK_SCAN_PROGRAM)
  string(APPEND tessik_lintian_overrides "tessik: shared-library-lacks-prerequisites [usr/bin/tessik-scan]\n")
  string(APPEND tessik_lintian_overrides "tessik: shared-library-lacks-prerequisites [usr/bin/tessik-mark]\n")
endif()
file(CONFIGURE OUTPUT debian/lintian/tessik CONTENT "${tessik_lintian_overrides}")
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/debian/lintian/tessik
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides COMPONENT program EXCLUDE_FROM_ALL)
foreach(component IN LISTS CPACK_COMPONENTS_ALL)
  string(TOUPPER ${component} upper)
  set(doc_dir ${CMAKE_INSTALL_DATAROOTDIR}/doc/${CPACK_DEBIAN_${upper}_PACKAGE_NAME})
  if(NOT component STREQUAL "program")
    install(FILES doc/copyright DESTINATION ${doc_dir} COMPONENT ${component} EXCLUDE_FROM_ALL)
  endif()
  if(GZIP_PROGRAM)
    install(FILES ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz DESTINATION ${doc_dir} COMPONENT ${component}
            EXCLUDE_FROM_ALL)
  endif()
endforeach()

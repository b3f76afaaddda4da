# SPDX-License-Identifier: MIT
# The Debian packages, made by cpack -G DEB in the build folder, one from
# each install component, split as Debian splits a program and its library:
#   tessik          the program, its manual page and bash completion (program)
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
set(CPACK_DEBIAN_PROGRAM_DESCRIPTION "show and change the flags of MPEG audio frame headers in place
${tessik_description}")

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
  file(CONFIGURE OUTPUT debian/runtime/triggers CONTENT "activate-noawait ldconfig\n")
  set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA ${CMAKE_CURRENT_BINARY_DIR}/debian/runtime/triggers)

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
  set(CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS python3)
  set(CPACK_DEBIAN_PYTHON_DESCRIPTION "Python 3 module to show and change MPEG audio frame header flags
${tessik_description}

This package holds the tessik module, which does what the tessik program
does, for Python 3, over libtessik.")
  # The module links libtessik.so.1, which dpkg-shlibdeps finds in the
  # runtime package's tree beside this one; libtessik1 (= VERSION) is
  # already in Depends.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ../runtime/usr/${CMAKE_INSTALL_LIBDIR})
endif()

# Every package carries the copyright file in its own doc folder. Only the
# packages take those of the library's: a plain install has the program's.
foreach(component IN LISTS CPACK_COMPONENTS_ALL)
  string(TOUPPER ${component} upper)
  if(NOT component STREQUAL "program")
    install(FILES doc/copyright DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${CPACK_DEBIAN_${upper}_PACKAGE_NAME}
            COMPONENT ${component} EXCLUDE_FROM_ALL)
  endif()
endforeach()

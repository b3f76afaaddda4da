# SPDX-License-Identifier: MIT
# The Windows build's tests run under Wine: through build/windows/wine,
# which keeps Wine's state in the build folder, quiet and in UTF-8.
find_program(TESSIK_WINE NAMES wine64 wine PATHS /usr/lib/wine NO_DEFAULT_PATH)
find_program(TESSIK_WINE NAMES wine64 wine)
find_program(TESSIK_WINESERVER NAMES wineserver PATHS /usr/lib/wine NO_DEFAULT_PATH)
find_program(TESSIK_WINESERVER NAMES wineserver)
find_program(TESSIK_FLOCK flock)
if(NOT TESSIK_WINE OR NOT TESSIK_WINESERVER OR NOT TESSIK_FLOCK)
  message(FATAL_ERROR "The Windows build's tests run under Wine: apt-get install wine64 util-linux")
endif()
set(TESSIK_WINE_PREFIX ${PROJECT_BINARY_DIR}/wine-prefix)
configure_file(${CMAKE_CURRENT_LIST_DIR}/wine.sh.in ${PROJECT_BINARY_DIR}/wine @ONLY
               FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR ${PROJECT_BINARY_DIR}/wine)

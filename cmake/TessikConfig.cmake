# SPDX-License-Identifier: MIT
# find_package(Tessik) gives Tessik::tessik, the shared library, and
# Tessik::tessik_static, which brings the C++ runtime that it needs along.
include(${CMAKE_CURRENT_LIST_DIR}/TessikTargets.cmake)

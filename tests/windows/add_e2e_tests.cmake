# SPDX-License-Identifier: MIT
# Read by ctest when it starts: adds a test for each test of the native
# end-to-end driver, run on the Windows program with the given environment.
# The caller sets driver and environment.
if(NOT EXISTS "${driver}")
  add_test(e2e_driver_missing "${CMAKE_COMMAND}" -E echo "build the windows preset first: ${driver} is missing")
  set_tests_properties(e2e_driver_missing PROPERTIES WILL_FAIL ON LABELS "windows;e2e")
  return()
endif()
execute_process(COMMAND "${driver}" --gtest_list_tests OUTPUT_VARIABLE listing RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${driver} --gtest_list_tests failed: ${result}")
endif()
string(REPLACE "\n" ";" lines "${listing}")
foreach(line IN LISTS lines)
  if(line MATCHES "^([A-Za-z0-9_]+)\\.")
    set(suite ${CMAKE_MATCH_1})
  elseif(line MATCHES "^  ([A-Za-z0-9_]+)")
    set(name ${suite}.${CMAKE_MATCH_1})
    add_test(${name} "${driver}" --gtest_filter=${name})
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "${environment}" SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]"
                                            FIXTURES_REQUIRED wine LABELS "windows;e2e")
  endif()
endforeach()
set(e2e_labels windows e2e)
include(${CMAKE_CURRENT_LIST_DIR}/../slow_e2e_tests.cmake)

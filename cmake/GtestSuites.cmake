# Registers a GoogleTest executable with ctest as one test per test suite:
# each suite runs in a process of its own (suites share no state), which
# costs far fewer process starts than one process per test, most of all
# under the sanitizers. The suites are listed after every build of the
# executable, as gtest_discover_tests does for single tests.
set(GRELMARK_GTEST_SUITES_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/gtest_suites_list.cmake)

function(grelmark_add_gtest_suites target)
  cmake_parse_arguments(ARG "" "LABEL;PREFIX;WORKING_DIRECTORY" "" ${ARGN})
  if(NOT ARG_WORKING_DIRECTORY)
    set(ARG_WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  endif()
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${target}_suites.cmake)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -DEXECUTABLE=$<TARGET_FILE:${target}> -DOUT=${out}
            -DLABEL=${ARG_LABEL} -DPREFIX=${ARG_PREFIX} -DWORKDIR=${ARG_WORKING_DIRECTORY}
            -P ${GRELMARK_GTEST_SUITES_SCRIPT}
    BYPRODUCTS ${out}
    VERBATIM)
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${out})
endfunction()

# Run by ctest, from the include file korvane_qtest writes (KORVANE_QTEST_* are set there): adds
# one test per test function of a Qt Test program. The list is kept beside the include file and
# made again only when the program, the include file or this script is newer than it.
# -functions leaves out initTestCase, cleanupTestCase, init, cleanup and the _data functions:
# Qt runs those itself around the one function named on the command line.
if(NOT EXISTS "${KORVANE_QTEST_PROGRAM}")
  add_test("${KORVANE_QTEST_NAME}_NOT_BUILT" "${KORVANE_QTEST_NAME}_NOT_BUILT")
  return()
endif()

set(stale FALSE)
foreach(input "${KORVANE_QTEST_PROGRAM}" "${KORVANE_QTEST_DIR}/${KORVANE_QTEST_NAME}_include.cmake"
              "${CMAKE_CURRENT_LIST_FILE}")
  if(NOT EXISTS "${KORVANE_QTEST_LIST}" OR NOT "${KORVANE_QTEST_LIST}" IS_NEWER_THAN "${input}")
    set(stale TRUE)
  endif()
endforeach()

if(stale)
  execute_process(
    COMMAND "${KORVANE_QTEST_CMAKE}" -E env ${KORVANE_QTEST_ENVIRONMENT} "${KORVANE_QTEST_PROGRAM}" -functions
    WORKING_DIRECTORY "${KORVANE_QTEST_DIR}"
    OUTPUT_VARIABLE listing
    ERROR_QUIET
    RESULT_VARIABLE result
    TIMEOUT 60)
  # One "name()" a line; the four fixtures are dropped should a Qt version list them.
  string(REGEX MATCHALL "(^|\n)[A-Za-z_][A-Za-z0-9_]*\\(\\)" functions "${listing}")
  list(TRANSFORM functions REPLACE "[\n()]" "")
  list(REMOVE_ITEM functions initTestCase cleanupTestCase init cleanup)
  if(NOT result EQUAL 0 OR NOT functions)
    # A program that cannot list its functions is one failing test, its output in the log.
    file(REMOVE "${KORVANE_QTEST_LIST}")
    add_test("${KORVANE_QTEST_NAME}" "${KORVANE_QTEST_PROGRAM}" -functions)
    set_tests_properties("${KORVANE_QTEST_NAME}" PROPERTIES
      WORKING_DIRECTORY "${KORVANE_QTEST_DIR}" ENVIRONMENT "${KORVANE_QTEST_ENVIRONMENT}")
    if(result EQUAL 0)
      set_tests_properties("${KORVANE_QTEST_NAME}" PROPERTIES WILL_FAIL TRUE) # it listed nothing
    endif()
    return()
  endif()

  set(properties "WORKING_DIRECTORY [==[${KORVANE_QTEST_DIR}]==] ENVIRONMENT [==[${KORVANE_QTEST_ENVIRONMENT}]==]")
  set(rest ${KORVANE_QTEST_PROPERTIES})
  while(rest)
    list(POP_FRONT rest key value)
    string(APPEND properties " ${key} [==[${value}]==]")
  endwhile()
  set(script "")
  foreach(f IN LISTS functions)
    set(test "${KORVANE_QTEST_NAME}.${f}")
    string(APPEND script "add_test([==[${test}]==] [==[${KORVANE_QTEST_PROGRAM}]==] [==[${f}]==])\n")
    string(APPEND script "set_tests_properties([==[${test}]==] PROPERTIES ${properties})\n")
  endforeach()
  file(WRITE "${KORVANE_QTEST_LIST}" "${script}")
endif()

include("${KORVANE_QTEST_LIST}")

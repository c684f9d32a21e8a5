# Test helpers. Every test runs headless, and every test process gets per-user folders of
# its own (tests/support/PrivateEnvironment.cpp), so no test reads or writes the settings of
# the person running it or of another test running at the same time.
include(GoogleTest)

set(KORVANE_TEST_ENV
  QT_QPA_PLATFORM=offscreen
  LC_ALL=C.UTF-8)

# korvane_gtest(name SOURCES ... LIBS ...): a GoogleTest program, each test case its own ctest test.
function(korvane_gtest name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} test_environment GTest::gtest GTest::gtest_main)
  gtest_discover_tests(${name}
    DISCOVERY_TIMEOUT 60
    DISCOVERY_MODE PRE_TEST)
  # Not through its PROPERTIES: it splits a list value apart and keeps only the first variable.
  # This file is read by ctest after the discovered tests have been added.
  set(env_file ${CMAKE_CURRENT_BINARY_DIR}/${name}_environment.cmake)
  file(WRITE ${env_file} "if(${name}_TESTS)
  set_tests_properties(\${${name}_TESTS} PROPERTIES ENVIRONMENT [==[${KORVANE_TEST_ENV}]==])
endif()
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${env_file})
endfunction()

# korvane_qtest(name SOURCES ... LIBS ... [PROPERTIES prop value ...]): a Qt Test program for
# windows, on the offscreen platform. Each test function is a ctest test of its own, named
# <name>.<function> and run as `<name> <function>`, so a failure shows which function failed.
# The functions are listed by `<name> -functions` when ctest runs, as gtest_discover_tests'
# PRE_TEST mode does: the list follows the program without a new configure. PROPERTIES
# (single values, e.g. TIMEOUT 120) go to every one of those tests.
function(korvane_qtest name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;PROPERTIES" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} test_environment Qt6::Test)
  set(include_file ${CMAKE_CURRENT_BINARY_DIR}/${name}_include.cmake)
  file(GENERATE OUTPUT ${include_file} CONTENT
"set(KORVANE_QTEST_NAME [==[${name}]==])
set(KORVANE_QTEST_PROGRAM [==[$<TARGET_FILE:${name}>]==])
set(KORVANE_QTEST_DIR [==[${CMAKE_CURRENT_BINARY_DIR}]==])
set(KORVANE_QTEST_ENVIRONMENT [==[${KORVANE_TEST_ENV}]==])
set(KORVANE_QTEST_PROPERTIES [==[${T_PROPERTIES}]==])
set(KORVANE_QTEST_LIST [==[${CMAKE_CURRENT_BINARY_DIR}/${name}_tests.cmake]==])
set(KORVANE_QTEST_CMAKE [==[${CMAKE_COMMAND}]==])
include([==[${CMAKE_SOURCE_DIR}/cmake/KorvaneQtTestAddTests.cmake]==])
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include_file})
endfunction()

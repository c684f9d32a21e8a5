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
    PROPERTIES ENVIRONMENT "${KORVANE_TEST_ENV}"
    DISCOVERY_TIMEOUT 60
    DISCOVERY_MODE PRE_TEST)
endfunction()

# korvane_qtest(name SOURCES ... LIBS ...): a Qt Test program for windows, on the offscreen platform.
function(korvane_qtest name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} test_environment Qt6::Test)
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES ENVIRONMENT "${KORVANE_TEST_ENV}")
endfunction()

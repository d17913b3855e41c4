# add_subdirectory() for every direct child folder of DIR that has a
# CMakeLists.txt, in sorted order. A folder without one is left alone.
# -DVEXLO_ONLY="core;runtime" limits a build to the named folders (under src/,
# tests/, tools/, bench/), so one area can be built while another is mid-edit.
function(vexlo_add_children dir)
  file(GLOB _children LIST_DIRECTORIES true RELATIVE ${dir} ${dir}/*)
  list(SORT _children)
  foreach(child ${_children})
    if(VEXLO_ONLY AND NOT child IN_LIST VEXLO_ONLY)
      continue()
    endif()
    if(IS_DIRECTORY ${dir}/${child} AND EXISTS ${dir}/${child}/CMakeLists.txt)
      file(RELATIVE_PATH _rel ${CMAKE_CURRENT_SOURCE_DIR} ${dir}/${child})
      add_subdirectory(${dir}/${child} ${CMAKE_CURRENT_BINARY_DIR}/${_rel})
    endif()
  endforeach()
endfunction()

# vexlo_add_test(NAME SOURCES a.cpp b.cpp LIBS lib1 lib2 [LABELS x] [TIMEOUT s] [XVFB] [WEBKIT] [CASES s.c ...])
# One GoogleTest executable, run by CTest through tests/run_isolated.sh so every
# run gets a fresh HOME and XDG folders and never touches the developer's own.
# WEBKIT marks a test whose process (or the program it starts) loads WebKitGTK.
function(vexlo_add_test name)
  # CASES: gtest suite.case names run as ctest entries of their own
  # (name.case), so one slow case neither waits behind nor shares a timeout
  # with the others.
  cmake_parse_arguments(T "XVFB;WEBKIT" "TIMEOUT" "SOURCES;LIBS;LABELS;CASES" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
  # VEXLO_TEST_USER_LOCALE=1 runs a test under its environment's locale.
  if(NOT TARGET vexlo_test_user_locale)
    add_library(vexlo_test_user_locale OBJECT ${CMAKE_SOURCE_DIR}/tests/user_locale.cpp)
  endif()
  target_link_libraries(${name} PRIVATE vexlo_test_user_locale)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  set(_wrap ${CMAKE_SOURCE_DIR}/tests/run_isolated.sh)
  set(_wrap_args ${_wrap})
  if(T_XVFB)
    list(APPEND _wrap_args --xvfb)
  endif()
  set(_tests)
  if(T_CASES)
    foreach(_case IN LISTS T_CASES)
      # The case's own name: a parameterised suite's filter
      # ("Suite/Test.Case/*") leaves its wildcard and slashes out.
      string(REGEX REPLACE "^[^.]*\\." "" _short ${_case})
      string(REGEX REPLACE "[^A-Za-z0-9_]" "" _short ${_short})
      add_test(NAME ${name}.${_short} COMMAND ${_wrap_args} $<TARGET_FILE:${name}> --gtest_filter=${_case})
      list(APPEND _tests ${name}.${_short})
    endforeach()
  else()
    add_test(NAME ${name} COMMAND ${_wrap_args} $<TARGET_FILE:${name}>)
    set(_tests ${name})
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  # A timeout is there to end a test that hangs, never to time a slow one,
  # and a loaded machine runs the real-program tests several times slower:
  # each test gets twice the limit it names (four minutes at least), and
  # twice that again under the sanitizers.
  math(EXPR T_TIMEOUT "${T_TIMEOUT} * 2")
  if(T_TIMEOUT LESS 240)
    set(T_TIMEOUT 240)
  endif()
  if(VEXLO_SANITIZE)
    math(EXPR T_TIMEOUT "${T_TIMEOUT} * 2")
  endif()
  set_tests_properties(${_tests} PROPERTIES TIMEOUT ${T_TIMEOUT}
    ENVIRONMENT "VEXLO_BUILD_DIR=${CMAKE_BINARY_DIR};VEXLO_SOURCE_DIR=${CMAKE_SOURCE_DIR}")
  if(T_LABELS)
    set_tests_properties(${_tests} PROPERTIES LABELS "${T_LABELS}")
  endif()
  if(T_WEBKIT)
    # A program with its web processes and a software GL renderer keeps more
    # than one processor busy: counting it as two keeps a full parallel run
    # from starving the real windows that these tests drive.
    set_tests_properties(${_tests} PROPERTIES PROCESSORS 2)
  endif()
  if(T_WEBKIT AND VEXLO_SANITIZE)
    # The JavaScript engine under WebKitGTK is built without RTTI, so the
    # dynamic-type check cannot tell its objects from corrupt ones when the
    # engine tears its VM down through code of ours; every other check of
    # the sanitizers stays fatal in these tests.
    foreach(_test IN LISTS _tests)
      set_property(TEST ${_test} APPEND PROPERTY ENVIRONMENT
        "UBSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/webhost/ubsan_webkit.supp:print_stacktrace=1:halt_on_error=1")
    endforeach()
  endif()
endfunction()

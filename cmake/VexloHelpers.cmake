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

# The suites a test's sources define (TEST, TEST_F and TEST_P), so that a
# program shared by several tests can run just the ones of one test.
function(_vexlo_test_suites out)
  set(_suites)
  foreach(_source IN LISTS ARGN)
    if(NOT IS_ABSOLUTE ${_source})
      set(_source ${CMAKE_CURRENT_SOURCE_DIR}/${_source})
    endif()
    if(NOT _source MATCHES "\\.(cpp|cc)$" OR NOT EXISTS ${_source})
      continue()
    endif()
    file(READ ${_source} _text)
    string(REGEX MATCHALL "(^|[^A-Za-z0-9_])TEST(_F|_P)?\\([ \t\r\n]*[A-Za-z_][A-Za-z0-9_]*[ \t\r\n]*,"
           _hits "${_text}")
    foreach(_hit IN LISTS _hits)
      string(REGEX REPLACE ".*TEST(_F|_P)?\\([ \t\r\n]*([A-Za-z_][A-Za-z0-9_]*).*" "\\2" _suite "${_hit}")
      list(APPEND _suites ${_suite})
    endforeach()
  endforeach()
  list(REMOVE_DUPLICATES _suites)
  set(${out} ${_suites} PARENT_SCOPE)
endfunction()

# Whether any of the sources has a main() of its own.
function(_vexlo_test_has_main out)
  set(_found FALSE)
  foreach(_source IN LISTS ARGN)
    if(NOT IS_ABSOLUTE ${_source})
      set(_source ${CMAKE_CURRENT_SOURCE_DIR}/${_source})
    endif()
    if(EXISTS ${_source})
      file(STRINGS ${_source} _mains REGEX "(^|[^A-Za-z0-9_:])main[ \t]*\\(")
      if(_mains)
        set(_found TRUE)
      endif()
    endif()
  endforeach()
  set(${out} ${_found} PARENT_SCOPE)
endfunction()

# Every test program links the big libraries under test, and linking them
# once per test was a large share of the build. The tests of one tests/
# folder therefore share one program (vexlo_tests_<folder>): each test's
# sources become an object library of the test's own name (so the folder's
# target_compile_definitions, target_include_directories and
# add_dependencies on it keep working) and its CTest entry runs only its own
# suites. A test keeps a program of its own when it has its own main(), runs
# on an X server or WebKit, links an object library, or shares a suite
# name or a source file with another test of the folder's program.
# -DVEXLO_SHARED_TEST_PROGRAMS=OFF gives every test its own.
option(VEXLO_SHARED_TEST_PROGRAMS "Link the tests of one tests/ folder into one program" ON)
function(_vexlo_test_program name out_program out_filter)
  cmake_parse_arguments(P "XVFB;WEBKIT" "" "SOURCES;LIBS" ${ARGN})
  _vexlo_test_suites(_suites ${P_SOURCES})
  _vexlo_test_has_main(_main ${P_SOURCES})
  get_directory_property(_taken VEXLO_SHARED_TEST_SUITES)
  set(_clash FALSE)
  foreach(_suite IN LISTS _suites)
    if(_suite IN_LIST _taken)
      set(_clash TRUE)
    endif()
  endforeach()
  # A helper source two tests share would be defined twice in one program.
  get_directory_property(_taken_sources VEXLO_SHARED_TEST_SOURCES)
  set(_sources)
  foreach(_source IN LISTS P_SOURCES)
    get_filename_component(_source ${_source} ABSOLUTE)
    list(APPEND _sources ${_source})
    if(_source IN_LIST _taken_sources)
      set(_clash TRUE)
    endif()
  endforeach()
  # An object library's objects (a strong definition replacing a weak one)
  # would reach every test of the shared program, not just this one's.
  foreach(_lib IN LISTS P_LIBS)
    if(TARGET ${_lib})
      get_target_property(_type ${_lib} TYPE)
      if(_type STREQUAL "OBJECT_LIBRARY")
        set(_clash TRUE)
      endif()
    endif()
  endforeach()
  if(NOT VEXLO_SHARED_TEST_PROGRAMS OR P_XVFB OR P_WEBKIT OR _main OR _clash OR NOT _suites)
    add_executable(${name} ${P_SOURCES})
    target_link_libraries(${name} PRIVATE ${P_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
    set(${out_program} ${name} PARENT_SCOPE)
    set(${out_filter} "" PARENT_SCOPE)
    return()
  endif()
  file(RELATIVE_PATH _folder ${CMAKE_SOURCE_DIR}/tests ${CMAKE_CURRENT_SOURCE_DIR})
  string(MAKE_C_IDENTIFIER "vexlo_tests_${_folder}" _program)
  if(NOT TARGET ${_program})
    add_executable(${_program})
    target_link_libraries(${_program} PRIVATE GTest::gtest GTest::gtest_main GTest::gmock)
    set_target_properties(${_program} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  endif()
  add_library(${name} OBJECT ${P_SOURCES})
  target_link_libraries(${name} PRIVATE ${P_LIBS} GTest::gtest GTest::gmock)
  target_link_libraries(${_program} PRIVATE ${name})
  set_property(DIRECTORY APPEND PROPERTY VEXLO_SHARED_TEST_SUITES ${_suites})
  set_property(DIRECTORY APPEND PROPERTY VEXLO_SHARED_TEST_SOURCES ${_sources})
  # "Suite.*" for plain and fixture tests, "*/Suite.*" for the instances of
  # a parameterised suite.
  set(_filter)
  foreach(_suite IN LISTS _suites)
    list(APPEND _filter "${_suite}.*" "*/${_suite}.*")
  endforeach()
  list(JOIN _filter ":" _filter)
  set(${out_program} ${_program} PARENT_SCOPE)
  set(${out_filter} ${_filter} PARENT_SCOPE)
endfunction()

# The tests of the code that reads outside input or writes the user's files:
# parsers, file formats, publication, media access, updates and saving. A
# machine of few processors cannot afford the sanitizer build of every test
# within CI's time; these are the ones it builds and runs there (label
# "sanitize_subset", target vexlo_sanitize_subset).
set(VEXLO_SANITIZE_SUBSET core settings lottie media nle_document nle_packages nle_saving
    speech_worker updater update_download update_keyed update_safety
    CACHE STRING "tests/ folders whose tests the small machines' sanitizer run keeps")
function(_vexlo_sanitize_subset program labels_var)
  file(RELATIVE_PATH _folder ${CMAKE_SOURCE_DIR}/tests ${CMAKE_CURRENT_SOURCE_DIR})
  if(NOT _folder IN_LIST VEXLO_SANITIZE_SUBSET)
    return()
  endif()
  if(NOT TARGET vexlo_sanitize_subset)
    add_custom_target(vexlo_sanitize_subset)
  endif()
  add_dependencies(vexlo_sanitize_subset ${program})
  set(${labels_var} ${${labels_var}} sanitize_subset PARENT_SCOPE)
endfunction()

# vexlo_add_test(NAME SOURCES a.cpp b.cpp LIBS lib1 lib2 [LABELS x] [TIMEOUT s] [XVFB] [WEBKIT] [CASES s.c ...])
# One GoogleTest program (or its share of the folder's, see above), run by
# CTest through tests/run_isolated.sh so every run gets a fresh HOME and XDG
# folders and never touches the developer's own.
# WEBKIT marks a test whose process (or the program it starts) loads WebKitGTK.
function(vexlo_add_test name)
  # CASES: gtest suite.case names run as ctest entries of their own
  # (name.case), so one slow case neither waits behind nor shares a timeout
  # with the others.
  cmake_parse_arguments(T "XVFB;WEBKIT" "TIMEOUT" "SOURCES;LIBS;LABELS;CASES" ${ARGN})
  set(_kind)
  if(T_XVFB)
    list(APPEND _kind XVFB)
  endif()
  if(T_WEBKIT)
    list(APPEND _kind WEBKIT)
  endif()
  _vexlo_test_program(${name} _program _filter ${_kind} SOURCES ${T_SOURCES} LIBS ${T_LIBS})
  # VEXLO_TEST_USER_LOCALE=1 runs a test under its environment's locale.
  if(NOT TARGET vexlo_test_user_locale)
    add_library(vexlo_test_user_locale OBJECT ${CMAKE_SOURCE_DIR}/tests/user_locale.cpp)
  endif()
  get_target_property(_has_locale ${_program} VEXLO_USER_LOCALE)
  if(NOT _has_locale)
    target_link_libraries(${_program} PRIVATE vexlo_test_user_locale)
    set_target_properties(${_program} PROPERTIES VEXLO_USER_LOCALE ON)
  endif()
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
      add_test(NAME ${name}.${_short} COMMAND ${_wrap_args} $<TARGET_FILE:${_program}> --gtest_filter=${_case})
      list(APPEND _tests ${name}.${_short})
    endforeach()
  elseif(_filter)
    add_test(NAME ${name} COMMAND ${_wrap_args} $<TARGET_FILE:${_program}> --gtest_filter=${_filter})
    set(_tests ${name})
  else()
    add_test(NAME ${name} COMMAND ${_wrap_args} $<TARGET_FILE:${_program}>)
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
  _vexlo_sanitize_subset(${_program} T_LABELS)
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

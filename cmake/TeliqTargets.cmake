# Common flags and helpers for the areas' libraries, tests and benchmarks.

set(TELIQ_WARNINGS -Wall -Wextra)
if(TELIQ_WERROR)
  list(APPEND TELIQ_WARNINGS -Werror)
endif()

add_library(teliq_options INTERFACE)
target_compile_options(teliq_options INTERFACE $<$<COMPILE_LANGUAGE:CXX>:${TELIQ_WARNINGS}>)
target_include_directories(teliq_options INTERFACE ${CMAKE_SOURCE_DIR})
target_link_libraries(teliq_options INTERFACE Threads::Threads)
if(TELIQ_SANITIZE)
  set(TELIQ_SAN_FLAGS -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  target_compile_options(teliq_options INTERFACE ${TELIQ_SAN_FLAGS})
  target_link_options(teliq_options INTERFACE ${TELIQ_SAN_FLAGS})
endif()

# teliq_add_library(<name> <sources...> [DEPS <libs...>])
# A static library of one area; include paths are rooted at the tree top
# ("core/runtime/RootLogger.h").
function(teliq_add_library name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_UNPARSED_ARGUMENTS})
  target_link_libraries(${name} PUBLIC teliq_options ${ARG_DEPS})
endfunction()

# teliq_add_test(<name> LABEL <area> SOURCES <files...> DEPS <libs...>)
# One GoogleTest program per area, each test a CTest entry labelled by area.
function(teliq_add_test name)
  if(NOT TELIQ_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "LABEL;TIMEOUT" "SOURCES;DEPS" ${ARGN})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE teliq_options ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  # Suites named *ChildOnly hold the bodies that tests run in child processes
  # of the program; they are no tests of their own.
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    TEST_FILTER "-*ChildOnly.*"
    PROPERTIES LABELS ${ARG_LABEL} TIMEOUT ${ARG_TIMEOUT}
    ENVIRONMENT "TELIQ_SOURCE_DIR=${CMAKE_SOURCE_DIR};ASAN_OPTIONS=detect_leaks=1:abort_on_error=1;UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1")
endfunction()

# teliq_add_bench(<name> SOURCES <files...> DEPS <libs...>)
# Google Benchmark programs: built with the tree, run by hand.
function(teliq_add_bench name)
  if(NOT TELIQ_BUILD_BENCH)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE teliq_options ${ARG_DEPS} benchmark::benchmark)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
endfunction()

# teliq_add_area(<library> LABEL <area> [DEPS <libs...>] [TEST_DEPS <libs...>])
# The library of one area from every .cpp beside its CMakeLists.txt, and its
# one test program from tests/*.cpp, so that new files need no list edits.
function(teliq_add_area name)
  cmake_parse_arguments(ARG "" "LABEL;TIMEOUT" "DEPS;TEST_DEPS" ${ARGN})
  file(GLOB _sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(_sources)
    teliq_add_library(${name} ${_sources} DEPS ${ARG_DEPS})
  else()
    # Headers only so far.
    add_library(${name} INTERFACE)
    target_link_libraries(${name} INTERFACE teliq_options ${ARG_DEPS})
  endif()
  file(GLOB _tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
  if(_tests)
    if(NOT ARG_TIMEOUT)
      set(ARG_TIMEOUT 120)
    endif()
    teliq_add_test(${name}_tests LABEL ${ARG_LABEL} TIMEOUT ${ARG_TIMEOUT}
      SOURCES ${_tests} DEPS ${name} ${ARG_TEST_DEPS})
  endif()
endfunction()

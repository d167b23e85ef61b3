# Shared helpers and the system libraries. Every library the build needs is required:
# a missing one stops the configuration and names the Debian package that has it.
option(KVO_GUI "Build the window (FLTK): ui/, app/ with the kvo program, and their tests" ON)
option(BUILD_TESTING "Build the tests (GoogleTest)" ON)
option(KVO_BENCH "Build the benchmarks (Google Benchmark)" ON)

find_package(PkgConfig)
if(NOT PKG_CONFIG_FOUND)
  message(FATAL_ERROR "kvo needs pkg-config to find its libraries: install the Debian package pkg-config")
endif()
find_package(Threads REQUIRED)

# kvo_require(VAR pkg-config-module DEBIAN package): PkgConfig::VAR, or a configure error
# naming the package to install.
macro(kvo_require var module)
  cmake_parse_arguments(KVO_REQ "" "DEBIAN" "" ${ARGN})
  pkg_check_modules(${var} QUIET IMPORTED_TARGET GLOBAL ${module})
  if(NOT ${var}_FOUND)
    message(FATAL_ERROR "kvo needs ${module} (pkg-config): install the Debian package ${KVO_REQ_DEBIAN}")
  endif()
endmacro()

# kvo_require_package(Name DEBIAN package [find_package arguments...]): the same for a
# library found by its CMake package.
macro(kvo_require_package name)
  cmake_parse_arguments(KVO_REQ "" "DEBIAN" "" ${ARGN})
  find_package(${name} QUIET ${KVO_REQ_UNPARSED_ARGUMENTS})
  if(NOT ${name}_FOUND)
    message(FATAL_ERROR "kvo needs ${name}: install the Debian package ${KVO_REQ_DEBIAN}")
  endif()
endmacro()

kvo_require(JACK jack DEBIAN libjack-jackd2-dev)
kvo_require(RTAUDIO rtaudio DEBIAN librtaudio-dev)
kvo_require(ALSA alsa DEBIAN libasound2-dev)
kvo_require(PULSE libpulse DEBIAN libpulse-dev)
kvo_require(SNDFILE sndfile DEBIAN libsndfile1-dev)
kvo_require(LV2 lv2 DEBIAN lv2-dev)
# OSC for the session manager client.
kvo_require(LO liblo DEBIAN liblo-dev)

if(KVO_GUI)
  find_program(FLTK_CONFIG fltk-config)
  if(NOT FLTK_CONFIG)
    message(FATAL_ERROR "the window needs FLTK 1.3 (fltk-config): install the Debian package libfltk1.3-dev, "
                        "or configure with -DKVO_GUI=OFF")
  endif()
  execute_process(COMMAND ${FLTK_CONFIG} --cxxflags OUTPUT_VARIABLE KVO_FLTK_CXXFLAGS OUTPUT_STRIP_TRAILING_WHITESPACE)
  execute_process(COMMAND ${FLTK_CONFIG} --use-images --ldflags OUTPUT_VARIABLE KVO_FLTK_LDFLAGS
                  OUTPUT_STRIP_TRAILING_WHITESPACE)
  separate_arguments(KVO_FLTK_CXXFLAGS)
  separate_arguments(KVO_FLTK_LDFLAGS)
  add_library(kvo_fltk INTERFACE)
  target_compile_options(kvo_fltk INTERFACE ${KVO_FLTK_CXXFLAGS})
  target_link_libraries(kvo_fltk INTERFACE ${KVO_FLTK_LDFLAGS})
  kvo_require_package(ZLIB DEBIAN zlib1g-dev)
  kvo_require_package(X11 DEBIAN libx11-dev)
endif()

if(BUILD_TESTING)
  kvo_require_package(GTest DEBIAN "libgtest-dev (or configure with -DBUILD_TESTING=OFF)")
endif()
if(KVO_BENCH)
  kvo_require_package(benchmark DEBIAN "libbenchmark-dev (or configure with -DKVO_BENCH=OFF)")
endif()

# kvo_add_test(NAME name SOURCES a.cpp ... LIBS lib ... [LABELS window|e2e ...] [JACK])
# One GoogleTest executable per call, registered with CTest under its name. JACK: the
# test starts JACK servers of its own; such tests run one at a time, since every server
# on a machine shares libjack's registry and parallel starts make client opens fail.
function(kvo_add_test)
  cmake_parse_arguments(T "JACK" "NAME" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main Threads::Threads)
  target_include_directories(${T_NAME} PRIVATE ${CMAKE_SOURCE_DIR})
  set_target_properties(${T_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  if("window" IN_LIST T_LABELS)
    # A window test without a display is skipped, and says so, rather than passing.
    add_test(NAME ${T_NAME} COMMAND ${CMAKE_SOURCE_DIR}/tests/needs-display.sh $<TARGET_FILE:${T_NAME}>
             WORKING_DIRECTORY ${CMAKE_BINARY_DIR})
    set_tests_properties(${T_NAME} PROPERTIES SKIP_RETURN_CODE 77)
  else()
    add_test(NAME ${T_NAME} COMMAND ${T_NAME} WORKING_DIRECTORY ${CMAKE_BINARY_DIR})
  endif()
  if(T_LABELS)
    set_tests_properties(${T_NAME} PROPERTIES LABELS "${T_LABELS}")
  endif()
  if(T_JACK)
    set_tests_properties(${T_NAME} PROPERTIES RESOURCE_LOCK jackd)
  endif()
  # No test reads or writes the user's own data, settings or cache: each gets folders of
  # its own in the build tree.
  set(T_ENV "XDG_DATA_HOME=${CMAKE_BINARY_DIR}/test-home/${T_NAME}/data"
            "XDG_CONFIG_HOME=${CMAKE_BINARY_DIR}/test-home/${T_NAME}/config"
            "XDG_CACHE_HOME=${CMAKE_BINARY_DIR}/test-home/${T_NAME}/cache")
  if(KVO_SAN STREQUAL "address")
    list(APPEND T_ENV "LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/lsan.supp")
  elseif(KVO_SAN STREQUAL "thread")
    list(APPEND T_ENV "TSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/tsan.supp")
  endif()
  set_tests_properties(${T_NAME} PROPERTIES ENVIRONMENT "${T_ENV}")
endfunction()

# Shared helpers and the optional system libraries.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)

pkg_check_modules(JACK IMPORTED_TARGET jack)
pkg_check_modules(RTAUDIO IMPORTED_TARGET rtaudio)
pkg_check_modules(ALSA IMPORTED_TARGET alsa)
pkg_check_modules(SNDFILE IMPORTED_TARGET sndfile)

find_program(FLTK_CONFIG fltk-config)
if(FLTK_CONFIG)
  execute_process(COMMAND ${FLTK_CONFIG} --cxxflags OUTPUT_VARIABLE KVO_FLTK_CXXFLAGS OUTPUT_STRIP_TRAILING_WHITESPACE)
  execute_process(COMMAND ${FLTK_CONFIG} --ldflags OUTPUT_VARIABLE KVO_FLTK_LDFLAGS OUTPUT_STRIP_TRAILING_WHITESPACE)
  separate_arguments(KVO_FLTK_CXXFLAGS)
  separate_arguments(KVO_FLTK_LDFLAGS)
  add_library(kvo_fltk INTERFACE)
  target_compile_options(kvo_fltk INTERFACE ${KVO_FLTK_CXXFLAGS})
  target_link_libraries(kvo_fltk INTERFACE ${KVO_FLTK_LDFLAGS})
  set(KVO_HAVE_FLTK ON)
endif()

find_package(GTest)
find_package(benchmark QUIET)

# kvo_add_test(NAME name SOURCES a.cpp ... LIBS lib ... [LABELS window|e2e ...] [JACK])
# One GoogleTest executable per call, registered with CTest under its name. JACK: the
# test starts JACK servers of its own; such tests run one at a time, since every server
# on a machine shares libjack's registry and parallel starts make client opens fail.
function(kvo_add_test)
  cmake_parse_arguments(T "JACK" "NAME" "SOURCES;LIBS;LABELS" ${ARGN})
  if(NOT GTest_FOUND)
    return()
  endif()
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main Threads::Threads)
  target_include_directories(${T_NAME} PRIVATE ${CMAKE_SOURCE_DIR}/tests/common)
  set_target_properties(${T_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  add_test(NAME ${T_NAME} COMMAND ${T_NAME} WORKING_DIRECTORY ${CMAKE_BINARY_DIR})
  if(T_LABELS)
    set_tests_properties(${T_NAME} PROPERTIES LABELS "${T_LABELS}")
  endif()
  if(T_JACK)
    set_tests_properties(${T_NAME} PROPERTIES RESOURCE_LOCK jackd)
  endif()
  # No test reads or writes the user's own data or cache: each gets folders of its own
  # in the build tree.
  set(T_ENV "XDG_DATA_HOME=${CMAKE_BINARY_DIR}/test-home/${T_NAME}/data"
            "XDG_CACHE_HOME=${CMAKE_BINARY_DIR}/test-home/${T_NAME}/cache")
  if(KVO_SAN STREQUAL "address")
    list(APPEND T_ENV "LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/lsan.supp")
  elseif(KVO_SAN STREQUAL "thread")
    list(APPEND T_ENV "TSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/tsan.supp")
  endif()
  set_tests_properties(${T_NAME} PROPERTIES ENVIRONMENT "${T_ENV}")
endfunction()

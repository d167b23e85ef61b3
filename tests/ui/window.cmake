# The main window and the computer keyboard's window, on the display: frame, logo bar,
# clip mark, program change, shortcuts, the keyboard's notes, MIDI learn.
kvo_add_test(NAME ui_window_test SOURCES KvoWindowTest.cpp KeyboardWindowTest.cpp MidiLearnTest.cpp LIBS kvo_app
             LABELS window)
target_compile_definitions(ui_window_test PRIVATE KVO_BINARY_DIR="${CMAKE_BINARY_DIR}")
add_dependencies(ui_window_test kvo_resources)

# The live window under ThreadSanitizer. In a thread-sanitizer build the program itself
# is instrumented; otherwise an instrumented kvo is built beside this build, in
# tsan-window/, as part of the build. A run that also tests a thread-sanitizer build (CI)
# turns that second build off here: the test runs there, on that build's own kvo.
option(KVO_TSAN_WINDOW "Outside a sanitizer build, build a ThreadSanitizer kvo for the live window's test" ON)
if(KVO_SAN STREQUAL "thread")
  set(KVO_TSAN_KVO ${CMAKE_BINARY_DIR}/kvo)
  set(KVO_TSAN_TARGET kvo)
elseif(NOT KVO_SAN AND KVO_TSAN_WINDOW)
  include(ExternalProject)
  # Only the program is built there. Under make, $(MAKE) shares this build's jobs rather
  # than starting as many again; other generators build it through cmake. The same
  # compilers as this build, so a clang build gets a clang-instrumented kvo.
  if(CMAKE_GENERATOR MATCHES "Make")
    set(KVO_TSAN_BUILD $(MAKE) kvo)
  else()
    set(KVO_TSAN_BUILD ${CMAKE_COMMAND} --build <BINARY_DIR> --target kvo)
  endif()
  ExternalProject_Add(kvo_tsan_window
    SOURCE_DIR ${CMAKE_SOURCE_DIR}
    BINARY_DIR ${CMAKE_BINARY_DIR}/tsan-window
    CMAKE_ARGS -DKVO_SAN=thread -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=${CMAKE_C_COMPILER}
               -DCMAKE_CXX_COMPILER=${CMAKE_CXX_COMPILER}
    BUILD_COMMAND ${KVO_TSAN_BUILD}
    INSTALL_COMMAND ""
    BUILD_ALWAYS ON)
  set(KVO_TSAN_KVO ${CMAKE_BINARY_DIR}/tsan-window/kvo)
  set(KVO_TSAN_TARGET kvo_tsan_window)
endif()
if(KVO_TSAN_TARGET)
  kvo_add_test(NAME ui_live_window_tsan_test JACK SOURCES LiveWindowTsanTest.cpp LIBS PkgConfig::JACK X11
               LABELS window e2e)
  target_compile_definitions(ui_live_window_tsan_test PRIVATE KVO_TSAN_KVO="${KVO_TSAN_KVO}"
                                                              KVO_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  add_dependencies(ui_live_window_tsan_test ${KVO_TSAN_TARGET})
  set_tests_properties(ui_live_window_tsan_test PROPERTIES RUN_SERIAL TRUE TIMEOUT 300)
endif()

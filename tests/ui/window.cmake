# The main window and the computer keyboard's window, on the display: frame, logo bar,
# clip mark, program change, shortcuts, the keyboard's notes.
if(TARGET kvo_app)
  kvo_add_test(NAME ui_window_test SOURCES KvoWindowTest.cpp KeyboardWindowTest.cpp LIBS kvo_app LABELS window)
  if(TARGET ui_window_test)
    target_include_directories(ui_window_test PRIVATE ${CMAKE_SOURCE_DIR}/tests/app)
    target_compile_definitions(ui_window_test PRIVATE KVO_BINARY_DIR="${CMAKE_BINARY_DIR}")
    add_dependencies(ui_window_test kvo_resources)
  endif()
endif()

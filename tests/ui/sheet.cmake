# The formula sheet on a window of the display: its layout from the measured fonts,
# keyboard order and focus, the command table, documents, menus, undo and the
# background compile.
kvo_add_test(NAME ui_sheet_window_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/SheetWindowTest.cpp LIBS kvo_ui
             LABELS window)
target_compile_definitions(ui_sheet_window_test PRIVATE KVO_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
# The sheet over a host that shares no record of its synth with it (a plugin UI's case).
kvo_add_test(NAME ui_sheet_host_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/SheetHostTest.cpp LIBS kvo_ui LABELS window)

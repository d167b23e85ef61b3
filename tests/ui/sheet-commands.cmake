# The sheet's commands, documents and start-up sound, and its layout, menus and drawing
# read back from the display, on a window over folders of their own.
kvo_add_test(NAME ui_sheet_command_test
             SOURCES ${CMAKE_CURRENT_LIST_DIR}/SheetCommandTest.cpp ${CMAKE_CURRENT_LIST_DIR}/SheetViewTest.cpp
             LIBS kvo_ui LABELS window)
target_compile_definitions(ui_sheet_command_test PRIVATE KVO_SOURCE_DIR="${CMAKE_SOURCE_DIR}")

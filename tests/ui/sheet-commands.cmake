# The sheet's layout, menus and drawing read back from the display, on a window over
# folders of its own (its commands, with real samples, are tested in tests/app).
kvo_add_test(NAME ui_sheet_view_test
             SOURCES ${CMAKE_CURRENT_LIST_DIR}/SheetViewTest.cpp
             LIBS kvo_ui LABELS window)
target_compile_definitions(ui_sheet_view_test PRIVATE KVO_SOURCE_DIR="${CMAKE_SOURCE_DIR}")

# The alerts, the file panels and the image export.
kvo_add_test(NAME ui_image_export_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/ImageExportTest.cpp LIBS kvo_ui)
kvo_add_test(NAME ui_panels_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/PanelsTest.cpp LIBS kvo_ui)
kvo_add_test(NAME ui_panels_window_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/PanelsWindowTest.cpp LIBS kvo_ui
             LABELS window)
# It takes the keyboard focus of the display.
set_tests_properties(ui_panels_window_test PROPERTIES RUN_SERIAL TRUE)

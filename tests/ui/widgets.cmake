# The envelope editor and the function view: gestures, geometry and the terrain image
# headless; their drawing and real clicks on a window on the display.
kvo_add_test(NAME ui_widgets_test SOURCES EnvViewTest.cpp R2RFViewTest.cpp LIBS kvo_ui)
kvo_add_test(NAME ui_widgets_window_test SOURCES WidgetsWindowTest.cpp LIBS kvo_ui LABELS window)
# It moves the one pointer of the display.
set_tests_properties(ui_widgets_window_test PROPERTIES RUN_SERIAL TRUE)

# The window's costs: the function view's terrain rebuild and its pulse.
add_executable(ui_bench FunctionViewBench.cpp)
target_link_libraries(ui_bench PRIVATE kvo_ui benchmark::benchmark)
set_target_properties(ui_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)

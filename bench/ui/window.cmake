# The window as a user meets it: start-up to the first drawn window, and the idle
# window's share of a core (kvo itself, started from outside).
add_executable(ui_window_bench WindowBench.cpp)
target_compile_definitions(ui_window_bench PRIVATE KVO_BINARY_DIR="${CMAKE_BINARY_DIR}"
                                                   KVO_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
add_dependencies(ui_window_bench kvo)
set_target_properties(ui_window_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)

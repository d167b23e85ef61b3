# The decimator's figures and cost (bench_decimator, run by make bench), and the design
# program of its last stage (run by hand; it prints the table of engine/Decimator.cpp).
add_executable(bench_decimator ${CMAKE_CURRENT_LIST_DIR}/DecimatorBench.cpp)
target_link_libraries(bench_decimator PRIVATE kvo_engine)
set_target_properties(bench_decimator PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
add_executable(decimator_design ${CMAKE_CURRENT_LIST_DIR}/DecimatorDesign.cpp)
set_target_properties(decimator_design PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench/tools)

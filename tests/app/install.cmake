# make install into a temporary DESTDIR, and the installed programs run from there.
kvo_add_test(NAME install_test SOURCES InstallTest.cpp LIBS kvo_sys PkgConfig::SNDFILE X11)
target_compile_definitions(install_test PRIVATE KVO_BINARY_DIR="${CMAKE_BINARY_DIR}"
                           KVO_CMAKE_COMMAND="${CMAKE_COMMAND}" KVO_VERSION="${KVO_VERSION_TEXT}")
add_dependencies(install_test kvo kvo-render)
# Its window test looks for kvo's main window, which another window test would share; its
# other checks need no display, so the whole test runs without one too.
set_tests_properties(install_test PROPERTIES RUN_SERIAL TRUE)

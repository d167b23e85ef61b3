# The sample's band-limited versions: their filters, measured with sines.
kvo_add_test(NAME engine_sample_versions_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/SampleVersionsTest.cpp LIBS kvo_engine)

korvex7_add_fuzzer(fuzz_configuration SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_configuration.cpp LIBS korvex7_output)

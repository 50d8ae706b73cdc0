include(${CMAKE_CURRENT_LIST_DIR}/readers_fuzz_sources.cmake)
korvex7_add_fuzzer(fuzz_satnogsreader SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_satnogsreader.cpp ${KORVEX7_READER_FUZZ_SOURCES} LIBS Qt6::Core)

include(${CMAKE_CURRENT_LIST_DIR}/readers_fuzz_sources.cmake)
korvex7_add_fuzzer(fuzz_satnogsjson SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_satnogsjson.cpp ${KORVEX7_READER_FUZZ_SOURCES} LIBS Qt6::Core)

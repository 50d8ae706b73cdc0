# korvex7-sim and the pieces of live reception without a window:
#   korvex7_livetools: the pass frame generator, Ctrl-C handling and runLiveDecode (korvex7-decode --live
#   links it; the tests and benchmarks use the generator).
add_library(korvex7_livetools STATIC
    ${CMAKE_CURRENT_LIST_DIR}/passgenerator.h ${CMAKE_CURRENT_LIST_DIR}/passgenerator.cpp
    ${CMAKE_CURRENT_LIST_DIR}/quitsignals.h ${CMAKE_CURRENT_LIST_DIR}/quitsignals.cpp
    ${CMAKE_CURRENT_LIST_DIR}/livedecode.h ${CMAKE_CURRENT_LIST_DIR}/livedecode.cpp
)
target_link_libraries(korvex7_livetools PUBLIC korvex7_common korvex7_sources korvex7_output)

add_executable(korvex7-sim ${CMAKE_CURRENT_LIST_DIR}/simmain.cpp)
target_link_libraries(korvex7-sim PRIVATE korvex7_livetools)

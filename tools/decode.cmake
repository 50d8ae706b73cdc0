# korvex7-decode: reads recordings and writes the CSV export, the TLM report or the dump from a shell.
add_executable(korvex7-decode
    ${CMAKE_CURRENT_LIST_DIR}/decodemain.cpp
    ${CMAKE_CURRENT_LIST_DIR}/decodeoptions.h ${CMAKE_CURRENT_LIST_DIR}/decodeoptions.cpp
)
target_link_libraries(korvex7-decode PRIVATE korvex7_common korvex7_sources korvex7_output korvex7_livetools)
install(TARGETS korvex7-decode RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

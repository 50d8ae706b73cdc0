target_sources(korvex7_sources PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/opencommands.h ${CMAKE_CURRENT_LIST_DIR}/opencommands.cpp
)

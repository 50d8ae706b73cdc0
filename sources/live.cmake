# Live reception: UTC clock, daily capture log, KISS TCP client.
target_sources(korvex7_sources PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/utcclock.h ${CMAKE_CURRENT_LIST_DIR}/utcclock.cpp
    ${CMAKE_CURRENT_LIST_DIR}/capturelog.h ${CMAKE_CURRENT_LIST_DIR}/capturelog.cpp
    ${CMAKE_CURRENT_LIST_DIR}/liveclient.h ${CMAKE_CURRENT_LIST_DIR}/liveclient.cpp
)

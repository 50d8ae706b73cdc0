# KISS recording reader and SatNOGS export reader.
target_sources(korvex7_sources PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/kissreader.h ${CMAKE_CURRENT_LIST_DIR}/kissreader.cpp
    ${CMAKE_CURRENT_LIST_DIR}/satnogsreader.h ${CMAKE_CURRENT_LIST_DIR}/satnogsreader.cpp
)
